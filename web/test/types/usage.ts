// The package's declarations as a TypeScript program uses them, with the
// mistakes that they must refuse marked; compiled without the DOM's types,
// as in Node.
import { createVelumo, OutOfMemoryError, type FaceBox, type FaceResult, type Picture } from 'velumo';
import { createVelumoWorker } from 'velumo/worker';

const velumo = await createVelumo({ simd: true, threads: false });
const picture: Picture = { data: new Uint8Array(12), width: 2, height: 2, format: 'rgb' };
const result: Picture = velumo.retouch(picture, { smooth: 8, whiten: 5, method: 'balance', threads: 1 });
velumo.retouch(picture, { out: result });
const boxes: FaceBox[] = await velumo.findFaces(picture, { longSide: 640 });
const faceAware: FaceResult<Picture> = await velumo.retouch(picture, { faces: true, smooth: 6 });
const replayed: boolean = (await velumo.retouch(picture, { faces: boxes })).noFaceFound;
const threads: number = velumo.maxThreads;
const name: string = velumo.module;
// @ts-expect-error: a face-aware retouch is a promise
const notAPicture: Picture = velumo.retouch(picture, { faces: true });
// @ts-expect-error: a box has four numbers
velumo.retouch(picture, { faces: [[1, 2, 3]] });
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

export { faceAware, fromWorker, milliseconds, name, notAPicture, notAPromise, replayed, threads, waiting, OutOfMemoryError };
