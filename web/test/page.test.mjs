// Tessivane for the web in headless chromium, served cross-origin isolated:
// a picture opened through the file input, both sliders moved and the
// method switched give result-canvas bytes equal to the native library's on
// the pixels that the page itself decoded; alpha passes through; a file
// that is not a picture leaves the last one shown; of two files picked
// quickly the newest is shown; a picture too large for the memory gives the
// memory back; the result saves as PNG.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test, before, after } from 'node:test';
import { crc32, deflateSync } from 'node:zlib';

import { canvasBytes, launch, newPage, pngFile, serveFolder } from './browser.mjs';
import { inMiddleHalf, outsideBounds, pixelsWhere } from './face_bounds.mjs';
import { constants, firstDifference, nativeRetouch, picture } from './native.mjs';

const site = process.env.VELUMO_SITE;
const screenshots = process.env.VELUMO_SCREENSHOTS;

let browser;
let served;
before(async () => {
  browser = await launch();
  served = await serveFolder(site);
});
after(async () => {
  await browser?.close();
  served?.server.close();
});

async function openPage(options = {}) {
  const page = await newPage(browser, { viewport: { width: 1280, height: 800 }, ...options });
  // Every file that the page and its worker ask for.
  page.requested = [];
  page.on('request', request => page.requested.push(request.url()));
  await page.goto(served.url);
  await settled(page);
  return page;
}

// Waits until the page has drawn the newest settings' result, or failed.
async function settled(page) {
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null,
                             { timeout: 120000 });
  return page.evaluate(() => document.body.dataset.state);
}

async function controls(page) {
  return page.evaluate(() => ({
    smooth: Number(document.querySelector('#smooth').value),
    whiten: Number(document.querySelector('#whiten').value),
    method: document.querySelector('input[name=method]:checked').value,
  }));
}

// The result canvas against the native library on the original canvas.
async function assertNativeResult(page, what) {
  const original = await canvasBytes(page, '#original');
  const result = await canvasBytes(page, '#result');
  assert.deepEqual([result.width, result.height], [original.width, original.height], what);
  const expected = nativeRetouch(original.data, { ...original, format: 'rgba', ...(await controls(page)) });
  assert.equal(firstDifference(expected, result.data), null, what);
  return original;
}

// A JPEG with an Exif segment that gives its orientation (1 to 8), put
// right after the start-of-image marker.
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const length = Buffer.alloc(2);
  length.writeUInt16BE(body.length + 2);
  return Buffer.concat([jpeg.subarray(0, 2), Buffer.from([0xff, 0xe1]), length, body, jpeg.subarray(2)]);
}

// A black 1-bit grey PNG of any size, a few kilobytes even when its
// pixels take gigabytes.
function blackPng(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 1;
  const rows = Buffer.alloc((1 + Math.ceil(width / 8)) * height);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// The resident bytes of every process of the browser (the children of
// this test's process, and theirs) after a collection in the page.
async function collectedResidentBytes(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  await session.detach();
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // a process that ended meanwhile
    }
  }
  const ours = pid => {
    for (let at = pid; at > 1; at = parents.get(at) ?? 0) if (at === process.pid) return true;
    return false;
  };
  let total = 0;
  for (const pid of parents.keys()) {
    if (pid === process.pid || !ours(pid)) continue;
    try {
      total += Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
    } catch {
      // a process that ended meanwhile
    }
  }
  return total;
}

describe('the served page', () => {
  let page;
  before(async () => {
    page = await openPage();
  });
  after(() => page.close());

  test('starts with the sample processed at the default levels and the log curve, in a threaded module', async () => {
    assert.equal(await settled(page), 'done');
    assert.deepEqual(await controls(page),
                     { smooth: constants.LevelDefaultSmooth, whiten: constants.LevelDefaultWhiten, method: 'log' });
    const original = await assertNativeResult(page, 'the sample');
    assert.ok(original.width > 100 && original.height > 100, 'the sample at its full size');
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    assert.match(await page.evaluate(() => document.body.dataset.module), /-threads$/);
    assert.match(await page.textContent('#time'), /^Processing time \d+(\.\d)? ms$/);
  });

  test('every control is reached with the Tab key, in reading order', async () => {
    await page.evaluate(() => document.activeElement?.blur());
    const reached = [];
    for (let i = 0; i < 9; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const element = document.activeElement;
        return element.id || element.value || element.parentElement.querySelector('canvas')?.id;
      }));
    }
    assert.deepEqual(reached, ['file', 'save', 'fit', 'smooth', 'whiten', 'log', 'faces', 'original', 'result']);
  });

  test('"Faces only" keeps the retouch to the face, and says when a picture has none', async () => {
    const faceModule = () => page.requested.filter(url => url.endsWith('/velumo-faces.wasm'));
    assert.deepEqual(faceModule(), [], 'no face module before faces are asked for');
    await page.check('#faces');
    assert.equal(await settled(page), 'done');
    assert.equal(faceModule().length, 1, 'the face module, fetched once');
    assert.match(await page.textContent('#message'), /^Retouched 1 face\.$/);
    const [box] = JSON.parse(await page.evaluate(() => document.body.dataset.faces));
    const original = await canvasBytes(page, '#original');
    const result = await canvasBytes(page, '#result');
    const plain = { ...original, data: nativeRetouch(original.data, { ...original, format: 'rgba', ...(await controls(page)) }) };
    const outside = (x, y) => outsideBounds(box, x, y);
    const middle = (x, y) => inMiddleHalf(box, x, y);
    assert.equal(firstDifference(pixelsWhere(original, outside), pixelsWhere(result, outside)), null, 'outside the face');
    assert.equal(firstDifference(pixelsWhere(plain, middle), pixelsWhere(result, middle)), null, 'in the face');

    const image = { data: picture({ width: 160, height: 120, format: 'rgba', seed: 3, opaque: true }), width: 160, height: 120 };
    await page.setInputFiles('input[type=file]', await pngFile(page, 'wall.png', image));
    assert.equal(await settled(page), 'done');
    assert.match(await page.textContent('#message'), /^No face found: the picture is as it was\.$/);
    assert.equal(firstDifference(image.data, (await canvasBytes(page, '#result')).data), null);

    await page.uncheck('#faces');
    assert.equal(await settled(page), 'done');
    assert.equal(await page.textContent('#message'), '');
    await assertNativeResult(page, 'the whole picture again');
  });

  test('a picture opened through the file input, with both sliders and the method changed', async () => {
    const image = { data: picture({ width: 333, height: 251, format: 'rgba', seed: 7, opaque: true }), width: 333, height: 251 };
    await page.setInputFiles('input[type=file]', await pngFile(page, 'portrait.png', image));
    assert.equal(await settled(page), 'done');
    const opened = await assertNativeResult(page, 'opened at the starting settings');
    assert.equal(firstDifference(image.data, opened.data), null, 'the page decoded the PNG exactly');

    await page.focus('#smooth');
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowLeft');
    await page.focus('#whiten');
    await page.keyboard.press('End');
    await page.check('input[name=method][value=balance]');
    assert.equal(await settled(page), 'done');
    assert.deepEqual(await controls(page),
                     { smooth: constants.LevelDefaultSmooth - 3, whiten: constants.LevelMax, method: 'balance' });
    await assertNativeResult(page, 'after the moves');
  });

  test('moves faster than the results end on the newest settings', async () => {
    await page.focus('#whiten');
    for (const key of ['Home', 'ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowRight', 'ArrowRight']) {
      await page.keyboard.press(key);
    }
    assert.equal(await settled(page), 'done');
    assert.equal((await controls(page)).whiten, constants.LevelMin + 3);
    await assertNativeResult(page, 'after a burst of moves');
  });

  test('saves the result as <name>-retouched.png', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(download.suggestedFilename(), 'portrait-retouched.png');
    const saved = readFileSync(await download.path());
    assert.deepEqual([...saved.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'a PNG');
    // The saved pixels against the result canvas's, compared in the page.
    const difference = await page.evaluate(async base64 => {
      const blob = new Blob([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none' });
      const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const saved = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const canvas = document.querySelector('#result');
      const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      if (saved.length !== shown.length) return `sizes ${bitmap.width}x${bitmap.height} and ${canvas.width}x${canvas.height}`;
      const at = shown.findIndex((value, i) => value !== saved[i]);
      return at < 0 ? null : `byte ${at}: ${shown[at]} shown, ${saved[at]} saved`;
    }, saved.toString('base64'));
    assert.equal(difference, null);
  });

  test('keeps alpha as it was', async () => {
    const width = 120, height = 90;
    const data = picture({ width, height, format: 'rgba', seed: 3, opaque: true });
    for (let i = 0; i < width * height; ++i) data[4 * i + 3] = 40 + ((i * 7) % 216);
    await page.setInputFiles('input[type=file]', await pngFile(page, 'glass.png', { data, width, height }));
    assert.equal(await settled(page), 'done');
    const original = await canvasBytes(page, '#original');
    const result = await canvasBytes(page, '#result');
    const alpha = bytes => bytes.filter((_, i) => i % 4 === 3);
    assert.equal(firstDifference(alpha(original.data), alpha(result.data)), null);
    assert.ok(alpha(original.data).some(a => a < 255), 'the picture kept its transparency');
  });

  test('1:1 views pan together, by dragging either and by the arrow keys', async () => {
    const image = { data: picture({ width: 1500, height: 1100, format: 'rgba', seed: 5, opaque: true }), width: 1500, height: 1100 };
    await page.setInputFiles('input[type=file]', await pngFile(page, 'wide.png', image));
    assert.equal(await settled(page), 'done');
    await page.uncheck('#fit');
    const offsets = () => page.evaluate(() => ['#original', '#result'].map(id =>
      document.querySelector(id).style.transform.match(/-?[\d.]+/g).map(Number)));
    const [start, same] = await offsets();
    assert.deepEqual(start, same, 'both views in one place');
    assert.ok(start[0] < 0 && start[1] < 0, `the middle of the picture in view: ${start}`);
    const pane = await page.locator('#result').locator('..').boundingBox();
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    await page.mouse.down();
    await page.mouse.move(pane.x + pane.width / 2 - 150, pane.y + pane.height / 2 - 90, { steps: 5 });
    await page.mouse.up();
    const moved = [start[0] - 150, start[1] - 90];
    assert.deepEqual(await offsets(), [moved, moved], 'both views moved with the drag');
    await page.focus('#original >> ..');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await offsets(), Array(2).fill([moved[0] + 32, moved[1]]), 'and with the arrow keys');
    await page.check('#fit');
  });

  test('a JPEG keeps the orientation its metadata gives', async () => {
    const width = 40, height = 24;
    const data = new Uint8Array(width * height * 4);
    for (let i = 0; i < width * height; ++i) data.set(i % width < width / 2 ? [220, 30, 30, 255] : [30, 30, 220, 255], 4 * i);
    const jpeg = await page.evaluate(async ({ base64, width, height }) => {
      const bytes = Uint8ClampedArray.from(atob(base64), c => c.charCodeAt(0));
      const canvas = new OffscreenCanvas(width, height);
      canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.95 });
      return btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer())));
    }, { base64: Buffer.from(data).toString('base64'), width, height });
    await page.setInputFiles('input[type=file]', { name: 'turned.jpg', mimeType: 'image/jpeg', buffer: withOrientation(Buffer.from(jpeg, 'base64'), 6) });
    assert.equal(await settled(page), 'done');
    const original = await canvasBytes(page, '#original');
    assert.deepEqual([original.width, original.height], [height, width], 'turned a quarter');
    // Turned clockwise, the red left half is on top.
    const red = y => original.data[4 * (y * original.width + original.width / 2)];
    assert.ok(red(2) > 150 && red(original.height - 3) < 100, `red ${red(2)} on top, ${red(original.height - 3)} below`);
  });

  test('a picture dropped on the page opens', async () => {
    await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(31, 17);
      canvas.getContext('2d').fillRect(0, 0, 31, 17);
      const transfer = new DataTransfer();
      transfer.items.add(new File([await canvas.convertToBlob()], 'dropped.png', { type: 'image/png' }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    assert.equal(await settled(page), 'done');
    const original = await canvasBytes(page, '#original');
    assert.deepEqual([original.width, original.height], [31, 17]);
    await assertNativeResult(page, 'the dropped picture');
  });

  test('of two files picked quickly, the newest is shown', async () => {
    const small = { data: picture({ width: 160, height: 120, format: 'rgba', seed: 11, opaque: true }), width: 160, height: 120 };
    const files = [{ name: 'large.png', mimeType: 'image/png', buffer: blackPng(6000, 4000) },
                   await pngFile(page, 'small.png', small)];
    // The page counts its decodes and its messages to the worker and back.
    await page.evaluate(() => {
      const { createImageBitmap: decode } = window;
      const { postMessage: post } = Worker.prototype;
      const listened = new WeakSet();
      window.counts = { decodes: 0, sent: 0, answered: 0 };
      window.createImageBitmap = (...args) => decode(...args).finally(() => { counts.decodes += 1; });
      Worker.prototype.postMessage = function (...args) {
        if (!listened.has(this)) this.addEventListener('message', () => { counts.answered += 1; });
        listened.add(this);
        counts.sent += 1;
        return post.apply(this, args);
      };
      counts.restore = () => {
        window.createImageBitmap = decode;
        Worker.prototype.postMessage = post;
      };
    });
    // Both dropped in one task of the page: the small one decodes first.
    await page.evaluate(files => {
      for (const { name, base64 } of files) {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], name, { type: 'image/png' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    }, files.map(({ name, buffer }) => ({ name, base64: buffer.toString('base64') })));
    // Until both have decoded and the worker has answered every message:
    // then no job is left that could show the large one.
    await page.waitForFunction(() => counts.decodes === 2 && counts.sent === counts.answered &&
                               ['done', 'error'].includes(document.body.dataset.state), null, { timeout: 120000 });
    await page.evaluate(() => counts.restore());
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'done');
    const shown = await canvasBytes(page, '#original');
    assert.equal(firstDifference(small.data, shown.data), null);
    await assertNativeResult(page, 'the newest pick');
  });

  test('a picture too large for the memory says so, the last picture stays, and the memory comes back', async () => {
    const before = await canvasBytes(page, '#original');
    const worker = page.workers().find(w => w.url().endsWith('/worker-main.mjs'));
    const ended = new Promise(resolve => worker.once('close', () => resolve(true)));
    const residentBefore = await collectedResidentBytes(page);
    await page.setInputFiles('input[type=file]', { name: 'huge.png', mimeType: 'image/png', buffer: blackPng(14000, 14000) });
    assert.equal(await settled(page), 'error');
    assert.match(await page.textContent('#message'), /huge\.png.*too large/);
    const after = await canvasBytes(page, '#original');
    assert.equal(firstDifference(before.data, after.data), null);
    await assertNativeResult(page, 'the last picture and its result');
    const late = new Promise(resolve => setTimeout(() => resolve(false), 30000).unref());
    assert.ok(await Promise.race([ended, late]), 'the worker whose memory grew was ended');
    const grown = (await collectedResidentBytes(page)) - residentBefore;
    // The picture alone is 14000 x 14000 x 4 bytes, 748 MiB.
    assert.ok(grown < 200 * 2 ** 20, `the browser kept ${Math.round(grown / 2 ** 20)} MiB more than before`);
    assert.match(await page.evaluate(() => document.body.dataset.module), /-threads$/, 'a fresh worker took over');
  });

  test('a file that is not a picture gets a message, and the last picture stays', async () => {
    const before = await canvasBytes(page, '#original');
    await page.setInputFiles('input[type=file]', { name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    assert.equal(await settled(page), 'error');
    assert.match(await page.textContent('#message'), /notes\.png.*not a picture/);
    const after = await canvasBytes(page, '#original');
    assert.equal(firstDifference(before.data, after.data), null);
    assert.deepEqual(page.errors, []);
  });
});

describe('the page in Chinese and at a phone size', () => {
  test('shows the desktop demo captions', async () => {
    const page = await openPage({ locale: 'zh-CN' });
    assert.equal(await page.textContent('label.button span'), '选择图像');
    assert.match(await page.textContent('#time'), /^算法用时 /);
    await page.close();
  });

  test('screenshots at a desktop and a phone size', async () => {
    mkdirSync(screenshots, { recursive: true });
    for (const [name, width, height] of [['desktop', 1280, 800], ['phone', 390, 844]]) {
      const page = await openPage({ viewport: { width, height } });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${name}: the page is ${overflow} px wider than the window`);
      // Fitted, each picture fills its pane.
      const misplaced = await page.evaluate(() => ['#original', '#result'].filter(id => {
        const canvas = document.querySelector(id).getBoundingClientRect();
        const pane = document.querySelector(id).parentElement.getBoundingClientRect();
        return ['left', 'top', 'right', 'bottom'].some(side => Math.abs(canvas[side] - pane[side]) > 1);
      }));
      assert.deepEqual(misplaced, [], `${name}: pictures outside their panes`);
      await page.screenshot({ path: join(screenshots, `tessivane-web-${name}.png`) });
      await page.close();
    }
  });
});
