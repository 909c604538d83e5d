// Tessivane for the web in headless chromium, served cross-origin isolated:
// a picture opened through the file input, both sliders moved and the
// method switched give result-canvas bytes equal to the native library's on
// the pixels that the page itself decoded; alpha passes through; a file
// that is not a picture leaves the last one shown; the result saves as PNG.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test, before, after } from 'node:test';

import { canvasBytes, launch, newPage, pngFile, serveFolder } from './browser.mjs';
import { firstDifference, nativeRetouch, picture } from './native.mjs';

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

describe('the served page', () => {
  let page;
  before(async () => {
    page = await openPage();
  });
  after(() => page.close());

  test('starts with the sample processed at 8, 5 and the log curve, in a threaded module', async () => {
    assert.equal(await settled(page), 'done');
    assert.deepEqual(await controls(page), { smooth: 8, whiten: 5, method: 'log' });
    const original = await assertNativeResult(page, 'the sample');
    assert.ok(original.width > 100 && original.height > 100, 'the sample at its full size');
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    assert.match(await page.evaluate(() => document.body.dataset.module), /-threads$/);
    assert.match(await page.textContent('#time'), /^Processing time \d+(\.\d)? ms$/);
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
    assert.deepEqual(await controls(page), { smooth: 5, whiten: 10, method: 'balance' });
    await assertNativeResult(page, 'after the moves');
  });

  test('moves faster than the results end on the newest settings', async () => {
    await page.focus('#whiten');
    for (const key of ['Home', 'ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowRight', 'ArrowRight']) {
      await page.keyboard.press(key);
    }
    assert.equal(await settled(page), 'done');
    assert.equal((await controls(page)).whiten, 4);
    await assertNativeResult(page, 'after a burst of moves');
  });

  test('saves the result as <name>-retouched.png', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(download.suggestedFilename(), 'portrait-retouched.png');
    const path = await download.path();
    const { readFileSync } = await import('node:fs');
    assert.deepEqual([...readFileSync(path).subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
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
      await page.screenshot({ path: join(screenshots, `tessivane-web-${name}.png`) });
      await page.close();
    }
  });
});
