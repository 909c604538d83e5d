// Test programs built for WebAssembly run under node. This node has fetch,
// which emscripten's loader then tries on the .wasm file's path: the bytes
// are handed over instead. The environment reaches a module only through
// emscripten's ENV: the library's own variables (VELUMO_KERNELS,
// VELUMO_THREADS) are copied there before main.
Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
Module['preRun'] = [function () {
  for (const name of Object.keys(process.env)) {
    if (name.startsWith('VELUMO_')) ENV[name] = process.env[name];
  }
}];
