// Where a face-aware result must be the input's bytes and where the default
// retouch's, for a box [x, y, width, height]; nothing here needs node.

// Pixels where the region weight must be 0 (outside the box widened by
// half its width to each side, from half its height above to one and a
// half below) and where it must be 255 (inside its middle half).
export const outsideBounds = ([x, y, w, h], px, py) =>
  2 * px + 1 < 2 * x - w || 2 * px + 1 > 2 * (x + w) + w || 2 * py + 1 < 2 * y - h || 2 * py + 1 > 2 * (y + h) + 3 * h;
export const inMiddleHalf = ([x, y, w, h], px, py) =>
  4 * px >= 4 * x + w && 4 * px + 4 <= 4 * x + 3 * w && 4 * py >= 4 * y + h && 4 * py + 4 <= 4 * y + 3 * h;

// The bytes of the pixels where `inside(x, y)` holds; four bytes a pixel
// unless the picture's format says otherwise.
export function pixelsWhere(image, inside) {
  const channels = image.format?.length ?? 4;
  const kept = [];
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      if (inside(x, y)) kept.push(...image.data.subarray((y * image.width + x) * channels, (y * image.width + x + 1) * channels));
    }
  }
  return Uint8Array.from(kept);
}
