// A static server for the web front end on 127.0.0.1, with the headers
// that make a page cross-origin isolated, so that it may use threads:
//   node serve.mjs ROOT [--port N]     (port 0, the default: any free one)
// Prints the address once listening. A request that it cannot read gets
// 400, a failure while answering 500, and the server goes on.
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.jpg': 'image/jpeg',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

const isolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
  'Cache-Control': 'no-store',
};

class BadRequest extends Error {}

// The path that `url` names, decoded; a malformed URL or escape, or a NUL
// byte, is a bad request.
function pathOf(url) {
  try {
    const path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
    if (!path.includes('\0')) return path;
  } catch {
    // falls through to the refusal
  }
  throw new BadRequest();
}

// The file that `url` names under `root`, or null for a path leaving it.
function fileOf(root, url) {
  const path = pathOf(url);
  const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
  return file === root || file.startsWith(root + sep) ? file : null;
}

// Files are read whole before the answer starts (the site's largest is a
// module of a few megabytes), so that a failed read is still a 500.
async function answer(base, request, response) {
  const file = fileOf(base, request.url);
  const found = file && await stat(file).then(s => s.isFile(), () => false);
  if (!found || !['GET', 'HEAD'].includes(request.method)) {
    response.writeHead(found ? 405 : 404, isolation).end();
    return;
  }
  const body = await readFile(file);
  response.writeHead(200, { ...isolation, 'Content-Type': types[extname(file)] ?? 'application/octet-stream',
                            'Content-Length': body.length });
  response.end(request.method === 'HEAD' ? undefined : body);
}

export function serve(root, port = 0) {
  const base = resolve(root);
  const server = createServer((request, response) => {
    answer(base, request, response).catch(error => {
      if (!(error instanceof BadRequest)) console.error(`${request.method} ${request.url}: ${error.message}`);
      if (response.headersSent) response.destroy();
      else response.writeHead(error instanceof BadRequest ? 400 : 500, isolation).end();
    });
  });
  return new Promise((resolveListening, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolveListening(server));
  });
}

// One sentence for a port that cannot be had.
function listenFailure(error, port) {
  if (error.code === 'EADDRINUSE') return `port ${port} on 127.0.0.1 is in use: stop what uses it, or pass another --port`;
  if (error.code === 'EACCES') return `port ${port} on 127.0.0.1 needs privileges: pass a port above 1023`;
  return `cannot listen on port ${port} of 127.0.0.1: ${error.message}`;
}

function usage() {
  console.error('usage: node serve.mjs ROOT [--port N]');
  process.exit(2);
}

if (process.argv[1] && resolve(process.argv[1]) === new URL(import.meta.url).pathname) {
  const [root, ...rest] = process.argv.slice(2);
  if (!root) usage();
  let port = 0;
  if (rest.length) {
    if (rest[0] !== '--port' || !/^\d+$/.test(rest[1] ?? '') || rest.length > 2) usage();
    port = Number(rest[1]);
  }
  try {
    const server = await serve(root, port);
    console.log(`Serving ${root} at http://127.0.0.1:${server.address().port}/`);
  } catch (error) {
    console.error(`serve.mjs: ${listenFailure(error, port)}`);
    process.exit(1);
  }
}
