// The inside of velumo's Worker: loads a module on the first message, keeps
// and releases pictures, and answers each call with its result
// (transferred) and the call's time.
import { createVelumo } from './index.mjs';

let velumo = null;
const kept = new Map();
let nextKept = 0;

// An ImageData would be copied on its way out even with its buffer
// transferred: it crosses as its parts, rebuilt on the other side.
function retouch(image, options) {
  const start = performance.now();
  const result = velumo.retouch(image, options);
  const milliseconds = performance.now() - start;
  if (!(typeof ImageData === 'function' && result instanceof ImageData)) return { result, milliseconds };
  const { data, width, height, colorSpace } = result;
  return { result: { imageData: true, data, width, height, colorSpace }, milliseconds };
}

async function answer({ choice, keep, release, kept: keptId, image, options }) {
  if (choice) {
    velumo = await createVelumo(choice);
    return { result: { module: velumo.module, maxThreads: velumo.maxThreads } };
  }
  if (keep) {
    kept.set(nextKept, keep);
    return { result: { kept: nextKept++ } };
  }
  if (release !== undefined) {
    kept.delete(release);
    return { result: {} };
  }
  if (keptId !== undefined) {
    if (!kept.has(keptId)) throw new RangeError('that picture was released');
    return retouch(kept.get(keptId), options);
  }
  return retouch(image, options);
}

self.onmessage = async ({ data: { id, ...message } }) => {
  try {
    const { result, milliseconds } = await answer(message);
    self.postMessage({ id, result, milliseconds }, result.data ? [result.data.buffer] : []);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message } });
  }
};
