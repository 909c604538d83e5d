// The velumo package under node: every module gives the native library's
// bytes in every format, at odd sizes and several thread counts; it refuses
// bad calls with errors that name the problem, reports a picture too large
// for its memory and works on after it, and lets a script with threads exit.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test, before, after } from 'node:test';
import { pathToFileURL } from 'node:url';

import { firstDifference, nativeRetouch, picture } from './native.mjs';

const packageUrl = pathToFileURL(join(process.env.VELUMO_PACKAGE, 'index.mjs')).href;
const { createVelumo, OutOfMemoryError } = await import(packageUrl);

// Thread counts per module: undefined asks for all, 100 for more than any has.
const modules = [
  { simd: true, threads: true, counts: [1, 3, undefined, 100] },
  { simd: true, threads: false, counts: [undefined] },
  { simd: false, threads: true, counts: [1, 8] },
  { simd: false, threads: false, counts: [1] },
];

// Odd sizes, single rows and columns, both sides of the 50-pixel side below
// which no skin confinement is made.
const sizes = [[641, 359], [1, 1], [2, 3], [17, 9], [49, 31], [50, 33], [97, 64]];
const formats = ['rgba', 'bgra', 'rgb', 'bgr'];
const settings = [
  { smooth: 8, whiten: 5, method: 'log' },
  { smooth: 10, whiten: 1, method: 'balance' },
  { smooth: 1, whiten: 10, method: 'log' },
];

const cases = [];
let seed = 1;
for (const [width, height] of sizes) {
  for (const format of formats) {
    for (const setting of settings) {
      const image = { data: picture({ width, height, format, seed: seed++ }), width, height, format };
      cases.push({ image, setting, label: `${width}x${height} ${format} ${JSON.stringify(setting)}` });
    }
  }
}
before(() => {
  for (const c of cases) c.expected = nativeRetouch(c.image.data, { ...c.image, ...c.setting });
});

// A stand-in for the browser's ImageData, so that its path is taken.
class FakeImageData {
  constructor(width, height) {
    Object.assign(this, { width, height, data: new Uint8ClampedArray(width * height * 4), colorSpace: 'srgb' });
  }
}

for (const { simd, threads, counts } of modules) {
  describe(`${simd ? 'SIMD' : 'portable'} module ${threads ? 'with' : 'without'} threads`, () => {
    let velumo;
    before(async () => {
      velumo = await createVelumo({ simd, threads });
    });
    after(() => velumo.dispose());

    test('is the module asked for, with a pool of workers only when threaded', () => {
      assert.equal(velumo.module, `velumo-${simd ? 'simd' : 'portable'}${threads ? '-threads' : ''}`);
      assert.equal(velumo.maxThreads > 1, threads);
    });

    test('gives the native bytes in every format, size and thread count', () => {
      for (const { image, setting, label, expected } of cases) {
        for (const count of counts) {
          const result = velumo.retouch(image, { ...setting, threads: count });
          assert.deepEqual([result.width, result.height, result.format], [image.width, image.height, image.format]);
          assert.equal(firstDifference(expected, result.data), null, `${label}, threads ${count}`);
        }
      }
    });

    test('writes into a given out, the picture itself included, and leaves the source alone', () => {
      const { image, setting, expected } = cases[0];
      const source = image.data.slice();
      const out = { ...image, data: new Uint8Array(image.data.length) };
      assert.equal(velumo.retouch(image, { ...setting, out }), out);
      assert.equal(firstDifference(expected, out.data), null);
      assert.equal(firstDifference(source, image.data), null, 'source unchanged');
      const inPlace = { ...image, data: image.data.slice() };
      velumo.retouch(inPlace, { ...setting, out: inPlace });
      assert.equal(firstDifference(expected, inPlace.data), null, 'in place');
    });

    test('takes an ImageData and returns a new one', () => {
      const { image, setting, expected } = cases.find(c => c.image.format === 'rgba');
      globalThis.ImageData = FakeImageData;
      try {
        const input = new FakeImageData(image.width, image.height);
        input.data.set(image.data);
        const result = velumo.retouch(input, setting);
        assert.ok(result instanceof FakeImageData && result !== input);
        assert.equal(firstDifference(expected, result.data), null);
      } finally {
        delete globalThis.ImageData;
      }
    });
  });
}

describe('refusals', () => {
  let velumo;
  before(async () => {
    velumo = await createVelumo();
  });
  after(() => velumo.dispose());

  const image = () => ({ data: picture({ width: 5, height: 4, format: 'rgb' }), width: 5, height: 4, format: 'rgb' });
  const detached = () => {
    const data = new Uint8Array(5 * 4 * 3);
    structuredClone(data.buffer, { transfer: [data.buffer] });
    return { data, width: 5, height: 4, format: 'rgb' };
  };
  const refusals = [
    { what: 'smooth 0', call: () => velumo.retouch(image(), { smooth: 0 }), error: RangeError, text: /smooth .*1 to 10/ },
    { what: 'smooth 11', call: () => velumo.retouch(image(), { smooth: 11 }), error: RangeError, text: /1 to 10/ },
    { what: 'whiten 2.5', call: () => velumo.retouch(image(), { whiten: 2.5 }), error: RangeError, text: /whiten .*integer/ },
    { what: 'whiten "5"', call: () => velumo.retouch(image(), { whiten: '5' }), error: RangeError, text: /whiten/ },
    { what: 'smooth NaN', call: () => velumo.retouch(image(), { smooth: NaN }), error: RangeError, text: /smooth/ },
    { what: 'unknown method', call: () => velumo.retouch(image(), { method: 'sepia' }), error: RangeError, text: /log, balance/ },
    { what: 'threads -1', call: () => velumo.retouch(image(), { threads: -1 }), error: RangeError, text: /threads/ },
    { what: 'short data', call: () => velumo.retouch({ ...image(), width: 6 }), error: RangeError, text: /60 bytes.*72/ },
    { what: 'long data', call: () => velumo.retouch({ ...image(), format: 'rgba' }), error: RangeError, text: /60 bytes.*80/ },
    { what: 'unknown format', call: () => velumo.retouch({ ...image(), format: 'argb' }), error: RangeError, text: /format/ },
    { what: 'width 0', call: () => velumo.retouch({ ...image(), width: 0 }), error: RangeError, text: /width/ },
    { what: 'data as an array', call: () => velumo.retouch({ ...image(), data: [1, 2, 3] }), error: TypeError, text: /Uint8Array/ },
    { what: 'no picture', call: () => velumo.retouch(null), error: TypeError, text: /ImageData/ },
    { what: 'detached data', call: () => velumo.retouch(detached()), error: TypeError, text: /detached/ },
    { what: 'detached out', call: () => velumo.retouch(image(), { out: detached() }), error: TypeError, text: /out.*detached/ },
    { what: 'out of another size', call: () => velumo.retouch(image(), { out: { ...image(), width: 4, data: new Uint8Array(48) } }),
      error: RangeError, text: /out.width/ },
  ];
  for (const { what, call, error, text } of refusals) {
    test(what, () => assert.throws(call, e => e instanceof error && text.test(e.message)));
  }
});

describe('a picture too large for the module memory', () => {
  for (const threads of [false, true]) {
    test(`is refused ${threads ? 'with' : 'without'} threads, and the next call works`, async () => {
      const velumo = await createVelumo({ threads });
      try {
        const pictures = [
          // Its working memory does not fit.
          { data: new Uint8Array(14000 * 14000 * 4), width: 14000, height: 14000 },
          // Its pixels alone do not; the pages are never touched.
          { data: new Uint8Array(23200 * 23200 * 4), width: 23200, height: 23200 },
        ];
        for (const image of pictures) {
          assert.throws(() => velumo.retouch(image), e => e instanceof OutOfMemoryError &&
                        /needs more memory than the WebAssembly module can have/.test(e.message));
        }
        const { image, setting, expected } = cases[0];
        assert.equal(firstDifference(expected, velumo.retouch(image, setting).data), null);
      } finally {
        velumo.dispose();
      }
    });
  }
});

test('a node script with the threaded module exits once it disposes of it', () => {
  const script = `const { createVelumo } = await import(${JSON.stringify(packageUrl)});
    const velumo = await createVelumo({ threads: true });
    velumo.retouch({ data: new Uint8Array(64 * 64 * 4), width: 64, height: 64 });
    velumo.dispose();`;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], { timeout: 60000 });
  assert.equal(run.signal, null, 'the script was stopped: it did not exit by itself');
  assert.equal(run.status, 0, String(run.stderr));
});
