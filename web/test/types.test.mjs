// The package's TypeScript declarations compile a program that uses them
// and refuse the mistakes it marks (an unused @ts-expect-error fails too).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { tool } from './browser.mjs';

test('the declarations type a program as it uses the package', t => {
  const folder = mkdtempSync(join(tmpdir(), 'velumo-types-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  cpSync(fileURLToPath(new URL('./types', import.meta.url)), folder, { recursive: true });
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ private: true, type: 'module' }));
  mkdirSync(join(folder, 'node_modules'));
  symlinkSync(process.env.VELUMO_PACKAGE, join(folder, 'node_modules', 'velumo'));
  const tsc = join(tool('typescript/package.json'), '..', 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, '-p', folder], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
