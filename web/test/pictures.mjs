// Seeded pictures that every run, the native program and a page see alike,
// and the first byte where two pictures differ; nothing here needs node.
export const channelsOf = format => (format.length === 4 ? 4 : 3);

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A skin-coloured disc on a gradient, with noise and hard stripes, so that
// smoothing, the skin mask and whitening all change bytes; the fourth byte
// is random unless `opaque`.
export function picture({ width, height, format, seed = 1, opaque = false }) {
  const channels = channelsOf(format);
  const redFirst = format.startsWith('r');
  const next = random(seed);
  const data = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const u = (x + 0.5) / width - 0.5;
      const v = (y + 0.5) / height - 0.5;
      const skin = u * u + v * v < 0.09;
      const stripe = x % 37 < 2;
      const bgr = skin ? [120, 150, 205] : [60 + 150 * (u + 0.5), 200 - 120 * (v + 0.5), 90];
      const at = (y * width + x) * channels;
      for (let k = 0; k < 3; ++k) {
        const value = stripe ? 255 * ((y >> 2) & 1) : bgr[k] + 24 * (next() - 0.5);
        data[at + (redFirst ? 2 - k : k)] = Math.max(0, Math.min(255, Math.round(value)));
      }
      if (channels === 4) data[at + 3] = opaque ? 255 : Math.floor(next() * 256);
    }
  }
  return data;
}

export function firstDifference(expected, actual) {
  if (expected.length !== actual.length) return `lengths ${expected.length} and ${actual.length}`;
  for (let i = 0; i < expected.length; ++i) {
    if (expected[i] !== actual[i]) return `byte ${i}: expected ${expected[i]}, got ${actual[i]}`;
  }
  return null;
}
