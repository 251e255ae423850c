// The TypeScript declarations, through the package's own export map: with
// the DOM library, as a page's code is compiled, and in a Node-only project
// (no DOM, Node's types), where they must compile too.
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
const skip = !tsc && process.env.CI !== 'true' && 'typescript is not installed (npm ci in js/)';

for (const [setting, file, lib] of [
  ['a page (the DOM library)', 'types-consumer.ts', ['--lib', 'es2022,dom']],
  ['a Node-only project (--lib es2022 --types node)', 'types-node-consumer.ts', ['--lib', 'es2022', '--types', 'node']],
]) {
  test(`the declarations type a user program in ${setting} and refuse wrong calls`, { skip }, () => {
    const out = execFileSync(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'nodenext',
      '--moduleResolution', 'nodenext', '--target', 'es2022', ...lib, '--skipLibCheck', 'false',
      join(here, file)], { cwd: join(here, '..'), encoding: 'utf8' });
    assert.equal(out, '');
  });
}
