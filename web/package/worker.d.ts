import type { FaceBox, FaceOptions, FaceResult, FindFacesOptions, ModuleChoice, Picture, RetouchOptions } from './index.js';

/** A picture held by the worker, named in calls instead of sent again. */
export interface KeptPicture {
  readonly kept: number;
  readonly width: number;
  readonly height: number;
}

export interface VelumoWorker {
  /** Retouches a picture in the worker: resolves to a new one of the same kind, or to `out`. */
  retouch<Image extends Picture>(image: Image | KeptPicture, options?: RetouchOptions<Image> & { faces?: false }): Promise<Image>;
  /** The face-aware retouch in the worker, as the package's own. */
  retouch<Image extends Picture>(image: Image | KeptPicture, options: FaceOptions<Image>): Promise<FaceResult<Image>>;
  /** The picture's faces, found in the worker. */
  findFaces(image: Picture | KeptPicture, options?: FindFacesOptions): Promise<FaceBox[]>;
  /** Copies a picture to the worker once (or moves it there, with `transfer`), for many calls. */
  keep(image: Picture, options?: { transfer?: boolean }): Promise<KeptPicture>;
  /** Lets the worker drop a kept picture. */
  release(kept: KeptPicture): Promise<void>;
  /** Ends the worker, its module and its memory; calls still waiting, and any later, reject. */
  dispose(): void;
  /** Calls sent to the worker and not answered yet. */
  readonly waiting: number;
  readonly module: string;
  readonly maxThreads: number;
  /** The time of the last call inside the worker, in milliseconds. */
  readonly lastCallMilliseconds: number;
}

/** Rejects with a TypeError for a choice that is not an object; a load that fails ends its Worker. */
export function createVelumoWorker(choice?: ModuleChoice): Promise<VelumoWorker>;
