// velumo/worker in chromium, under the mistakes and ends that a page
// meets: calls still waiting when dispose() ends the Worker reject in
// words, a load that fails ends its Worker, a message that cannot be
// cloned fails its call and leaves nothing waiting, and a choice that is
// not an object is refused before any Worker starts. The page counts the
// Workers it starts and ends through a subclass of its own.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, newPage, serveFolder } from './browser.mjs';

let folder;
let browser;
let served;
let page;
before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velumo-worker-'));
  cpSync(process.env.VELUMO_PACKAGE, join(folder, 'velumo'), { recursive: true });
  // One module that cannot load: its code is missing.
  rmSync(join(folder, 'velumo', 'modules', 'velumo-portable.wasm'));
  writeFileSync(join(folder, 'index.html'), `<!doctype html><meta charset="utf-8"><title>worker</title>
<script>
  window.workers = [];
  window.Worker = class extends Worker {
    constructor(...args) {
      super(...args);
      this.ended = false;
      workers.push(this);
    }
    terminate() {
      this.ended = true;
      super.terminate();
    }
  };
</script>`);
  browser = await launch();
  served = await serveFolder(folder);
  page = await newPage(browser);
  await page.goto(served.url);
});
after(async () => {
  await browser?.close();
  served?.server.close();
  rmSync(folder, { recursive: true, force: true });
});

// Runs `body` (an async function's text, given createVelumoWorker) in the page.
function inPage(body) {
  return page.evaluate(`(async () => {
    const { createVelumoWorker } = await import('./velumo/worker.mjs');
    ${body}
  })()`);
}

describe('velumo/worker', () => {
  test('calls waiting when dispose() ends the Worker reject with a clear error', async () => {
    const outcome = await inPage(`
      const velumo = await createVelumoWorker({ threads: false });
      const image = { data: new Uint8Array(1500 * 1000 * 4), width: 1500, height: 1000 };
      const calls = [velumo.retouch(image), velumo.retouch(image), velumo.keep(image)];
      velumo.dispose();
      const settled = Promise.allSettled([...calls, velumo.retouch(image)]);
      const late = new Promise(resolve => setTimeout(() => resolve('still waiting after 10 s'), 10000));
      const results = await Promise.race([settled, late]);
      return { results: Array.isArray(results) ? results.map(r => r.status + ': ' + r.reason?.message) : results,
               waiting: velumo.waiting, ended: workers.at(-1).ended };
    `);
    assert.deepEqual(outcome, { results: Array(4).fill('rejected: this velumo worker was disposed'), waiting: 0,
                                ended: true });
  });

  test('a load that fails ends its Worker', async () => {
    const outcome = await inPage(`
      const error = await createVelumoWorker({ simd: false, threads: false }).then(() => null, e => e.message);
      return { error, ended: workers.at(-1).ended };
    `);
    assert.notEqual(outcome.error, null, 'the load failed');
    assert.equal(outcome.ended, true, outcome.error);
  });

  test('a message that cannot be cloned fails its call and leaves nothing waiting', async () => {
    const outcome = await inPage(`
      const velumo = await createVelumoWorker({ threads: false });
      const image = { data: new Uint8Array(12), width: 2, height: 2, format: 'rgb', note: () => 'not cloneable' };
      const error = await velumo.retouch(image).then(() => null, e => e.name);
      const waiting = velumo.waiting;
      const next = await velumo.retouch({ ...image, note: undefined }).then(r => r.data.length, e => e.message);
      velumo.dispose();
      return { error, waiting, next };
    `);
    assert.deepEqual(outcome, { error: 'DataCloneError', waiting: 0, next: 12 });
  });

  test('a choice that is not an object is refused in words, before any Worker starts', async () => {
    const outcome = await inPage(`
      const before = workers.length;
      const error = await createVelumoWorker(null).then(() => null, e => [e.name, e.message]);
      return { error, started: workers.length - before };
    `);
    assert.equal(outcome.started, 0);
    assert.equal(outcome.error[0], 'TypeError');
    assert.match(outcome.error[1], /choice must be an object \{simd, threads\} or nothing, not null/);
  });

  test('meets no script error', () => assert.deepEqual(page.errors, []));
});
