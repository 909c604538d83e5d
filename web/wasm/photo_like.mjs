// Seeded photo-like pictures in any pixel layout, the same on every run:
// a face-like skin-coloured disc on a gradient, with noise, hard edges and
// random fourth bytes, and `padding` random bytes past each row's pixels.
// Layouts go by the names of the core's PixelLayout (Bgr, Rgb, Bgrx,
// Rgbx, in any case), which say their byte order; nothing here needs node,
// so pages load it too.

// Bytes per pixel of a layout, and whether red comes first.
export const channelsOf = layout => layout.length;
const redFirstIn = layout => /^r/i.test(layout);

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function photoLike({ width, height, padding = 0 }, layout, seed) {
  const channels = channelsOf(layout);
  const stride = width * channels + padding;
  const next = random(seed);
  const bytes = new Uint8Array(stride * height);
  const redFirst = redFirstIn(layout);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const u = (x + 0.5) / width - 0.5;
      const v = (y + 0.5) / height - 0.5;
      const skin = u * u + v * v < 0.09;
      const edge = x % 37 < 2;
      const bgr = skin ? [120, 150, 205] : [60 + 150 * (u + 0.5), 200 - 120 * (v + 0.5), 90];
      const at = y * stride + x * channels;
      for (let k = 0; k < 3; ++k) {
        const value = edge ? 255 * ((y >> 2) & 1) : bgr[k] + 24 * (next() - 0.5);
        bytes[at + (redFirst ? 2 - k : k)] = Math.max(0, Math.min(255, Math.round(value)));
      }
      if (channels === 4) bytes[at + 3] = Math.floor(next() * 256);
    }
    for (let i = width * channels; i < stride; ++i) bytes[y * stride + i] = Math.floor(next() * 256);
  }
  return { bytes, stride };
}
