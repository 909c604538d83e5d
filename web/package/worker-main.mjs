// The inside of velumo's Worker: loads a module on the first message, keeps
// and releases pictures, and answers each call with its result
// (transferred) and the call's time.
import { createVelumo } from './index.mjs';

let velumo = null;
const kept = new Map();
let nextKept = 0;

// An ImageData would be copied on its way out even with its buffer
// transferred: it crosses as its parts, rebuilt on the other side.
function crossing(picture) {
  if (!(typeof ImageData === 'function' && picture instanceof ImageData)) return picture;
  const { data, width, height, colorSpace } = picture;
  return { imageData: true, data, width, height, colorSpace };
}

// A face-aware result crosses as its picture with the boxes beside it.
async function retouch(image, options) {
  const start = performance.now();
  const retouched = await velumo.retouch(image, options);
  const milliseconds = performance.now() - start;
  if (!('noFaceFound' in retouched)) return { result: crossing(retouched), milliseconds };
  const { image: picture, faces, noFaceFound } = retouched;
  return { result: { ...crossing(picture), faces, noFaceFound }, milliseconds };
}

function pictureOf(keptId, image) {
  if (keptId === undefined) return image;
  if (!kept.has(keptId)) throw new RangeError('that picture was released');
  return kept.get(keptId);
}

async function answer({ choice, keep, release, findFaces, kept: keptId, image, options }) {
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
  if (findFaces) return { result: { faces: await velumo.findFaces(pictureOf(keptId, image), options) } };
  return retouch(pictureOf(keptId, image), options);
}

self.onmessage = async ({ data: { id, ...message } }) => {
  try {
    const { result, milliseconds } = await answer(message);
    self.postMessage({ id, result, milliseconds }, result.data ? [result.data.buffer] : []);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message } });
  }
};
