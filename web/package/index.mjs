// velumo: the retouching library compiled to WebAssembly, for browsers and
// Node 18+. createVelumo() loads the module that this engine can run and
// resolves to an object whose retouch() is one call of the library.

import { faceAware } from './faces.mjs';
import {
  LevelDefaultSmooth, LevelDefaultWhiten, LevelMax, LevelMin, PixelLayout, StatusOk, StatusOutOfMemory,
  VELUMO_WASM_MAXIMUM_MEMORY, WhitenColourBalance, WhitenDefault, WhitenLogCurve, kThreadsDefault,
} from './constants.mjs';

// The library's pixel layouts by the name of their byte order; the fourth
// byte of rgba and bgra passes through unchanged.
const formats = Object.freeze({
  bgr: { layout: PixelLayout.Bgr, channels: 3 },
  rgb: { layout: PixelLayout.Rgb, channels: 3 },
  bgra: { layout: PixelLayout.Bgrx, channels: 4 },
  rgba: { layout: PixelLayout.Rgbx, channels: 4 },
});
const methods = Object.freeze({ log: WhitenLogCurve, balance: WhitenColourBalance });
const defaults = Object.freeze({
  smooth: LevelDefaultSmooth,
  whiten: LevelDefaultWhiten,
  method: Object.keys(methods).find(name => methods[name] === WhitenDefault),
});
// The options that retouch() takes; a name not here is refused.
const optionNames = Object.freeze(['smooth', 'whiten', 'method', 'threads', 'out', 'faces']);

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
  // The face module, loaded only when faces are asked for.
  'velumo-faces': {
    loader: new URL('./modules/velumo-faces.mjs', import.meta.url),
    wasm: new URL('./modules/velumo-faces.wasm', import.meta.url),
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

export function moduleName(choice = {}) {
  if (choice === null || typeof choice !== 'object') {
    throw new TypeError(`the module choice must be an object {simd, threads} or nothing, not ${String(choice)}`);
  }
  const { simd = simdSupported(), threads = threadsSupported() } = choice;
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

// The face module is built with SIMD and WebAssembly's own exceptions.
async function loadFaceModule() {
  if (!simdSupported()) throw new Error('finding faces needs WebAssembly SIMD, which this engine lacks');
  return instantiate('velumo-faces');
}

function checkLevel(name, value) {
  if (!Number.isInteger(value) || value < LevelMin || value > LevelMax) {
    throw new RangeError(`${name} must be an integer from ${LevelMin} to ${LevelMax}, not ${String(value)}`);
  }
}

function methodOf(method) {
  if (typeof method !== 'string' || !Object.hasOwn(methods, method)) {
    throw new RangeError(`method must be one of ${Object.keys(methods).join(', ')}, not ${String(method)}`);
  }
  return methods[method];
}

// undefined or 0: every thread of the module; more than it has: all it has,
// so that a call never waits for a worker that is not there.
function threadsOf(threads, available) {
  if (threads === undefined || threads === kThreadsDefault) return available;
  if (!Number.isInteger(threads) || threads < 0) {
    throw new RangeError(`threads must be a positive integer, or 0 for all, not ${String(threads)}`);
  }
  return Math.min(threads, available);
}

// Each known option read once, after a refusal of any other name.
function optionsOf(options) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`the options must be an object of ${optionNames.join(', ')}`);
  }
  const unknown = Object.keys(options).filter(name => !optionNames.includes(name));
  if (unknown.length > 0) {
    throw new TypeError(`unknown option ${unknown.join(', ')}: retouch() takes ${optionNames.join(', ')}`);
  }
  return Object.fromEntries(optionNames.map(name => [name, options[name]]));
}

function settingsOf({ smooth = defaults.smooth, whiten = defaults.whiten, method = defaults.method, threads },
                    available) {
  checkLevel('smooth', smooth);
  checkLevel('whiten', whiten);
  return { smooth, whiten, method: methodOf(method), threads: threadsOf(threads, available) };
}

// A typed array's own kind, length and buffer, read through the engine's
// getters: a caller's subclass, proxy or getter runs nothing here.
const typedArray = Object.getPrototypeOf(Uint8Array.prototype);
const intrinsic = key => Object.getOwnPropertyDescriptor(typedArray, key).get;
const kindOf = intrinsic(Symbol.toStringTag);
const lengthOf = intrinsic('length');
const bufferOf = intrinsic('buffer');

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

// Every field of an ImageData or a plain picture, each read once: all of
// the caller's getters run here, before any buffer is checked.
function fieldsOf(image, what) {
  if (image === null || typeof image !== 'object') {
    throw new TypeError(`${what} must be an ImageData or {data, width, height, format}`);
  }
  const imageData = isImageData(image);
  const { data, width, height } = image;
  const format = imageData ? 'rgba' : (image.format ?? 'rgba');
  return { data, width, height, format, imageData, colorSpace: imageData ? image.colorSpace : undefined };
}

// {data, width, height, format, channels, layout, size} of the fields, or a
// clear error. Nothing of the caller's runs here, so the checked lengths
// hold until the call.
function checkedPicture(fields, what) {
  const { data, width, height, format } = fields;
  if (typeof format !== 'string' || !Object.hasOwn(formats, format)) {
    throw new RangeError(`${what}.format must be one of ${Object.keys(formats).join(', ')}, not ${String(format)}`);
  }
  if (!['Uint8Array', 'Uint8ClampedArray'].includes(kindOf.call(data))) {
    throw new TypeError(`${what}.data must be a Uint8Array or Uint8ClampedArray`);
  }
  if (isDetached(bufferOf.call(data))) {
    throw new TypeError(`${what}.data is a view of a detached buffer (it was transferred)`);
  }
  for (const [name, value] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(value) || value < 1) {
      throw new RangeError(`${what}.${name} must be a positive integer, not ${String(value)}`);
    }
  }
  const { channels, layout } = formats[format];
  const size = width * height * channels;
  const length = lengthOf.call(data);
  if (length !== size) {
    throw new RangeError(`${what}.data has ${length} bytes; a ${width}x${height} ${format} picture has ${size}`);
  }
  return { ...fields, channels, layout, size };
}

function newResultLike(fields, picture) {
  if (fields.imageData) return new ImageData(picture.width, picture.height, { colorSpace: fields.colorSpace });
  const Bytes = kindOf.call(picture.data) === 'Uint8ClampedArray' ? Uint8ClampedArray : Uint8Array;
  return { data: new Bytes(picture.size), width: picture.width, height: picture.height, format: picture.format };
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
                              `the WebAssembly module can have (${VELUMO_WASM_MAXIMUM_MEMORY / 2 ** 30} GiB)`);
}

// One call of the library on `picture` through the module's memory, written
// to `target` (bytes of the picture's size). Views of the memory are made
// after each call into the module, which may grow it and so replace its
// buffer.
function retouchThrough(module, picture, target, settings) {
  const { size } = picture;
  if (size >= VELUMO_WASM_MAXIMUM_MEMORY) throw tooLarge(picture);
  const at = module._malloc(size);
  if (at === 0) throw tooLarge(picture);
  try {
    module.bytes(at, size).set(picture.data);
    const result = module._velumo_retouch(at, at, picture.width, picture.height,
                                          picture.width * picture.channels, picture.layout,
                                          settings.smooth, settings.method, settings.whiten,
                                          settings.threads);
    if (result === StatusOutOfMemory) throw tooLarge(picture);
    if (result !== StatusOk) throw new Error(`the library refused the call (status ${result})`);
    target.set(module.bytes(at, size));
  } finally {
    module._free(at);
  }
}

/**
 * Loads a module and resolves to {retouch, findFaces, dispose, module,
 * maxThreads}.
 * `simd` and `threads` choose a module; by default the engine decides.
 */
export async function createVelumo(choice = {}) {
  const name = moduleName(choice);
  let module = await instantiate(name);
  const maxThreads = module._velumo_max_threads();
  let faces = faceAware(loadFaceModule, tooLarge);

  // Every option and field is read first, then the buffers are checked,
  // then the call runs: a caller's getter cannot change a checked buffer.
  function callOf(image, options) {
    if (module === null) throw new Error('this velumo instance was disposed');
    const { out, faces: facesAsked = false, ...given } = optionsOf(options);
    const settings = settingsOf(given, maxThreads);
    const imageFields = fieldsOf(image, 'image');
    const outFields = out === undefined ? null : fieldsOf(out, 'out');
    const picture = checkedPicture(imageFields, 'image');
    const target = outFields === null ? newResultLike(imageFields, picture) : checkedPicture(outFields, 'out');
    if (outFields !== null) checkSameShape(target, picture);
    return { picture, target, result: out ?? target, settings, facesAsked };
  }

  // With `faces` (true, or boxes), a promise of the face-aware result.
  function retouch(image, options = {}) {
    if ((options?.faces ?? false) !== false) return retouchFaces(image, options);
    const { picture, target, result, settings } = callOf(image, options);
    retouchThrough(module, picture, target.data, settings);
    return result;
  }

  async function retouchFaces(image, options) {
    const { picture, target, result, settings, facesAsked } = callOf(image, options);
    return faces.retouch(picture, target.data, result, settings, facesAsked);
  }

  // The faces of a picture, [[x, y, width, height], ...]; the face module
  // is fetched on the first call.
  async function findFaces(image, options) {
    if (module === null) throw new Error('this velumo instance was disposed');
    return faces.find(checkedPicture(fieldsOf(image, 'image'), 'image'), options);
  }

  // Ends the module's workers; nothing else holds the module, so its
  // memory goes with the next collection.
  function dispose() {
    module?.terminateWorkers();
    module = null;
    faces = null;
  }

  return Object.freeze({ retouch, findFaces, dispose, module: name, maxThreads });
}
