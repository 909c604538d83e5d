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

/** A face's box in the picture's own pixels: [x, y, width, height]. */
export type FaceBox = [number, number, number, number];

export interface FaceOptions<Image> extends RetouchOptions<Image> {
  /**
   * true: find the faces first; or the boxes to use (as findFaces or an
   * earlier result gave them), which give the same bytes again. The default
   * retouch is kept inside each face and neck, the input's bytes elsewhere.
   * The face-aware retouch runs on one thread.
   */
  faces: true | FaceBox[];
}

export interface FaceResult<Image> {
  /** The face-aware result: a new picture of the input's kind, or `out`. */
  image: Image;
  /** The boxes used, strongest first when found. */
  faces: FaceBox[];
  /** No face was found (or none given): `image` holds the input's pixels unchanged. */
  noFaceFound: boolean;
}

export interface FindFacesOptions {
  /** Long side of the grey copy searched, an integer from 80 to 32768; 960 by default. */
  longSide?: number;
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
  retouch<Image extends Picture>(image: Image, options?: RetouchOptions<Image> & { faces?: false }): Image;
  /**
   * The face-aware retouch. The face module (about 270 kB gzip) is fetched on
   * the first call that asks for faces. Rejects with TypeError or RangeError,
   * in words, for boxes that are not [x, y, width, height] integers, have no
   * area, are larger than 32768 pixels, lie outside the picture or number
   * more than 256; overlapping boxes and boxes partly outside are taken.
   */
  retouch<Image extends Picture>(image: Image, options: FaceOptions<Image>): Promise<FaceResult<Image>>;
  /**
   * Frontal faces of a picture, strongest first, as [x, y, width, height] in its
   * own pixels; [] when there is none. Fetches the face module on the first call.
   */
  findFaces(image: Picture, options?: FindFacesOptions): Promise<FaceBox[]>;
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
