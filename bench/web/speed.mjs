// The page side of bench/web_speed.mjs: times, in nanoseconds per pixel
// (the best of several calls after one that is not counted), each module's
// own call and the package's, OpenCV.js's bilateralFilter and wasm-vips'
// gaussblur on the same seeded R,G,B,A picture. The driver calls
// window.bench.
import { createVelumo } from './velumo/index.mjs';
import { picture } from './pictures.mjs';
import Vips from './vips/vips-es6.js';

async function best(repeats, call) {
  await call();
  let fastest = Infinity;
  for (let i = 0; i < repeats; ++i) {
    const start = performance.now();
    await call();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
}

const pictures = new Map();
function rgba(width, height) {
  const key = `${width}x${height}`;
  if (!pictures.has(key)) pictures.set(key, picture({ width, height, format: 'rgba', seed: 7, opaque: true }));
  return pictures.get(key);
}

// A module's own call, as bench/wasm_speed.mjs times it under node: the
// pixels already in its memory.
async function velumo({ width, height, repeats, simd, threads, count }) {
  const name = `velumo-${simd ? 'simd' : 'portable'}${threads ? '-threads' : ''}`;
  const loader = new URL(`./velumo/modules/${name}.mjs`, location.href).href;
  const { default: create } = await import(loader);
  const module = await create({ mainScriptUrlOrBlob: loader, locateFile: file => new URL(`./velumo/modules/${file}`, location.href).href });
  const data = rgba(width, height);
  const source = module._malloc(data.length);
  const destination = module._malloc(data.length);
  try {
    module.bytes(source, data.length).set(data);
    return await best(repeats, () => {
      const status = module._velumo_retouch(source, destination, width, height, width * 4, 3, 8, 0, 5, count);
      if (status !== 0) throw new Error(`status ${status}`);
    });
  } finally {
    module._free(source);
    module._free(destination);
    module.terminateWorkers();
  }
}

// The package's retouch(), which copies the picture in and the result out.
async function velumoPackage({ width, height, repeats, count }) {
  const instance = await createVelumo();
  try {
    const image = { data: rgba(width, height), width, height, format: 'rgba' };
    const out = { ...image, data: new Uint8Array(image.data.length) };
    return await best(repeats, () => instance.retouch(image, { threads: count, out }));
  } finally {
    instance.dispose();
  }
}

// OpenCV's bilateral filter takes 1 or 3 channels: the picture is made
// R,G,B once, outside the time.
async function opencv({ width, height, repeats }) {
  const cv = globalThis.cv;
  if (!cv.Mat) await new Promise(resolve => { cv.onRuntimeInitialized = resolve; });
  const source = cv.matFromImageData({ data: rgba(width, height), width, height });
  const rgb = new cv.Mat();
  const result = new cv.Mat();
  try {
    cv.cvtColor(source, rgb, cv.COLOR_RGBA2RGB);
    return await best(repeats, () => cv.bilateralFilter(rgb, result, 9, 75, 75, cv.BORDER_DEFAULT));
  } finally {
    source.delete();
    rgb.delete();
    result.delete();
  }
}

let vipsModule = null;
async function vips({ width, height, repeats, count }) {
  vipsModule ??= await Vips({ dynamicLibraries: [] });
  vipsModule.concurrency(count);
  const data = rgba(width, height);
  return best(repeats, () => {
    const image = vipsModule.Image.newFromMemory(data, width, height, 4, vipsModule.BandFormat.uchar);
    const blurred = image.gaussblur(2);
    blurred.writeToMemory();
    blurred.delete();
    image.delete();
  });
}

const peers = { velumo, velumoPackage, opencv, vips };

window.bench = async ({ what, ...row }) => {
  const milliseconds = await peers[what](row);
  return (milliseconds * 1e6) / (row.width * row.height);
};
document.body.dataset.state = 'ready';
