// The package's face-aware mode: faces found by the face module
// (velumo-faces, dlib's frontal face detector with its model compiled in),
// which is fetched the first time a caller asks for faces, and the default
// retouch kept inside the faces and necks, the input's bytes elsewhere.
import { StatusOk, StatusOutOfMemory } from './constants.mjs';

const longSides = Object.freeze({ min: 80, max: 32768, still: 960 });
const int32 = { min: -(2 ** 31), max: 2 ** 31 - 1 };

function checkLongSide(longSide) {
  if (!Number.isInteger(longSide) || longSide < longSides.min || longSide > longSides.max) {
    throw new RangeError(`longSide must be an integer from ${longSides.min} to ${longSides.max}, ` +
                         `not ${String(longSide)}`);
  }
}

// [[x, y, width, height], ...] as plain arrays of int32, or a clear error;
// whether they suit the picture is the face module's to say.
function boxesOf(faces) {
  if (!Array.isArray(faces)) {
    throw new TypeError(`faces must be true, false or an array of [x, y, width, height] boxes, ` +
                        `not ${String(faces)}`);
  }
  return faces.map((box, index) => {
    if (!Array.isArray(box) || box.length !== 4) {
      throw new TypeError(`faces[${index}] must be an array [x, y, width, height]`);
    }
    for (const value of box) {
      if (!Number.isInteger(value) || value < int32.min || value > int32.max) {
        throw new RangeError(`faces[${index}] must hold integers from ${int32.min} to ${int32.max}, ` +
                             `not ${String(value)}`);
      }
    }
    return [...box];
  });
}

// `load` resolves to the face module; `tooLarge(picture)` is the error of a
// picture too large for a module's memory. The module is loaded once, on
// the first call; a failed load is tried again by the next call.
export function faceAware(load, tooLarge) {
  let loading = null;
  const faceModule = () => {
    loading ??= load().catch(error => {
      loading = null;
      throw error;
    });
    return loading;
  };

  // Runs `use(at)` with the picture's pixels copied into the module's
  // memory at `at`, and `boxes` int32 quadruples after them.
  function withPicture(module, picture, boxes, use) {
    const { size } = picture;
    // The boxes start on a four-byte boundary.
    const at = module._malloc(size + 3 + 16 * boxes);
    if (at === 0) throw tooLarge(picture);
    try {
      module.bytes(at, size).set(picture.data);
      return use(at, at + size + (4 - (size % 4)) % 4);
    } finally {
      module._free(at);
    }
  }

  function int32s(module, at, count) {
    const bytes = module.bytes(at, 4 * count);
    return new Int32Array(bytes.buffer, bytes.byteOffset, count);
  }

  function check(result, picture, what) {
    if (result === StatusOutOfMemory) throw tooLarge(picture);
    if (result !== StatusOk) throw new Error(`the face module refused to ${what} (status ${result})`);
  }

  function findIn(module, picture, longSide) {
    const most = module._velumo_faces_max();
    // The boxes, then their number.
    return withPicture(module, picture, most + 1, (at, boxesAt) => {
      const foundAt = boxesAt + 16 * most;
      check(module._velumo_find_faces(at, picture.width, picture.height, picture.width * picture.channels,
                                      picture.layout, longSide, boxesAt, foundAt), picture, 'find faces');
      const found = int32s(module, foundAt, 1)[0];
      const flat = int32s(module, boxesAt, 4 * found);
      return Array.from({ length: found }, (_, i) => Array.from(flat.subarray(4 * i, 4 * i + 4)));
    });
  }

  function problemOf(module, picture, boxes) {
    const count = Math.min(boxes.length, module._velumo_faces_max() + 1);
    const at = module._malloc(16 * count + 4);
    if (at === 0) throw tooLarge(picture);
    try {
      int32s(module, at, 4 * count).set(boxes.slice(0, count).flat());
      return module.UTF8ToString(module._velumo_faces_problem(picture.width, picture.height, at, count));
    } finally {
      module._free(at);
    }
  }

  function retouchIn(module, picture, target, settings, boxes) {
    const problem = problemOf(module, picture, boxes);
    if (problem !== '') throw new RangeError(problem);
    withPicture(module, picture, boxes.length, (at, boxesAt) => {
      int32s(module, boxesAt, 4 * boxes.length).set(boxes.flat());
      check(module._velumo_retouch_faces(at, at, picture.width, picture.height,
                                         picture.width * picture.channels, picture.layout, settings.smooth,
                                         settings.method, settings.whiten, boxesAt, boxes.length),
            picture, 'retouch the faces');
      target.set(module.bytes(at, picture.size));
    });
  }

  return Object.freeze({
    // The faces of a checked picture, strongest first, in its own pixels.
    async find(picture, { longSide = longSides.still } = {}) {
      checkLongSide(longSide);
      return findIn(await faceModule(), picture, longSide);
    },

    // The face-aware retouch of a checked picture into target (bytes of
    // the picture's size, those of `image`): `faces` is true (find them
    // first) or the boxes to use.
    async retouch(picture, target, image, settings, faces) {
      const given = faces === true ? null : boxesOf(faces);
      const module = await faceModule();
      const boxes = given ?? findIn(module, picture, longSides.still);
      retouchIn(module, picture, target, settings, boxes);
      return { image, faces: boxes, noFaceFound: boxes.length === 0 };
    },
  });
}
