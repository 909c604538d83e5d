// The web rows of the speed table, in one run on this machine: the node and
// native rows of bench/wasm_speed.mjs first, then, in headless chromium on
// a cross-origin isolated page, in nanoseconds per pixel at 1080p and
// 24 MP: each module on one thread and (threaded) on eight, in a Worker as
// the demo runs them; the package's retouch(); OpenCV.js's bilateralFilter
// (d 9, both sigmas 75) and wasm-vips' gaussblur (sigma 2). Last, in
// Tessivane for the web at 12 MP, the time from a slider move to the new
// picture on screen against the call inside the page's worker.
// Usage: node bench/web_speed.mjs [BUILD_DIR]   (default build/wasm, built
// by cmake --workflow --preset wasm); the peers and the browser driver are
// installed with npm ci into BUILD_DIR/bench-web.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, serveFolder } from '../web/test/browser.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const build = resolve(process.argv[2] ?? 'build/wasm');

const sizes = [
  { name: '1080p', width: 1920, height: 1080, repeats: 5 },
  { name: '24 MP', width: 6000, height: 4000, repeats: 2 },
];

function installTools() {
  const tools = join(build, 'bench-web');
  mkdirSync(tools, { recursive: true });
  for (const file of ['package.json', 'package-lock.json']) copyFileSync(join(here, 'web', file), join(tools, file));
  execFileSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: tools, stdio: ['ignore', 'ignore', 'inherit'] });
  return tools;
}

// The bench page beside the package and the peers, as one served folder.
function benchFolder(tools) {
  const root = mkdtempSync(join(tmpdir(), 'velumo-web-speed-'));
  const links = {
    'speed.html': join(here, 'web', 'speed.html'),
    'speed.mjs': join(here, 'web', 'speed.mjs'),
    'speed-worker.mjs': join(here, 'web', 'speed-worker.mjs'),
    'timing.mjs': join(here, 'web', 'timing.mjs'),
    'pictures.mjs': join(here, '..', 'web', 'test', 'pictures.mjs'),
    // pictures.mjs reaches the modules' picture maker as ../wasm/.
    wasm: join(here, '..', 'web', 'wasm'),
    velumo: join(build, 'web', 'velumo'),
    'opencv.js': join(tools, 'node_modules', '@techstark', 'opencv-js', 'dist', 'opencv.js'),
    vips: join(tools, 'node_modules', 'wasm-vips', 'lib'),
  };
  for (const [name, target] of Object.entries(links)) symlinkSync(target, join(root, name));
  return root;
}

// The machine line comes from bench/wasm_speed.mjs, or here without it.
function machine() {
  const model = readFileSync('/proc/cpuinfo', 'utf8').split('\n').find(line => line.startsWith('model name'));
  return `${model ? model.split(':')[1].trim() : cpus()[0].model}, ${cpus().length} CPUs`;
}

function browserVersion() {
  return execFileSync(process.env.CHROMIUM || 'chromium', ['--version'],
                      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

function browserRows() {
  const rows = [];
  for (const simd of [true, false]) {
    for (const threads of [false, true]) {
      const name = `velumo-${simd ? 'simd' : 'portable'}${threads ? '-threads' : ''}`;
      for (const count of threads ? [1, 8] : [1]) {
        rows.push({ label: `${name}, ${count} thread${count > 1 ? 's' : ''}`, what: 'velumo', simd, threads, count });
      }
    }
  }
  rows.push({ label: 'package retouch(), threaded SIMD module, 8 threads', what: 'velumoPackage', count: 8 });
  rows.push({ label: 'OpenCV.js bilateralFilter, 1 thread', what: 'opencv', slow: true });
  for (const count of [1, 8]) rows.push({ label: `wasm-vips gaussblur, ${count} thread${count > 1 ? 's' : ''}`, what: 'vips', count });
  return rows;
}

async function browserTable(browser, root) {
  const served = await serveFolder(root);
  const page = await browser.newPage();
  await page.goto(`${served.url}speed.html`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  console.log(`\n| chromium, ns per pixel | ${sizes.map(size => size.name).join(' | ')} |`);
  console.log(`|---|${sizes.map(() => '---:').join('|')}|`);
  const results = new Map();
  for (const { label, slow, ...row } of browserRows()) {
    const cells = [];
    for (const { width, height, repeats } of sizes) {
      cells.push(await page.evaluate(call => window.bench(call),
                                     { ...row, width, height, repeats: slow && width > 2000 ? 1 : repeats }));
    }
    results.set(label, cells);
    console.log(`| ${label} | ${cells.map(value => value.toFixed(2)).join(' | ')} |`);
  }
  const ratio = (a, b) => sizes.map((_, i) => (results.get(a)[i] / results.get(b)[i]).toFixed(1)).join(' | ');
  console.log(`| OpenCV.js bilateral / velumo-simd, 1 thread | ${ratio('OpenCV.js bilateralFilter, 1 thread', 'velumo-simd, 1 thread')} |`);
  console.log(`| velumo-simd-threads, 1 thread / 8 threads | ${ratio('velumo-simd-threads, 1 thread', 'velumo-simd-threads, 8 threads')} |`);
  await page.close();
  served.server.close();
}

// A 12 MP picture dropped on the page, then slider moves: each move's time
// to the frame that shows its result, against the call in the worker.
async function sliderToScreen(browser) {
  const served = await serveFolder(join(build, 'web', 'site'));
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const settled = () => page.waitForFunction(() => document.body.dataset.state === 'done', null, { timeout: 300000 });
  await page.goto(served.url);
  await settled();
  await page.evaluate(async () => {
    const width = 4000, height = 3000;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    const gradient = context.createLinearGradient(0, 0, width, height);
    gradient.addColorStop(0, '#d9a07a');
    gradient.addColorStop(1, '#6b4a3a');
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'twelve.png', { type: 'image/png' }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await settled();
  const rounds = [];
  await page.focus('#smooth');
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press(i % 2 ? 'ArrowRight' : 'ArrowLeft');
    await settled();
    rounds.push(await page.evaluate(() => ({ screen: Number(document.body.dataset.screenMs), call: Number(document.body.dataset.callMs) })));
  }
  const threads = await page.textContent('#module');
  const median = values => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const screen = median(rounds.map(round => round.screen));
  const call = median(rounds.map(round => round.call));
  console.log(`\nTessivane for the web, 12 MP, ${threads}: slider move to the picture on screen ${screen.toFixed(0)} ms, ` +
              `the call in the worker ${call.toFixed(0)} ms, ratio ${(screen / call).toFixed(2)} (medians of ${rounds.length} moves)`);
  await page.close();
  served.server.close();
}

const nodeRows = join(here, 'wasm_speed.mjs');
if (existsSync(nodeRows)) execFileSync(process.execPath, [nodeRows, build], { stdio: 'inherit' });
else console.log(`Machine: ${machine()}`);
console.log(`Browser: ${browserVersion()}, headless`);
const tools = installTools();
process.env.VELUMO_WEB_TOOLS = tools;
const root = benchFolder(tools);
const browser = await launch();
try {
  await browserTable(browser, root);
  await sliderToScreen(browser);
} finally {
  await browser.close();
  rmSync(root, { recursive: true, force: true });
}
