// The seeded photo-like pictures of the module tests, named by the
// package's formats, and the first byte where two pictures differ; nothing
// here needs node, so pages load it too.
import { photoLike } from '../wasm/photo_like.mjs';

// The package's formats by the core's layout names.
export const layoutNames = Object.freeze({ bgr: 'Bgr', rgb: 'Rgb', bgra: 'Bgrx', rgba: 'Rgbx' });

export const channelsOf = format => (format.length === 4 ? 4 : 3);

// A tightly packed picture; its fourth bytes random, or 255 if `opaque`.
export function picture({ width, height, format, seed = 1, opaque = false }) {
  const { bytes } = photoLike({ width, height }, layoutNames[format], seed);
  if (opaque) for (let i = 3; i < bytes.length; i += 4) bytes[i] = 255;
  return bytes;
}

export function firstDifference(expected, actual) {
  if (expected.length !== actual.length) return `lengths ${expected.length} and ${actual.length}`;
  for (let i = 0; i < expected.length; ++i) {
    if (expected[i] !== actual[i]) return `byte ${i}: expected ${expected[i]}, got ${actual[i]}`;
  }
  return null;
}
