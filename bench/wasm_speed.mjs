// The WebAssembly modules' speed under node beside the native library's, in
// nanoseconds per pixel (the call alone), at 1080p and 24 MP, for B,G,R
// pixels and for the R,G,B,x of a canvas: native AVX2 and SSE2 on one thread
// and native on every CPU, then each module on one thread and, with
// threads, on eight. Every row is timed once per round, in turn with the
// others, and keeps its best: load from other programs then weighs on all
// rows alike.
// Usage: node bench/wasm_speed.mjs [BUILD_DIR]   (default build/wasm, built
// by cmake --workflow --preset wasm)
import { execFileSync } from 'node:child_process';
import { cpus } from 'node:os';
import { join } from 'node:path';

import { loadConstants, loadModule } from '../web/wasm/node_module.mjs';
import { photoLike } from '../web/wasm/photo_like.mjs';
import { callTimer, machineLine } from './wasm_timing.mjs';

const build = process.argv[2] ?? 'build/wasm';
const moduleFolder = join(build, 'web/modules');
const nativeTimer = join(build, 'web/wasm/native-reference/velumo_time_raw');
const constants = await loadConstants(moduleFolder);
const { PixelLayout } = constants;
const timeModuleCall = callTimer(constants);

const sizes = [
  { name: '1080p', width: 1920, height: 1080, rounds: 7 },
  { name: '24 MP', width: 6000, height: 4000, rounds: 3 },
];
// Calls per row and round, the best kept: the first call of a native
// process also pays for touching its fresh memory.
const callsPerRound = 2;
const layouts = [{ name: 'bgr', code: PixelLayout.Bgr }, { name: 'rgbx', code: PixelLayout.Rgbx }];
const pictures = new Map();
for (const size of sizes) {
  for (const layout of layouts) {
    pictures.set(`${size.name} ${layout.name}`, photoLike(size, layout.name, 7).bytes);
  }
}

function nativeRow(label, kernels, threads) {
  return {
    label,
    time(size, layout, bytes) {
      const output = execFileSync(nativeTimer, [size.width, size.height, layout.code, threads,
                                                callsPerRound].map(String),
                                  { input: bytes, env: { ...process.env, VELUMO_KERNELS: kernels } });
      return Number(output.toString());
    },
  };
}

function moduleRow(module, label, threads) {
  return { label, time: (size, layout, bytes) => timeModuleCall(module, size, layout, bytes, threads, callsPerRound) };
}


const rows = [
  nativeRow('native AVX2, 1 thread', 'avx2', 1),
  nativeRow('native SSE2, 1 thread', 'sse2', 1),
  nativeRow(`native AVX2, all ${cpus().length} CPUs`, 'avx2', 0),
];
const modules = [];
for (const name of ['velumo-simd', 'velumo-portable', 'velumo-simd-threads', 'velumo-portable-threads']) {
  const module = await loadModule(moduleFolder, name);
  modules.push(module);
  rows.push(moduleRow(module, `${name}, 1 thread`, 1));
  if (module._velumo_max_threads() >= 8) rows.push(moduleRow(module, `${name}, 8 threads`, 8));
}

const columns = [];
for (const size of sizes) for (const layout of layouts) columns.push({ size, layout });
console.log(`Machine: ${machineLine()}`);
console.log(`| ns per pixel | ${columns.map(c => `${c.size.name} ${c.layout.name}`).join(' | ')} |`);
console.log(`|---|${columns.map(() => '---:').join('|')}|`);
const results = new Map(rows.map(row => [row.label, columns.map(() => Infinity)]));
columns.forEach(({ size, layout }, column) => {
  const bytes = pictures.get(`${size.name} ${layout.name}`);
  // A first round that is not kept: the engine compiles the modules' code
  // fully only once it has run.
  for (let round = 0; round <= size.rounds; ++round) {
    for (const row of rows) {
      const time = row.time(size, layout, bytes);
      if (round > 0) results.get(row.label)[column] = Math.min(results.get(row.label)[column], time);
    }
  }
});
for (const row of rows) {
  console.log(`| ${row.label} | ${results.get(row.label).map(v => v.toFixed(2)).join(' | ')} |`);
}
const ratio = (a, b) => columns.map((_, i) => (results.get(a)[i] / results.get(b)[i]).toFixed(2)).join(' | ');
console.log(`| SIMD module / native AVX2, 1 thread | ${ratio('velumo-simd, 1 thread', 'native AVX2, 1 thread')} |`);
console.log(`| SIMD module / native SSE2, 1 thread | ${ratio('velumo-simd, 1 thread', 'native SSE2, 1 thread')} |`);
console.log(`| threaded SIMD module, 1 thread / 8 threads | ${ratio('velumo-simd-threads, 1 thread', 'velumo-simd-threads, 8 threads')} |`);
for (const module of modules) module.terminateWorkers();
