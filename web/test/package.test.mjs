// The velumo package under node: every module gives the native library's
// bytes in every format, at odd sizes and several thread counts; it refuses
// bad calls with errors that name the problem, a buffer that the caller's
// getters shrink included; it reports a picture too large for its memory
// and works on after it, lets a script with threads exit, leaves the
// host's error handling alone and gives its memory back on dispose().
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test, before, after } from 'node:test';
import { pathToFileURL } from 'node:url';

import { constants, firstDifference, nativeRetouch, picture } from './native.mjs';

const packageUrl = pathToFileURL(join(process.env.VELUMO_PACKAGE, 'index.mjs')).href;
const { createVelumo, OutOfMemoryError } = await import(packageUrl);
const { LevelDefaultSmooth, LevelDefaultWhiten, LevelMax, LevelMin } = constants;
const levelRange = `${LevelMin} to ${LevelMax}`;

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
  { smooth: LevelDefaultSmooth, whiten: LevelDefaultWhiten, method: 'log' },
  { smooth: LevelMax, whiten: LevelMin, method: 'balance' },
  { smooth: LevelMin, whiten: LevelMax, method: 'log' },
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
    { what: 'smooth below the range', call: () => velumo.retouch(image(), { smooth: LevelMin - 1 }), error: RangeError,
      text: new RegExp(`smooth .*${levelRange}`) },
    { what: 'smooth above the range', call: () => velumo.retouch(image(), { smooth: LevelMax + 1 }), error: RangeError,
      text: new RegExp(levelRange) },
    { what: 'whiten 2.5', call: () => velumo.retouch(image(), { whiten: 2.5 }), error: RangeError, text: /whiten .*integer/ },
    { what: 'whiten "5"', call: () => velumo.retouch(image(), { whiten: '5' }), error: RangeError, text: /whiten/ },
    { what: 'smooth NaN', call: () => velumo.retouch(image(), { smooth: NaN }), error: RangeError, text: /smooth/ },
    { what: 'unknown method', call: () => velumo.retouch(image(), { method: 'sepia' }), error: RangeError, text: /log, balance/ },
    { what: 'method as an object', call: () => velumo.retouch(image(), { method: new String('log') }), error: RangeError,
      text: /method/ },
    { what: 'unknown option', call: () => velumo.retouch(image(), { smoothing: 3 }), error: TypeError,
      text: /unknown option smoothing: retouch\(\) takes smooth, whiten, method, threads, out/ },
    { what: 'options not an object', call: () => velumo.retouch(image(), 8), error: TypeError, text: /options/ },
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

  // The picture's bytes in a resizable buffer that a getter of the caller's
  // cuts to 12 bytes: every option and field is read before the buffers are
  // checked, so the call sees the short buffer and refuses it.
  const shrinkers = [
    { what: 'a getter of out.data', options: shrink => ({ out: { width: 5, height: 4, format: 'rgb',
      get data() { shrink(); return new Uint8Array(60); } } }) },
    { what: 'a getter of out.format', options: shrink => ({ out: { width: 5, height: 4, data: new Uint8Array(60),
      get format() { shrink(); return 'rgb'; } } }) },
    { what: 'a getter of an option', options: shrink => ({ get whiten() { shrink(); return 3; } }) },
  ];
  for (const { what, options } of shrinkers) {
    test(`a source shrunk by ${what} is refused`, () => {
      const buffer = new ArrayBuffer(60, { maxByteLength: 60 });
      const shrunk = { ...image(), data: new Uint8Array(buffer) };
      assert.throws(() => velumo.retouch(shrunk, options(() => buffer.resize(12))),
                    e => e instanceof RangeError && /image.data has 12 bytes; a 5x4 rgb picture has 60/.test(e.message));
    });
  }

  test('a module choice that is not an object', async () => {
    await assert.rejects(createVelumo(null), e => e instanceof TypeError && /choice .*\{simd, threads\}/.test(e.message));
  });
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

// A node script that runs `body` (an async function's text, given
// createVelumo) with `flags`, and its output.
function nodeScript(body, flags = []) {
  const script = `const { createVelumo } = await import(${JSON.stringify(packageUrl)});\n${body}`;
  return spawnSync(process.execPath, [...flags, '--input-type=module', '-e', script],
                   { encoding: 'utf8', timeout: 120000 });
}

describe('the host keeps its own error handling', () => {
  test('no instance adds a process-wide listener', async () => {
    const events = ['uncaughtException', 'unhandledRejection', 'exit'];
    const listeners = () => events.map(event => process.listenerCount(event));
    const before = listeners();
    const instances = await Promise.all([false, true].map(threads => createVelumo({ threads })));
    assert.deepEqual(listeners(), before);
    for (const instance of instances) instance.dispose();
  });

  test('a host that only warns of unhandled rejections goes on after one', () => {
    const run = nodeScript(`const velumo = await createVelumo({ threads: false });
      Promise.reject(new Error('unrelated to velumo'));
      await new Promise(resolve => setTimeout(resolve, 100));
      velumo.dispose();
      console.log('went on');`, ['--unhandled-rejections=warn']);
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /^went on$/m);
  });
});

// A memory check, in a process of its own: ten rounds of create, retouch at
// 12 MP and dispose, with a collection after each, keep the resident set
// within 1.5 times that after the first round.
for (const threads of [false, true]) {
  test(`dispose() gives the instance's memory back, ${threads ? 'with' : 'without'} threads`, () => {
    const run = nodeScript(`const image = { data: new Uint8Array(4000 * 3000 * 4), width: 4000, height: 3000 };
      const resident = [];
      for (let round = 0; round < 10; ++round) {
        const velumo = await createVelumo({ threads: ${threads} });
        velumo.retouch(image);
        velumo.dispose();
        // The ended workers' shared memory goes once they are gone.
        const turn = () => new Promise(resolve => setTimeout(resolve, 10));
        while (process.getActiveResourcesInfo().includes('MessagePort')) await turn();
        // Collections go on until the resident set is back within the bound
        // or a few seconds have passed: with threads, an ended worker's
        // memory is sometimes given back a round late.
        const bound = resident.length ? 1.5 * resident[0] : Infinity;
        for (let collection = 0; collection < 300; ++collection) {
          await turn();
          gc();
          if (collection >= 1 && process.memoryUsage.rss() <= bound) break;
        }
        resident.push(process.memoryUsage.rss());
      }
      console.log(JSON.stringify(resident));`, ['--expose-gc']);
    assert.equal(run.status, 0, run.stderr);
    const resident = JSON.parse(run.stdout);
    const mb = bytes => Math.round(bytes / 2 ** 20);
    assert.ok(Math.max(...resident) <= 1.5 * resident[0], `resident MB after each round: ${resident.map(mb).join(', ')}`);
  });
}

test('a node script with the threaded module exits once it disposes of it', () => {
  const script = `const { createVelumo } = await import(${JSON.stringify(packageUrl)});
    const velumo = await createVelumo({ threads: true });
    velumo.retouch({ data: new Uint8Array(64 * 64 * 4), width: 64, height: 64 });
    velumo.dispose();`;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], { timeout: 60000 });
  assert.equal(run.signal, null, 'the script was stopped: it did not exit by itself');
  assert.equal(run.status, 0, String(run.stderr));
});
