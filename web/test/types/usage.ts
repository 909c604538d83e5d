// The package's declarations as a TypeScript program uses them, with the
// mistakes that they must refuse marked; compiled without the DOM's types,
// as in Node.
import { createVelumo, OutOfMemoryError, type Picture } from 'velumo';
import { createVelumoWorker } from 'velumo/worker';

const velumo = await createVelumo({ simd: true, threads: false });
const picture: Picture = { data: new Uint8Array(12), width: 2, height: 2, format: 'rgb' };
const result: Picture = velumo.retouch(picture, { smooth: 8, whiten: 5, method: 'balance', threads: 1 });
velumo.retouch(picture, { out: result });
const threads: number = velumo.maxThreads;
const name: string = velumo.module;
velumo.dispose();

// @ts-expect-error: no such method
velumo.retouch(picture, { method: 'sepia' });
// @ts-expect-error: no such format
velumo.retouch({ data: new Uint8Array(12), width: 2, height: 2, format: 'argb' });
// @ts-expect-error: pixels are bytes
velumo.retouch({ data: new Float32Array(12), width: 2, height: 2 });
// @ts-expect-error: levels are numbers
velumo.retouch(picture, { smooth: '8' });
// @ts-expect-error: no such option
velumo.retouch(picture, { smoothing: 3 });

const worker = await createVelumoWorker();
const kept = await worker.keep(picture);
const fromWorker: Promise<Picture> = worker.retouch(kept, { smooth: 3 });
await worker.release(kept);
const milliseconds: number = worker.lastCallMilliseconds;
const waiting: number = worker.waiting;
// @ts-expect-error: a call in the worker is a promise
const notAPromise: Picture = worker.retouch(picture);

export { fromWorker, milliseconds, name, notAPromise, threads, waiting, OutOfMemoryError };
