// velumo in a dedicated Worker, so that a page never blocks on a call:
// createVelumoWorker() resolves to an object whose retouch() returns a
// promise of the result. A picture is copied to the worker on each call,
// or once with keep(), after which calls name it and send only settings;
// results are transferred back. With {faces}, retouch() resolves to the
// face-aware result, as the package's own retouch() does.
import { moduleName } from './index.mjs';

export async function createVelumoWorker(choice = {}) {
  moduleName(choice);  // refuses a choice that is not {simd, threads}, in words
  const worker = new Worker(new URL('./worker-main.mjs', import.meta.url), { type: 'module' });
  const pending = new Map();
  let nextId = 0;
  let failure = null;

  // Ends the worker and fails every call that waits on it, and every later one.
  function end(error) {
    worker.terminate();
    failure = error;
    for (const job of pending.values()) job.reject(error);
    pending.clear();
  }

  worker.onmessage = ({ data: { id, result, error, milliseconds } }) => {
    const job = pending.get(id);
    if (!job) return;
    pending.delete(id);
    if (error) job.reject(rebuiltError(error));
    else job.resolve({ result: resultOf(result), milliseconds });
  };
  worker.onerror = event => end(new Error(`the velumo worker failed: ${event.message}`));

  // A message that cannot be cloned (DataCloneError) never reaches the
  // worker: its call fails at once and waits for nothing.
  function call(message, transfer = []) {
    if (failure) return Promise.reject(failure);
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ id, ...message }, transfer);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  let loaded;
  try {
    ({ result: loaded } = await call({ choice }));
  } catch (error) {
    end(error);
    throw error;
  }

  const velumo = {
    module: loaded.module,
    maxThreads: loaded.maxThreads,
    lastCallMilliseconds: 0,
    get waiting() {
      return pending.size;
    },
    async keep(image, { transfer = false } = {}) {
      const { result } = await call({ keep: image }, transfer ? [image.data.buffer] : []);
      return Object.freeze({ kept: result.kept, width: image.width, height: image.height });
    },
    release(kept) {
      return call({ release: kept.kept });
    },
    async retouch(image, { out, ...options } = {}) {
      const { result, milliseconds } = await call({ ...pictureOf(image), options });
      velumo.lastCallMilliseconds = milliseconds;
      if (out === undefined) return result;
      const picture = result.image ?? result;
      const target = out.data;
      if (target.length !== picture.data.length) {
        throw new RangeError(`out.data has ${target.length} bytes; the result has ${picture.data.length}`);
      }
      target.set(picture.data);
      return result.image ? { ...result, image: out } : out;
    },
    async findFaces(image, options) {
      const { result } = await call({ ...pictureOf(image), findFaces: true, options });
      return result.faces;
    },
    dispose() {
      if (!failure) end(new Error('this velumo worker was disposed'));
    },
  };
  return velumo;
}

function pictureOf(image) {
  return typeof image.kept === 'number' ? { kept: image.kept } : { image };
}

function imageDataOf({ data, width, height, colorSpace }) {
  return new ImageData(data, width, height, { colorSpace });
}

// A picture, or a face-aware result: the picture with the boxes beside it.
function resultOf({ faces, noFaceFound, ...picture }) {
  const image = picture.imageData ? imageDataOf(picture) : picture;
  return noFaceFound === undefined ? image : { image, faces, noFaceFound };
}

// Errors cross as {name, message}; RangeError, TypeError and the memory
// error keep their names.
function rebuiltError({ name, message }) {
  const Kind = { RangeError, TypeError }[name] ?? Error;
  const error = new Kind(message);
  error.name = name;
  return error;
}
