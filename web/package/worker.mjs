// velumo in a dedicated Worker, so that a page never blocks on a call:
// createVelumoWorker() resolves to an object whose retouch() returns a
// promise of the result. A picture is copied to the worker on each call,
// or once with keep(), after which calls name it and send only settings;
// results are transferred back.
export async function createVelumoWorker(choice = {}) {
  const worker = new Worker(new URL('./worker-main.mjs', import.meta.url), { type: 'module' });
  const pending = new Map();
  let nextId = 0;
  let failure = null;

  worker.onmessage = ({ data: { id, result, error, milliseconds } }) => {
    const job = pending.get(id);
    pending.delete(id);
    if (error) job.reject(rebuiltError(error));
    else job.resolve({ result: result.imageData ? imageDataOf(result) : result, milliseconds });
  };
  // A worker that dies fails every call that waits on it.
  worker.onerror = event => {
    failure = new Error(`the velumo worker failed: ${event.message}`);
    for (const job of pending.values()) job.reject(failure);
    pending.clear();
  };

  function call(message, transfer = []) {
    if (failure) return Promise.reject(failure);
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, ...message }, transfer);
    });
  }

  const { result: loaded } = await call({ choice });

  const velumo = {
    module: loaded.module,
    maxThreads: loaded.maxThreads,
    lastCallMilliseconds: 0,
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
      if (out.data.length !== result.data.length) {
        throw new RangeError(`out.data has ${out.data.length} bytes; the result has ${result.data.length}`);
      }
      out.data.set(result.data);
      return out;
    },
    dispose() {
      worker.terminate();
      failure = new Error('this velumo worker was disposed');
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
