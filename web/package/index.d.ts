/** Byte orders of a picture's pixels; the fourth byte of rgba and bgra passes through unchanged. */
export type PixelFormat = 'rgba' | 'bgra' | 'rgb' | 'bgr';

/** Tightly packed rows of `width` pixels: `data.length` is width × height × 3 or 4. An ImageData is one (rgba). */
export interface Picture {
  data: Uint8Array | Uint8ClampedArray;
  width: number;
  height: number;
  /** Defaults to 'rgba'. */
  format?: PixelFormat;
}

export interface RetouchOptions<Image> {
  /** Smoothing level, an integer from 1 to 10; 8 by default. */
  smooth?: number;
  /** Whitening level, an integer from 1 to 10; 5 by default. */
  whiten?: number;
  /** Whitening through a logarithmic curve or a colour balance; 'log' by default. */
  method?: 'log' | 'balance';
  /** Threads of the call, at most the module's `maxThreads`; 0 or undefined for all. */
  threads?: number;
  /** Where to write the result (the picture itself too): same width, height and format. */
  out?: Image;
}

export interface ModuleChoice {
  /** The SIMD module; by default where WebAssembly.validate accepts SIMD. */
  simd?: boolean;
  /** A module with threads; by default in Node and in cross-origin isolated pages. */
  threads?: boolean;
}

export interface Velumo {
  /**
   * Retouches a picture: a new one of the same kind, or `out`. Throws RangeError for levels outside 1–10,
   * TypeError for an option it does not know.
   */
  retouch<Image extends Picture>(image: Image, options?: RetouchOptions<Image>): Image;
  /** Ends the module's workers and lets its memory go with the next collection; the object is unusable afterwards. */
  dispose(): void;
  /** The module loaded: velumo-simd, velumo-portable, velumo-simd-threads or velumo-portable-threads. */
  readonly module: string;
  /** The most threads a call can use. */
  readonly maxThreads: number;
}

/** Thrown when a picture needs more memory than a WebAssembly module can have. */
export class OutOfMemoryError extends Error {}

/** Rejects with a TypeError for a choice that is not an object. */
export function createVelumo(choice?: ModuleChoice): Promise<Velumo>;
export function simdSupported(): boolean;
export function threadsSupported(): boolean;
export function moduleName(choice?: ModuleChoice): string;
