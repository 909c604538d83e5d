// What the speed page times in more than one place: the best of several
// calls, the seeded picture, and a module's own call on pixels already in
// its memory (as bench/wasm_speed.mjs times it under node).
import { picture } from './pictures.mjs';

export async function best(repeats, call) {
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
export function rgba(width, height) {
  const key = `${width}x${height}`;
  if (!pictures.has(key)) pictures.set(key, picture({ width, height, format: 'rgba', seed: 7, opaque: true }));
  return pictures.get(key);
}

export async function moduleCall({ width, height, repeats, simd, threads, count }) {
  const name = `velumo-${simd ? 'simd' : 'portable'}${threads ? '-threads' : ''}`;
  const loader = new URL(`./velumo/modules/${name}.mjs`, import.meta.url).href;
  const { default: create } = await import(loader);
  const module = await create({ mainScriptUrlOrBlob: loader, locateFile: file => new URL(`./velumo/modules/${file}`, import.meta.url).href });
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
