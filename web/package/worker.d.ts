import type { ModuleChoice, Picture, RetouchOptions } from './index.js';

export interface VelumoWorker {
  /** Retouches a picture in the worker: resolves to a new one of the same kind, or to `out`. */
  retouch<Image extends Picture>(image: Image, options?: RetouchOptions<Image>): Promise<Image>;
  /** Ends the worker, its module and its memory. */
  dispose(): void;
  readonly module: string;
  readonly maxThreads: number;
  /** The time of the last call inside the worker, in milliseconds. */
  readonly lastCallMilliseconds: number;
}

export function createVelumoWorker(choice?: ModuleChoice): Promise<VelumoWorker>;
