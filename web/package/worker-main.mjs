// The inside of velumo's Worker: loads a module on the first message, then
// answers each picture with its result (transferred) and the call's time.
import { createVelumo } from './index.mjs';

let velumo = null;

self.onmessage = async ({ data: { id, choice, image, options } }) => {
  try {
    if (choice) {
      velumo = await createVelumo(choice);
      self.postMessage({ id, result: { module: velumo.module, maxThreads: velumo.maxThreads } });
      return;
    }
    const start = performance.now();
    const result = velumo.retouch(image, options);
    const milliseconds = performance.now() - start;
    self.postMessage({ id, result, milliseconds }, [result.data.buffer]);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message } });
  }
};
