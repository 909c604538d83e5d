// The npm package's face-aware mode under node: finding faces with a grey
// copy of 640 pixels' long side in a 2 MP portrait, beside the retouch of
// that picture by the SIMD module on one thread, in milliseconds, and the
// ratio of the two; then the face module's files, raw, gzip and brotli.
// Each row is timed once per round, in turn with the other, and keeps its
// best, so that load from other programs weighs on both alike.
// Usage: node bench/wasm_faces_speed.mjs [BUILD_DIR]   (default build/wasm,
// built by cmake --workflow --preset wasm)
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

import { decodeBmp, portraitIn } from '../web/test/portrait.mjs';

const build = resolve(process.argv[2] ?? 'build/wasm');
const packageFolder = join(build, 'web/velumo');
const { createVelumo } = await import(pathToFileURL(join(packageFolder, 'index.mjs')).href);

const rounds = 15;
const portrait = decodeBmp(readFileSync(new URL('../tests/fixtures/sample-portrait.bmp', import.meta.url)));
// 1734 x 1155: 2.0 million pixels of the portrait's shape.
const image = portraitIn(portrait, 'rgba', { width: 1734, height: 1155 });

const velumo = await createVelumo({ simd: true, threads: false });
const rows = [
  { label: 'retouch, 2 MP, SIMD module, 1 thread', run: () => velumo.retouch(image) },
  { label: 'findFaces, 2 MP searched at a 640 px long side', run: () => velumo.findFaces(image, { longSide: 640 }) },
];
const faces = await rows[1].run();
if (faces.length !== 1) throw new Error(`expected the portrait's one face, found ${faces.length}`);

const best = rows.map(() => Infinity);
for (let round = 0; round < rounds; ++round) {
  for (const [i, row] of rows.entries()) {
    const start = process.hrtime.bigint();
    await row.run();
    best[i] = Math.min(best[i], Number(process.hrtime.bigint() - start) / 1e6);
  }
}
velumo.dispose();

console.log(`| call | best of ${rounds}, ms |\n|---|---|`);
rows.forEach((row, i) => console.log(`| ${row.label} | ${best[i].toFixed(1)} |`));
console.log(`\ndetection / retouch: ${(best[1] / best[0]).toFixed(2)}\n`);

console.log('| face module file | bytes | gzip -9 | brotli 11 |\n|---|---|---|---|');
const totals = [0, 0, 0];
for (const file of ['velumo-faces.wasm', 'velumo-faces.mjs']) {
  const bytes = readFileSync(join(packageFolder, 'modules', file));
  const sizes = [bytes.length, gzipSync(bytes, { level: 9 }).length,
                 brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length];
  sizes.forEach((size, i) => (totals[i] += size));
  console.log(`| ${file} | ${sizes.join(' | ')} |`);
}
console.log(`| both | ${totals.join(' | ')} |`);
