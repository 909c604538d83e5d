// What the web tests compare with: the library built natively for this
// machine (VELUMO_RETOUCH_RAW, a program that retouches raw pixels).
import { execFileSync } from 'node:child_process';

import { channelsOf } from './pictures.mjs';

export { firstDifference, picture } from './pictures.mjs';

const layouts = { bgr: 0, rgb: 1, bgra: 2, rgba: 3 };
const methods = { log: 0, balance: 1 };

// The native library's bytes for `data`, a tightly packed picture.
export function nativeRetouch(data, { width, height, format, smooth = 8, whiten = 5, method = 'log' }) {
  const program = process.env.VELUMO_RETOUCH_RAW;
  if (!program) throw new Error('VELUMO_RETOUCH_RAW names no native program');
  const stride = width * channelsOf(format);
  const args = [width, height, stride, layouts[format], smooth, methods[method], whiten, 1];
  return new Uint8Array(execFileSync(program, args.map(String), { input: data, maxBuffer: data.length + 1 }));
}
