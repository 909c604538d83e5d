// A WebAssembly module of the library under node, the call's constants
// generated beside the modules, and one call of a module on pixels in
// JavaScript memory: what the tests and the benchmark share.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export { channelsOf } from './photo_like.mjs';

// The call's constants (layouts, statuses, methods, levels) under their C
// names, as the build wrote them from the headers for the modules of `folder`.
export function loadConstants(folder) {
  return import(pathToFileURL(join(folder, 'velumo-constants.mjs')).href);
}

// The module `name` (velumo-simd, ...) of `folder`. Node has fetch, which the
// loader would try on a file path, so the code is handed over.
export async function loadModule(folder, name) {
  const { default: create } = await import(pathToFileURL(join(folder, `${name}.js`)).href);
  return create({ wasmBinary: readFileSync(join(folder, `${name}.wasm`)) });
}

// Retouches `pixels` (rows of `stride` bytes) in place through the module's
// memory and returns the status; the pixels then hold the module's buffer
// after the call, whatever the status, so that a refused call shows what
// it wrote (nothing).
export function retouchInPlace(module, pixels, { width, height, stride, layout,
  smooth, method, whiten, threads }) {
  const at = module._malloc(pixels.length);
  if (at === 0) throw new Error(`${pixels.length} bytes do not fit the module's memory`);
  try {
    module.bytes(at, pixels.length).set(pixels);
    const status = module._velumo_retouch(at, at, width, height, stride, layout, smooth, method,
                                          whiten, threads);
    pixels.set(module.bytes(at, pixels.length));
    return status;
  } finally {
    module._free(at);
  }
}
