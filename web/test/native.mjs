// What the web tests compare with: the library built natively for this
// machine (VELUMO_RETOUCH_RAW, a program that retouches raw pixels), called
// with the numbers of the constants that the build generated from the C
// headers (the package's constants.mjs, VELUMO_PACKAGE).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { channelsOf, layoutNames } from './pictures.mjs';

export { firstDifference, picture } from './pictures.mjs';

export const constants = await import(pathToFileURL(join(process.env.VELUMO_PACKAGE, 'constants.mjs')).href);
const { LevelDefaultSmooth, LevelDefaultWhiten, PixelLayout, WhitenColourBalance, WhitenLogCurve } = constants;
const methods = { log: WhitenLogCurve, balance: WhitenColourBalance };

// The native library's bytes for `data`, a tightly packed picture.
export function nativeRetouch(data, { width, height, format, smooth = LevelDefaultSmooth,
                                      whiten = LevelDefaultWhiten, method = 'log' }) {
  const program = process.env.VELUMO_RETOUCH_RAW;
  if (!program) throw new Error('VELUMO_RETOUCH_RAW names no native program');
  const stride = width * channelsOf(format);
  const args = [width, height, stride, PixelLayout[layoutNames[format]], smooth, methods[method], whiten, 1];
  return new Uint8Array(execFileSync(program, args.map(String), { input: data, maxBuffer: data.length + 1 }));
}
