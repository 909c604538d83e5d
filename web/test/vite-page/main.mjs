// A page that a bundler builds from the installed package: one call on
// the page's thread and one through the Worker wrapper, on a picture that
// the test makes again.
import { createVelumo } from 'velumo';
import { createVelumoWorker } from 'velumo/worker';

const width = 67, height = 45;
const data = new Uint8Array(width * height * 4);
for (let i = 0; i < width * height; ++i) {
  const x = i % width, y = Math.floor(i / width);
  data.set([(x * 251 + y * 13) & 255, (y * 199 + x * 7) & 255, (x * y) & 255, 255], 4 * i);
}
const image = { data, width, height, format: 'rgba' };
const settings = { smooth: 7, whiten: 6, method: 'balance' };

try {
  const velumo = await createVelumo();
  const direct = velumo.retouch(image, settings);
  const worker = await createVelumoWorker();
  const viaWorker = await worker.retouch(image, settings);
  window.outcome = { modules: [velumo.module, worker.module], input: [...data], direct: [...direct.data],
                     viaWorker: [...viaWorker.data], width, height, settings };
  document.body.dataset.state = 'done';
} catch (error) {
  window.outcome = { error: String(error) };
  document.body.dataset.state = 'error';
}
