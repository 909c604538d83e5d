// A WebAssembly module of the library under node, and one call of it on
// pixels in JavaScript memory: what the tests and the benchmark share.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export { Layout, channelsOf } from './layouts.mjs';
export const Status = Object.freeze({ ok: 0, outOfMemory: 1, nullArgument: 3, outOfRange: 4 });

// The module `name` (velumo-simd, ...) of `folder`. Node has fetch, which the
// loader would try on a file path, so the code is handed over.
export async function loadModule(folder, name) {
  const { default: create } = await import(pathToFileURL(join(folder, `${name}.js`)).href);
  return create({ wasmBinary: readFileSync(join(folder, `${name}.wasm`)) });
}

// Retouches `pixels` (rows of `stride` bytes) in place through the module's
// memory and returns the status; on any status but Status.ok the pixels are
// as they were.
export function retouchInPlace(module, pixels, { width, height, stride, layout,
  smooth, method, whiten, threads }) {
  const at = module._malloc(pixels.length);
  if (at === 0) return Status.outOfMemory;
  try {
    module.bytes(at, pixels.length).set(pixels);
    const status = module._velumo_retouch(at, at, width, height, stride, layout, smooth, method,
                                          whiten, threads);
    if (status === Status.ok) pixels.set(module.bytes(at, pixels.length));
    return status;
  } finally {
    module._free(at);
  }
}
