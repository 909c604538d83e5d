// The page side of bench/web_speed.mjs: times, in nanoseconds per pixel
// (the best of several calls after one that is not counted), each module's
// own call (in a Worker) and the package's retouch(), OpenCV.js's
// bilateralFilter and wasm-vips' gaussblur on the same seeded R,G,B,A
// picture. The driver calls window.bench.
import { createVelumo } from './velumo/index.mjs';
import { best, rgba } from './timing.mjs';
import Vips from './vips/vips-es6.js';

// Modules are timed in a Worker, where the demo runs them too.
const worker = new Worker('./speed-worker.mjs', { type: 'module' });
function velumo(row) {
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => (data.error ? reject(new Error(data.error)) : resolve(data.milliseconds));
    worker.postMessage(row);
  });
}

// The package's retouch(), which copies the picture in and the result out.
async function velumoPackage({ width, height, repeats, count }) {
  const instance = await createVelumo();
  try {
    const image = { data: rgba(width, height), width, height, format: 'rgba' };
    const out = { ...image, data: new Uint8Array(image.data.length) };
    return await best(repeats, () => instance.retouch(image, { threads: count, out }));
  } finally {
    instance.dispose();
  }
}

// OpenCV's bilateral filter takes 1 or 3 channels: the picture is made
// R,G,B once, outside the time.
async function opencv({ width, height, repeats }) {
  const cv = globalThis.cv;
  if (!cv.Mat) await new Promise(resolve => { cv.onRuntimeInitialized = resolve; });
  const source = cv.matFromImageData({ data: rgba(width, height), width, height });
  const rgb = new cv.Mat();
  const result = new cv.Mat();
  try {
    cv.cvtColor(source, rgb, cv.COLOR_RGBA2RGB);
    return await best(repeats, () => cv.bilateralFilter(rgb, result, 9, 75, 75, cv.BORDER_DEFAULT));
  } finally {
    source.delete();
    rgb.delete();
    result.delete();
  }
}

let vipsModule = null;
async function vips({ width, height, repeats, count }) {
  vipsModule ??= await Vips({ dynamicLibraries: [] });
  vipsModule.concurrency(count);
  const data = rgba(width, height);
  return best(repeats, () => {
    const image = vipsModule.Image.newFromMemory(data, width, height, 4, vipsModule.BandFormat.uchar);
    const blurred = image.gaussblur(2);
    blurred.writeToMemory();
    blurred.delete();
    image.delete();
  });
}

const peers = { velumo, velumoPackage, opencv, vips };

window.bench = async ({ what, ...row }) => {
  const milliseconds = await peers[what](row);
  return (milliseconds * 1e6) / (row.width * row.height);
};
document.body.dataset.state = 'ready';
