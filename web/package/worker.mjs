// velumo in a dedicated Worker, so that a page never blocks on a call:
// createVelumoWorker() resolves to an object whose retouch() returns a
// promise of the result. A picture is copied to the worker on each call,
// or once with keep(), after which calls name it and send only settings;
// results are transferred back.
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
    else job.resolve({ result: result.imageData ? imageDataOf(result) : result, milliseconds });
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
      const picture = typeof image.kept === 'number' ? { kept: image.kept } : { image };
      const { result, milliseconds } = await call({ ...picture, options });
      velumo.lastCallMilliseconds = milliseconds;
      if (out === undefined) return result;
      const target = out.data;
      if (target.length !== result.data.length) {
        throw new RangeError(`out.data has ${target.length} bytes; the result has ${result.data.length}`);
      }
      target.set(result.data);
      return out;
    },
    dispose() {
      if (!failure) end(new Error('this velumo worker was disposed'));
    },
  };
  return velumo;
}

function imageDataOf({ data, width, height, colorSpace }) {
  return new ImageData(data, width, height, { colorSpace });
}

// Errors cross as {name, message}; RangeError, TypeError and the memory
// error keep their names.
function rebuiltError({ name, message }) {
  const Kind = { RangeError, TypeError }[name] ?? Error;
  const error = new Kind(message);
  error.name = name;
  return error;
}
