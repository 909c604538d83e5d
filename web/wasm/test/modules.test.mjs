// Every WebAssembly module (SIMD or portable, with threads or without) gives
// the bytes of the library built natively for this machine, in every pixel
// layout, at odd sizes and strides and at several thread counts; it refuses
// bad arguments with the core's statuses, and a picture too large for its
// memory with StatusOutOfMemory, after which it still works. Every number
// of the call comes from the constants generated from the C headers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { channelsOf, loadConstants, loadModule, retouchInPlace } from '../node_module.mjs';
import { photoLike } from '../photo_like.mjs';

const folder = process.env.VELUMO_WASM_MODULES;
const nativeProgram = process.env.VELUMO_RETOUCH_RAW;
const {
  LevelDefaultSmooth, LevelDefaultWhiten, LevelMax, LevelMin, PixelLayout, StatusNullArgument, StatusOk,
  StatusOutOfMemory, StatusOutOfRange, WhitenColourBalance, WhitenLogCurve,
} = await loadConstants(folder);
const afterLast = values => Math.max(...Object.values(values)) + 1;

// Thread counts per module: 0 asks for all that the module has.
const modules = [
  { name: 'velumo-simd', threads: [1, 0] },
  { name: 'velumo-portable', threads: [1] },
  { name: 'velumo-simd-threads', threads: [1, 2, 8, 0] },
  { name: 'velumo-portable-threads', threads: [1, 3, 8] },
];

// Odd sizes, single rows and columns, both sides of the 50-pixel side below
// which no skin confinement is made, and rows padded past their pixels.
const sizes = [
  { width: 641, height: 359, padding: 0 },
  { width: 1, height: 1, padding: 0 },
  { width: 2, height: 3, padding: 1 },
  { width: 17, height: 9, padding: 3 },
  { width: 49, height: 31, padding: 0 },
  { width: 50, height: 33, padding: 2 },
  { width: 97, height: 64, padding: 5 },
];

const levels = [
  { smooth: LevelDefaultSmooth, method: WhitenLogCurve, whiten: LevelDefaultWhiten },
  { smooth: LevelMax, method: WhitenColourBalance, whiten: LevelMin },
  { smooth: LevelMin, method: WhitenLogCurve, whiten: LevelMax },
];

function nativeRetouch(bytes, call) {
  const { width, height, stride, layout, smooth, method, whiten } = call;
  return execFileSync(nativeProgram, [width, height, stride, layout, smooth, method, whiten, 1].map(String),
                      { input: bytes, maxBuffer: bytes.length + 1 });
}

function firstDifference(expected, actual) {
  for (let i = 0; i < expected.length; ++i) {
    if (expected[i] !== actual[i]) return `byte ${i}: expected ${expected[i]}, got ${actual[i]}`;
  }
  return 'none';
}

// Every case once, with the native bytes it must give.
const cases = [];
let seed = 1;
for (const size of sizes) {
  for (const [layoutName, layout] of Object.entries(PixelLayout)) {
    for (const level of levels) {
      const { bytes, stride } = photoLike(size, layoutName, seed++);
      const call = { width: size.width, height: size.height, stride, layout, ...level };
      const label = `${size.width}x${size.height}+${size.padding} ${layoutName} ` +
                    `${level.smooth}/${level.method}/${level.whiten}`;
      cases.push({ bytes, call, label, layoutName, expected: () => nativeRetouch(bytes, call) });
    }
  }
}
before(() => {
  for (const c of cases) c.expected = c.expected();
});

for (const { name, threads } of modules) {
  describe(name, () => {
    let module;
    before(async () => {
      module = await loadModule(folder, name);
    });
    after(() => module.terminateWorkers());

    test('gives the native bytes in every layout, size and thread count', () => {
      for (const { bytes, call, label, expected } of cases) {
        if (call.width > 100) assert.ok(!expected.equals(bytes), `${label}: the native call retouched`);
        for (const count of threads) {
          const pixels = bytes.slice();
          assert.equal(retouchInPlace(module, pixels, { ...call, threads: count }), StatusOk, label);
          assert.ok(Buffer.from(pixels).equals(expected),
                    `${label}, ${count} threads: ${firstDifference(expected, pixels)}`);
        }
      }
    });

    test('writes a separate destination and leaves the source as it was', () => {
      const { bytes, call, layoutName, expected } = cases[0];
      const source = module._malloc(bytes.length);
      const destination = module._malloc(bytes.length);
      try {
        module.bytes(source, bytes.length).set(bytes);
        const status = module._velumo_retouch(source, destination, call.width, call.height,
                                              call.stride, call.layout, call.smooth, call.method,
                                              call.whiten, 0);
        assert.equal(status, StatusOk);
        assert.ok(Buffer.from(module.bytes(source, bytes.length)).equals(bytes), 'source unchanged');
        // Only the pixels are written: the rows are compared without their padding.
        const written = Buffer.from(module.bytes(destination, bytes.length));
        const rowBytes = call.width * channelsOf(layoutName);
        for (let y = 0; y < call.height; ++y) {
          const row = y * call.stride;
          assert.ok(written.subarray(row, row + rowBytes).equals(expected.subarray(row, row + rowBytes)),
                    `row ${y}`);
        }
      } finally {
        module._free(source);
        module._free(destination);
      }
    });

    test('refuses bad arguments with the core statuses and writes nothing', () => {
      const { bytes, call, layoutName } = cases.find(c => c.call.width === 17);
      const rowBytes = call.width * channelsOf(layoutName);
      const refusals = [
        { what: 'smoothing level below the range', change: { smooth: LevelMin - 1 }, status: StatusOutOfRange },
        { what: 'smoothing level above the range', change: { smooth: LevelMax + 1 }, status: StatusOutOfRange },
        { what: 'whitening level below the range', change: { whiten: LevelMin - 1 }, status: StatusOutOfRange },
        { what: 'whitening level above the range', change: { whiten: LevelMax + 1 }, status: StatusOutOfRange },
        { what: 'method after the last', change: { method: afterLast({ WhitenLogCurve, WhitenColourBalance }) },
          status: StatusOutOfRange },
        { what: 'layout after the last', change: { layout: afterLast(PixelLayout) }, status: StatusOutOfRange },
        { what: 'layout -1', change: { layout: -1 }, status: StatusOutOfRange },
        { what: 'thread count -1', change: { threads: -1 }, status: StatusOutOfRange },
        { what: 'width 0', change: { width: 0 }, status: StatusOutOfRange },
        { what: 'stride one byte short of a row', change: { stride: rowBytes - 1 }, status: StatusOutOfRange },
        { what: 'stride 0', change: { stride: 0 }, status: StatusOutOfRange },
        { what: 'negative stride', change: { stride: -rowBytes }, status: StatusOutOfRange },
      ];
      for (const { what, change, status } of refusals) {
        const pixels = bytes.slice();
        assert.equal(retouchInPlace(module, pixels, { ...call, threads: 1, ...change }), status, what);
        assert.ok(Buffer.from(pixels).equals(bytes), `${what}: nothing written`);
      }
      assert.equal(module._velumo_retouch(0, 0, call.width, call.height, call.stride, call.layout,
                                          call.smooth, call.method, call.whiten, 1),
                   StatusNullArgument, 'null pixels');
    });

    test('refuses a picture too large for its memory and still works after', () => {
      // 2 GiB at most: a 1.4 GB picture fits, its working memory does not.
      assert.equal(module._malloc(3e9), 0, 'an allocation past the maximum fails');
      const width = 16384, height = 21000, stride = width * 4;
      const at = module._malloc(stride * height);
      assert.notEqual(at, 0, 'the picture itself fits');
      const status = module._velumo_retouch(at, at, width, height, stride, PixelLayout.Rgbx, LevelDefaultSmooth,
                                            WhitenLogCurve, LevelDefaultWhiten, 0);
      module._free(at);
      assert.equal(status, StatusOutOfMemory);
      const { bytes, call, expected } = cases[0];
      const pixels = bytes.slice();
      assert.equal(retouchInPlace(module, pixels, { ...call, threads: 0 }), StatusOk);
      assert.ok(Buffer.from(pixels).equals(expected), 'the next call gives the native bytes');
    });
  });
}
