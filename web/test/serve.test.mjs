// The demo's static server under hostile requests: malformed paths get
// 400, a file that fails to read gets 500, paths that leave the root get
// 404, and after each the server still answers; a port in use ends the
// command with one sentence.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { serve } from '../serve.mjs';

// The status of one request sent as raw bytes, so that nothing on the way
// mends its path.
function statusOf(port, path) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    });
    let reply = '';
    socket.on('data', chunk => { reply += chunk.toString('latin1'); });
    socket.on('end', () => resolve(Number(/^HTTP\/1\.1 (\d{3})/.exec(reply)?.[1])));
    socket.on('error', reject);
    socket.setTimeout(10000, () => socket.destroy(new Error(`no answer to GET ${path}`)));
  });
}

describe('the server', () => {
  let root;
  let server;
  let port;
  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velumo-serve-'));
    writeFileSync(join(root, 'index.html'), '<!doctype html><title>t</title>');
    // A file that stats as a regular one and fails to read (EIO).
    symlinkSync('/proc/self/mem', join(root, 'unreadable.bin'));
    server = await serve(root);
    port = server.address().port;
  });
  after(() => {
    server?.close();
    rmSync(root, { recursive: true, force: true });
  });

  const requests = [
    { path: '/%', status: 400 },
    { path: '/%c0%af', status: 400 },
    { path: '/%E0%A4%A', status: 400 },
    { path: '/a%00b.html', status: 400 },
    { path: '//', status: 400 },
    { path: '/unreadable.bin', status: 500 },
    { path: '/../index.html', status: 200 },
    { path: '/%2e%2e/%2e%2e/etc/passwd', status: 404 },
    { path: '/..%2f..%2fetc%2fpasswd', status: 404 },
    { path: '/', status: 200 },
  ];
  for (const { path, status } of requests) {
    test(`GET ${path} gets ${status}, and the server goes on`, async () => {
      assert.equal(await statusOf(port, path), status);
      assert.equal(await statusOf(port, '/index.html'), 200);
    });
  }
});

test('a port in use ends the command with one sentence', async t => {
  const holder = await serve(tmpdir());
  t.after(() => holder.close());
  const port = holder.address().port;
  const run = spawnSync(process.execPath, [fileURLToPath(new URL('../serve.mjs', import.meta.url)), tmpdir(),
                                           '--port', String(port)], { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 1);
  assert.equal(run.stderr, `serve.mjs: port ${port} on 127.0.0.1 is in use: stop what uses it, or pass another --port\n`);
});
