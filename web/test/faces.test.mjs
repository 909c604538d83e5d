// The package's face-aware mode under node: the face module finds the
// boxes that the native face module finds on the sample portrait at several
// sizes, scales and formats; the face-aware retouch keeps the input's bytes
// away from the face and the default retouch's inside it, gives the same
// bytes again from the boxes it reports, says when it found no face, and
// refuses bad boxes in words.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test, before, after } from 'node:test';
import { pathToFileURL } from 'node:url';

import { firstDifference, picture } from './native.mjs';
import { inMiddleHalf, outsideBounds, pixelsWhere } from './face_bounds.mjs';
import { decodeBmp, portraitIn } from './portrait.mjs';

const packageUrl = pathToFileURL(join(process.env.VELUMO_PACKAGE, 'index.mjs')).href;
const { createVelumo } = await import(packageUrl);

const layouts = { bgr: 0, rgb: 1, bgra: 2, rgba: 3 };

function nativeFaces(image, longSide) {
  const program = process.env.VELUMO_FIND_FACES_RAW;
  if (!program) throw new Error('VELUMO_FIND_FACES_RAW names no native program');
  const args = [image.width, image.height, image.width * image.format.length, layouts[image.format], longSide];
  return JSON.parse(execFileSync(program, args.map(String), { input: image.data }).toString());
}

const portrait = decodeBmp(readFileSync(process.env.VELUMO_SAMPLE_PORTRAIT));
const doubled = { width: 2 * portrait.width, height: 2 * portrait.height };
const grey = { data: new Uint8Array(640 * 480 * 4).fill(128), width: 640, height: 480, format: 'rgba' };

describe('face-aware mode', () => {
  let velumo;
  before(async () => {
    velumo = await createVelumo({ simd: true, threads: false });
  });
  after(() => velumo.dispose());

  test('finds the native boxes', async () => {
    const cases = [
      { label: 'portrait rgba', image: portraitIn(portrait, 'rgba'), longSide: 960, faces: 1 },
      { label: 'portrait bgr at 640', image: portraitIn(portrait, 'bgr'), longSide: 640, faces: 1 },
      { label: 'portrait rgb at 400', image: portraitIn(portrait, 'rgb'), longSide: 400, faces: 1 },
      { label: 'portrait bgra doubled', image: portraitIn(portrait, 'bgra', doubled), longSide: 960, faces: 1 },
      { label: 'photo-like, no person', longSide: 960, faces: 0,
        image: { data: picture({ width: 640, height: 480, format: 'rgba', opaque: true }), width: 640, height: 480,
                 format: 'rgba' } },
      { label: 'flat grey', image: grey, longSide: 960, faces: 0 },
    ];
    for (const { label, image, longSide, faces } of cases) {
      const found = await velumo.findFaces(image, { longSide });
      assert.deepEqual(found, nativeFaces(image, longSide), label);
      assert.equal(found.length, faces, label);
    }
  });

  test('keeps the input away from the face and the retouch inside it', async () => {
    const image = portraitIn(portrait, 'rgba');
    const result = await velumo.retouch(image, { faces: true });
    assert.deepEqual(result.faces, await velumo.findFaces(image));
    assert.equal(result.noFaceFound, false);
    const [box] = result.faces;
    const plain = velumo.retouch(image);
    const outside = (x, y) => outsideBounds(box, x, y);
    const middle = (x, y) => inMiddleHalf(box, x, y);
    assert.equal(firstDifference(pixelsWhere(image, outside), pixelsWhere(result.image, outside)), null);
    assert.equal(firstDifference(pixelsWhere(plain, middle), pixelsWhere(result.image, middle)), null);
    assert.notEqual(firstDifference(image.data, result.image.data), null, 'the face was retouched');

    const replayed = await velumo.retouch(image, { faces: result.faces });
    assert.equal(firstDifference(result.image.data, replayed.image.data), null, 'the boxes replay the result');
  });

  test('says when it found no face, and changes nothing', async () => {
    for (const faces of [true, []]) {
      const result = await velumo.retouch(grey, { faces, smooth: 10, whiten: 10 });
      assert.deepEqual(result.faces, []);
      assert.equal(result.noFaceFound, true);
      assert.equal(firstDifference(grey.data, result.image.data), null);
    }
  });

  test('refuses bad boxes and settings in words', async () => {
    const image = portraitIn(portrait, 'rgb');
    const cases = [
      { faces: 'yes', error: TypeError, message: /faces must be true, false or an array/ },
      { faces: [[1, 2, 3]], error: TypeError, message: /faces\[0\] must be an array \[x, y, width, height\]/ },
      { faces: [[0, 0, 1.5, 3]], error: RangeError, message: /faces\[0\] must hold integers/ },
      { faces: [[0, 0, 2 ** 31, 3]], error: RangeError, message: /faces\[0\] must hold integers/ },
      { faces: [[10, 10, 50, 50], [0, 0, 0, 10]], error: RangeError, message: /face box 0,0,0,10 has no area/ },
      { faces: [[0, 0, 40000, 10]], error: RangeError, message: /larger than 32768 pixels/ },
      { faces: [[900, 0, 10, 10]], error: RangeError, message: /lies outside the 800x533 picture/ },
      { faces: [[-20, -20, 10, 10]], error: RangeError, message: /lies outside the 800x533 picture/ },
      { faces: Array(257).fill([10, 10, 50, 50]), error: RangeError, message: /257 face boxes, more than 256/ },
    ];
    for (const { faces, error, message } of cases) {
      await assert.rejects(velumo.retouch(image, { faces }), { name: error.name, message }, String(faces).slice(0, 40));
    }
    await assert.rejects(velumo.retouch(image, { faces: true, smooth: 11 }), RangeError);
    for (const longSide of [79, 32769, 640.5]) {
      await assert.rejects(velumo.findFaces(image, { longSide }), { name: 'RangeError', message: /longSide must be/ });
    }
    // Overlapping boxes, and boxes that meet the picture only in part, are taken.
    const result = await velumo.retouch(image, { faces: [[-40, -40, 100, 100], [0, 0, 90, 90], [780, 500, 100, 100]] });
    assert.equal(result.noFaceFound, false);
  });
});
