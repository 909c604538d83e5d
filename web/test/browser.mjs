// Headless chromium for the web tests: the system's own browser (found on
// PATH, or CHROMIUM), driven by playwright-core, and pages served with the
// headers that threads need.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { serve } from '../serve.mjs';

// The test tools (playwright-core, vite) come from their own folder, where
// npm ci installed them.
export function tool(name) {
  const tools = process.env.VELUMO_WEB_TOOLS;
  if (!tools) throw new Error('VELUMO_WEB_TOOLS names no folder of test tools');
  return createRequire(pathToFileURL(join(tools, 'package.json'))).resolve(name);
}

function chromiumPath() {
  return process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function launch() {
  const { chromium } = createRequire(import.meta.url)(tool('playwright-core'));
  return chromium.launch({
    executablePath: chromiumPath(),
    // A closed network: nothing of the browser's own reaches out.
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run'],
  });
}

export async function serveFolder(root) {
  const server = await serve(root);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// A page that fails the test on any script error it meets.
export async function newPage(browser, options) {
  const page = await browser.newPage(options);
  page.errors = [];
  page.on('pageerror', error => page.errors.push(error.message));
  return page;
}

// The RGBA bytes of a canvas of the page, carried as base64.
export async function canvasBytes(page, selector) {
  const encoded = await page.evaluate(selector => {
    const canvas = document.querySelector(selector);
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  }, selector);
  return { width: encoded.width, height: encoded.height, data: new Uint8Array(Buffer.from(encoded.base64, 'base64')) };
}

// A PNG made by the browser from RGBA bytes, as a file for an input.
export async function pngFile(page, name, { data, width, height }) {
  const base64 = await page.evaluate(async ({ base64, width, height }) => {
    const bytes = Uint8ClampedArray.from(atob(base64), c => c.charCodeAt(0));
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
    const png = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (let i = 0; i < png.length; i += 0x8000) text += String.fromCharCode(...png.subarray(i, i + 0x8000));
    return btoa(text);
  }, { base64: Buffer.from(data).toString('base64'), width, height });
  return { name, mimeType: 'image/png', buffer: Buffer.from(base64, 'base64') };
}
