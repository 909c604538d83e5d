// The sample portrait for the face tests and the benchmark: an uncompressed
// 24-bit BMP with bottom-up rows, decoded to B, G, R pixels, and copies of
// it in a package format at any size (nearest pixel, so a size twice the
// original repeats each pixel twice across and down).
const orders = { bgr: [0, 1, 2], rgb: [2, 1, 0], bgra: [0, 1, 2], rgba: [2, 1, 0] };

export function decodeBmp(file) {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const offset = view.getUint32(10, true);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const bgr = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const row = offset + (height - 1 - y) * rowBytes;
    bgr.set(file.subarray(row, row + width * 3), y * width * 3);
  }
  return { bgr, width, height };
}

// {data, width, height, format}; the fourth byte 255.
export function portraitIn({ bgr, width, height }, format, size = { width, height }) {
  const channels = format.length;
  const data = new Uint8Array(size.width * size.height * channels).fill(255);
  for (let y = 0; y < size.height; ++y) {
    const fromRow = Math.floor((y * height) / size.height) * width;
    for (let x = 0; x < size.width; ++x) {
      const from = (fromRow + Math.floor((x * width) / size.width)) * 3;
      const to = (y * size.width + x) * channels;
      orders[format].forEach((source, i) => (data[to + i] = bgr[from + source]));
    }
  }
  return { data, width: size.width, height: size.height, format };
}
