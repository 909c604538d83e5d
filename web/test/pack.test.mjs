// The tarball of `npm pack`, installed into an empty folder as a user
// would, the way its README says: it holds the package's files and nothing
// else, its package.json has what the registry shows, and the example of
// its README runs in node.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--offline'],
                                        { cwd, encoding: 'utf8' });

function readmeExample(readme) {
  const match = /## Example\s+```js\n([\s\S]*?)```/.exec(readme);
  assert.ok(match, 'the README has an example');
  return match[1];
}

test('npm pack gives a tarball that installs and runs the README example', t => {
  const folder = mkdtempSync(join(tmpdir(), 'velumo-pack-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', folder], process.env.VELUMO_PACKAGE));
  const files = packed.files.map(file => file.path).sort();
  const manifest = JSON.parse(readFileSync(join(process.env.VELUMO_PACKAGE, 'package.json')));
  assert.equal(manifest.version, process.env.VELUMO_VERSION);
  assert.equal(manifest.license, 'BSD-3-Clause');
  assert.equal(manifest.repository?.type, 'git');
  for (const [field, value] of [['author', manifest.author], ['homepage', manifest.homepage],
                                ['repository.url', manifest.repository?.url], ['bugs.url', manifest.bugs?.url]]) {
    assert.equal(typeof value, 'string', `package.json has ${field}`);
  }
  for (const name of ['LICENSE', 'README.md', 'index.mjs', 'index.d.ts', 'constants.mjs', 'worker.mjs', 'worker.d.ts',
                      'worker-main.mjs', 'package.json', 'modules/velumo-simd.wasm', 'modules/velumo-portable.mjs',
                      'modules/velumo-simd-threads.worker.js', 'modules/velumo-portable-threads.wasm',
                      'faces.mjs', 'modules/velumo-faces.mjs', 'modules/velumo-faces.wasm']) {
    assert.ok(files.includes(name), `the tarball holds ${name}`);
  }
  const stray = files.filter(name => !/^(LICENSE|README\.md|package\.json|(index|worker)\.d\.ts|(index|constants|worker|worker-main|faces)\.mjs|modules\/velumo-[a-z-]+\.(mjs|wasm|worker\.js))$/.test(name));
  assert.deepEqual(stray, [], 'only the package\'s own files');

  const user = join(folder, 'user');
  mkdirSync(user);
  writeFileSync(join(user, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
  const readme = readFileSync(join(process.env.VELUMO_PACKAGE, 'README.md'), 'utf8');
  assert.match(readme, /npm install \S*velumo-<version>\.tgz/, 'the README says how to install the tarball');
  npm(['install', join(folder, packed.filename)], user);
  const example = readmeExample(readFileSync(join(user, 'node_modules', 'velumo', 'README.md'), 'utf8'));
  writeFileSync(join(user, 'example.mjs'), example);
  const output = execFileSync(process.execPath, ['example.mjs'], { cwd: user, encoding: 'utf8', timeout: 60000 });
  const [, module, before, after] = /^(velumo-\S+): pixel (\S+) became (\S+)$/m.exec(output) ?? [];
  assert.equal(module, 'velumo-simd-threads', output);
  assert.equal(before, '205,150,120,255');
  assert.notEqual(after, before, 'the skin-coloured picture was retouched');
});
