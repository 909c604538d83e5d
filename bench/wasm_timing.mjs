// What the node benchmarks of the modules share: one module call timed on a
// picture already in the module's memory, and the machine's line.
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';

// A function that times `calls` calls of `module` on `bytes` and gives the
// best, in nanoseconds per pixel (the call alone), at the default levels.
export function callTimer(constants) {
  const { LevelDefaultSmooth, LevelDefaultWhiten, StatusOk, WhitenDefault } = constants;
  return function timeModuleCall(module, size, layout, bytes, threads, calls) {
    const source = module._malloc(bytes.length);
    const destination = module._malloc(bytes.length);
    if (source === 0 || destination === 0) throw new Error('the picture does not fit the module');
    module.bytes(source, bytes.length).set(bytes);
    const stride = bytes.length / size.height;
    let best = Infinity;
    for (let i = 0; i < calls; ++i) {
      const start = process.hrtime.bigint();
      const status = module._velumo_retouch(source, destination, size.width, size.height, stride,
                                            layout.code, LevelDefaultSmooth, WhitenDefault,
                                            LevelDefaultWhiten, threads);
      const took = Number(process.hrtime.bigint() - start);
      if (status !== StatusOk) throw new Error(`status ${status}`);
      best = Math.min(best, took);
    }
    module._free(source);
    module._free(destination);
    return best / (size.width * size.height);
  };
}

// The processor as /proc/cpuinfo names it, the CPUs and node's version.
export function machineLine() {
  const modelLine = readFileSync('/proc/cpuinfo', 'utf8').split('\n').find(l => l.startsWith('model name'));
  const model = modelLine ? modelLine.split(':')[1].trim() : cpus()[0].model;
  return `${model}, ${cpus().length} CPUs, node ${process.version}`;
}
