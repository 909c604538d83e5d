// One module of two builds side by side under node, for the speed of a
// change against the revision before it: at 1080p and 24 MP, for B,G,R and
// for a canvas's R,G,B,x, one call of each build in turn, round after
// round, the order swapped every round, so that load from other programs
// weighs on both alike. Prints the best and the median call of each build
// in nanoseconds per pixel, and their ratios (this build over the other).
// Usage: node bench/wasm_versus.mjs OTHER_BUILD [BUILD_DIR] [MODULE]
//   (BUILD_DIR default build/wasm, MODULE default velumo-simd; both builds
//   by the wasm preset, or at least its module target)
import { join } from 'node:path';

import { loadConstants, loadModule } from '../web/wasm/node_module.mjs';
import { photoLike } from '../web/wasm/photo_like.mjs';
import { callTimer, machineLine } from './wasm_timing.mjs';

const [other, build = 'build/wasm', name = 'velumo-simd'] = process.argv.slice(2);
if (other === undefined) {
  console.error('usage: node bench/wasm_versus.mjs OTHER_BUILD [BUILD_DIR] [MODULE]');
  process.exit(2);
}
const folderOf = root => join(root, 'web/modules');
const constants = await loadConstants(folderOf(build));
const timeModuleCall = callTimer(constants);
const { PixelLayout } = constants;

const sizes = [
  { name: '1080p', width: 1920, height: 1080, rounds: 31 },
  { name: '24 MP', width: 6000, height: 4000, rounds: 9 },
];
const layouts = [{ name: 'bgr', code: PixelLayout.Bgr }, { name: 'rgbx', code: PixelLayout.Rgbx }];
const builds = [
  { label: `${other} (other)`, module: await loadModule(folderOf(other), name) },
  { label: `${build} (this)`, module: await loadModule(folderOf(build), name) },
];

const median = values => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const columns = [];
for (const size of sizes) {
  for (const layout of layouts) {
    const bytes = photoLike(size, layout.name, 7).bytes;
    const times = builds.map(() => []);
    // A first round that is not kept: the engine compiles the modules' code
    // fully only once it has run.
    for (let round = 0; round <= size.rounds; ++round) {
      const order = round % 2 ? [1, 0] : [0, 1];
      for (const b of order) {
        const time = timeModuleCall(builds[b].module, size, layout, bytes, 1, 1);
        if (round > 0) times[b].push(time);
      }
    }
    columns.push({ title: `${size.name} ${layout.name}`, best: times.map(t => Math.min(...t)), median: times.map(median) });
  }
}

console.log(`Machine: ${machineLine()}; module ${name}, one thread`);
console.log(`| ns per pixel, best (median) | ${columns.map(c => c.title).join(' | ')} |`);
console.log(`|---|${columns.map(() => '---:').join('|')}|`);
builds.forEach(({ label }, b) => {
  console.log(`| ${label} | ${columns.map(c => `${c.best[b].toFixed(2)} (${c.median[b].toFixed(2)})`).join(' | ')} |`);
});
const ratio = (c, key) => (c[key][1] / c[key][0]).toFixed(3);
console.log(`| this / other | ${columns.map(c => `${ratio(c, 'best')} (${ratio(c, 'median')})`).join(' | ')} |`);
