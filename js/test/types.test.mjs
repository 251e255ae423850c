// The TypeScript declarations, through the package's own export map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
let tsc = null;
try {
  tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
} catch {}

test('the declarations type a user program and refuse wrong calls', { skip: !tsc && 'typescript is not installed (npm ci in js/)' }, () => {
  const out = execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--target', 'es2022', '--lib', 'es2022,dom', '--skipLibCheck', 'false',
    join(here, 'types-consumer.ts')], { cwd: join(here, '..'), encoding: 'utf8' });
  assert.equal(out, '');
});
