// The package bundled by vite into a small page, served and run in
// chromium: the page's own call and the Worker wrapper's give the native
// library's bytes, so the bundle found every module file it needs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, newPage, serveFolder, tool } from './browser.mjs';
import { firstDifference, nativeRetouch } from './native.mjs';

test('a vite build of a page that imports velumo runs in chromium', async t => {
  const folder = mkdtempSync(join(tmpdir(), 'velumo-vite-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  cpSync(fileURLToPath(new URL('./vite-page', import.meta.url)), folder, { recursive: true });
  mkdirSync(join(folder, 'node_modules'));
  symlinkSync(process.env.VELUMO_PACKAGE, join(folder, 'node_modules', 'velumo'));
  execFileSync(process.execPath, [join(tool('vite/package.json'), '..', 'bin', 'vite.js'), 'build'], { cwd: folder, stdio: 'inherit' });

  const browser = await launch();
  const served = await serveFolder(join(folder, 'dist'));
  t.after(async () => {
    await browser.close();
    served.server.close();
  });
  const page = await newPage(browser);
  await page.goto(served.url);
  await page.waitForFunction(() => document.body.dataset.state !== 'busy', null, { timeout: 60000 });
  const outcome = await page.evaluate(() => window.outcome);
  assert.equal(outcome.error, undefined);
  assert.deepEqual(outcome.modules, ['velumo-simd-threads', 'velumo-simd-threads']);
  const expected = nativeRetouch(Uint8Array.from(outcome.input), { ...outcome, format: 'rgba', ...outcome.settings });
  assert.equal(firstDifference(expected, Uint8Array.from(outcome.direct)), null, 'on the page');
  assert.equal(firstDifference(expected, Uint8Array.from(outcome.viaWorker)), null, 'in the worker');
  assert.deepEqual(page.errors, []);
});
