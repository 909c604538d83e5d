// velumo: the retouching library compiled to WebAssembly, for browsers and
// Node 18+. createVelumo() loads the module that this engine can run and
// resolves to an object whose retouch() is one call of the library.

// The library's pixel layouts by the name of their byte order; the fourth
// byte of rgba and bgra passes through unchanged.
const formats = Object.freeze({
  bgr: { layout: 0, channels: 3 },
  rgb: { layout: 1, channels: 3 },
  bgra: { layout: 2, channels: 4 },
  rgba: { layout: 3, channels: 4 },
});
const methods = Object.freeze({ log: 0, balance: 1 });
const levelRange = { min: 1, max: 10 };
const defaults = Object.freeze({ smooth: 8, whiten: 5, method: 'log' });
const status = Object.freeze({ ok: 0, outOfMemory: 1 });
// Every module's memory stops growing here (the build's maximum).
const maximumMemoryBytes = 2 ** 31;

// Each module's files, named literally so that bundlers find and copy them.
const moduleFiles = {
  'velumo-simd': {
    loader: new URL('./modules/velumo-simd.mjs', import.meta.url),
    wasm: new URL('./modules/velumo-simd.wasm', import.meta.url),
  },
  'velumo-portable': {
    loader: new URL('./modules/velumo-portable.mjs', import.meta.url),
    wasm: new URL('./modules/velumo-portable.wasm', import.meta.url),
  },
  'velumo-simd-threads': {
    loader: new URL('./modules/velumo-simd-threads.mjs', import.meta.url),
    wasm: new URL('./modules/velumo-simd-threads.wasm', import.meta.url),
    worker: new URL('./modules/velumo-simd-threads.worker.js', import.meta.url),
  },
  'velumo-portable-threads': {
    loader: new URL('./modules/velumo-portable-threads.mjs', import.meta.url),
    wasm: new URL('./modules/velumo-portable-threads.wasm', import.meta.url),
    worker: new URL('./modules/velumo-portable-threads.worker.js', import.meta.url),
  },
};

/** Thrown when a picture needs more memory than a module can have. */
export class OutOfMemoryError extends Error {
  constructor(message) {
    super(message);
    this.name = 'OutOfMemoryError';
  }
}

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

// A module of one function returning a v128 constant: valid only where the
// engine has WebAssembly SIMD.
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
  0x03, 0x02, 0x01, 0x00,
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, ...new Array(16).fill(0), 0x0b,
]);

export function simdSupported() {
  return WebAssembly.validate(simdProbe);
}

// Threads need shared memory, which a page has only when cross-origin
// isolated; Node always has it.
export function threadsSupported() {
  if (typeof SharedArrayBuffer !== 'function') return false;
  return isNode || globalThis.crossOriginIsolated === true;
}

export function moduleName({ simd = simdSupported(), threads = threadsSupported() } = {}) {
  return `velumo-${simd ? 'simd' : 'portable'}${threads ? '-threads' : ''}`;
}

// Bundlers must not follow node's own modules into a browser build.
const importNode = name => import(/* @vite-ignore */ name);

async function nodeFiles(files) {
  const [{ readFile }, { fileURLToPath }] = await Promise.all(
    [importNode('node:fs/promises'), importNode('node:url')]);
  return {
    wasmBinary: await readFile(fileURLToPath(files.wasm)),
    // node's Worker takes a path, not a URL string.
    workerPath: files.worker && fileURLToPath(files.worker),
  };
}

async function instantiate(name) {
  const files = moduleFiles[name];
  const { default: create } = await import(/* @vite-ignore */ files.loader.href);
  const settings = { mainScriptUrlOrBlob: files.loader.href };
  if (isNode) {
    // The loader would fetch a file path under node: it gets the bytes.
    const { wasmBinary, workerPath } = await nodeFiles(files);
    settings.wasmBinary = wasmBinary;
    settings.locateFile = path => (path.endsWith('.worker.js') ? workerPath : files.wasm.href);
  } else {
    settings.locateFile = path => (path.endsWith('.worker.js') ? files.worker : files.wasm).href;
  }
  return create(settings);
}

function checkLevel(name, value) {
  if (!Number.isInteger(value) || value < levelRange.min || value > levelRange.max) {
    throw new RangeError(`${name} must be an integer from ${levelRange.min} to ${levelRange.max}, ` +
                         `not ${String(value)}`);
  }
}

function methodOf(method) {
  if (!Object.hasOwn(methods, method)) {
    throw new RangeError(`method must be one of ${Object.keys(methods).join(', ')}, not ${String(method)}`);
  }
  return methods[method];
}

// undefined or 0: every thread of the module; more than it has: all it has,
// so that a call never waits for a worker that is not there.
function threadsOf(threads, available) {
  if (threads === undefined || threads === 0) return available;
  if (!Number.isInteger(threads) || threads < 0) {
    throw new RangeError(`threads must be a positive integer, or 0 for all, not ${String(threads)}`);
  }
  return Math.min(threads, available);
}

function isDetached(buffer) {
  if (typeof buffer.detached === 'boolean') return buffer.detached;
  if (buffer instanceof ArrayBuffer && buffer.byteLength === 0) {
    try {
      new Uint8Array(buffer);
    } catch {
      return true;
    }
  }
  return false;
}

function isImageData(image) {
  return typeof ImageData === 'function' && image instanceof ImageData;
}

// {data, width, height, format, channels, layout} of an ImageData or a
// plain picture, or a clear error.
function pictureOf(image, what) {
  if (image === null || typeof image !== 'object') {
    throw new TypeError(`${what} must be an ImageData or {data, width, height, format}`);
  }
  const { data, width, height } = image;
  const format = isImageData(image) ? 'rgba' : (image.format ?? 'rgba');
  if (!Object.hasOwn(formats, format)) {
    throw new RangeError(`${what}.format must be one of ${Object.keys(formats).join(', ')}, not ${String(format)}`);
  }
  if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray)) {
    throw new TypeError(`${what}.data must be a Uint8Array or Uint8ClampedArray`);
  }
  if (isDetached(data.buffer)) {
    throw new TypeError(`${what}.data is a view of a detached buffer (it was transferred)`);
  }
  for (const [name, value] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(value) || value < 1) {
      throw new RangeError(`${what}.${name} must be a positive integer, not ${String(value)}`);
    }
  }
  const { channels, layout } = formats[format];
  const expected = width * height * channels;
  if (data.length !== expected) {
    throw new RangeError(`${what}.data has ${data.length} bytes; a ${width}x${height} ${format} ` +
                         `picture has ${expected}`);
  }
  return { data, width, height, format, channels, layout };
}

function newResultLike(image, picture) {
  if (isImageData(image)) {
    return new ImageData(picture.width, picture.height, { colorSpace: image.colorSpace });
  }
  const Bytes = picture.data instanceof Uint8ClampedArray ? Uint8ClampedArray : Uint8Array;
  return { data: new Bytes(picture.data.length), width: picture.width, height: picture.height,
           format: picture.format };
}

function checkSameShape(target, picture) {
  for (const key of ['width', 'height', 'format']) {
    if (target[key] !== picture[key]) {
      throw new RangeError(`out.${key} is ${target[key]}; the picture's is ${picture[key]}`);
    }
  }
}

function tooLarge(picture) {
  return new OutOfMemoryError(`a ${picture.width}x${picture.height} picture needs more memory than ` +
                              `the WebAssembly module can have (${maximumMemoryBytes / 2 ** 30} GiB)`);
}

// One call of the library on `picture` through the module's memory, written
// to `target`. Views of the memory are made after each call into the module,
// which may grow it and so replace its buffer.
function retouchThrough(module, picture, target, settings) {
  const size = picture.data.length;
  if (size >= maximumMemoryBytes) throw tooLarge(picture);
  const at = module._malloc(size);
  if (at === 0) throw tooLarge(picture);
  try {
    module.bytes(at, size).set(picture.data);
    const result = module._velumo_retouch(at, at, picture.width, picture.height,
                                          picture.width * picture.channels, picture.layout,
                                          settings.smooth, settings.method, settings.whiten,
                                          settings.threads);
    if (result === status.outOfMemory) throw tooLarge(picture);
    if (result !== status.ok) throw new Error(`the library refused the call (status ${result})`);
    target.data.set(module.bytes(at, size));
  } finally {
    module._free(at);
  }
}

/**
 * Loads a module and resolves to {retouch, dispose, module, maxThreads}.
 * `simd` and `threads` choose a module; by default the engine decides.
 */
export async function createVelumo(options = {}) {
  const name = moduleName(options);
  let module = await instantiate(name);
  const maxThreads = module._velumo_max_threads();

  function retouch(image, { smooth = defaults.smooth, whiten = defaults.whiten,
                            method = defaults.method, threads, out } = {}) {
    if (module === null) throw new Error('this velumo instance was disposed');
    checkLevel('smooth', smooth);
    checkLevel('whiten', whiten);
    const settings = { smooth, whiten, method: methodOf(method), threads: threadsOf(threads, maxThreads) };
    const picture = pictureOf(image, 'image');
    const target = out === undefined ? newResultLike(image, picture) : out;
    if (out !== undefined) checkSameShape(pictureOf(out, 'out'), picture);
    retouchThrough(module, picture, target, settings);
    return target;
  }

  // Ends the module's workers and lets its memory go.
  function dispose() {
    module?.terminateWorkers();
    module = null;
  }

  return Object.freeze({ retouch, dispose, module: name, maxThreads });
}
