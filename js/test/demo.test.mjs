// The demo page's self-test in headless Chromium, served from a plain
// static file server: the page's verdict must pass, use SIMD, and carry the
// same lengths and digests as the package gives under Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { join, dirname, extname, normalize } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

import { modules } from './helpers.mjs';
import { runSelftest } from '../demo/selftest.js';

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..');

// Chromium from CHROMIUM or the PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(':'))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
      if (dir && existsSync(join(dir, name))) return join(dir, name);
  return null;
}

async function playwright() {
  try {
    return (await import('playwright-core')).chromium;
  } catch {
    return null;
  }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json' };

function serve(dir) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, path.endsWith('/') ? join(path, 'index.html') : path);
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const chromiumPath = findChromium();
const chromium = await playwright();
const missing = !chromiumPath ? 'no chromium on the PATH (tools/install-deps.sh browser)' : !chromium ? 'playwright-core is not installed (npm ci in js/)' : false;

test('the demo self-test passes in headless Chromium', { skip: missing }, async () => {
  const server = await serve(packageDir);
  const profile = mkdtempSync(join(tmpdir(), 'velmodsp-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`http://127.0.0.1:${server.address().port}/demo/?selftest`);
    // The verdict comes when the Worker has converted the sweep: wait for it
    // however long that takes.
    await page.waitForSelector('#selftest[data-done]', { state: 'attached', timeout: 0 });
    const verdict = JSON.parse(await page.textContent('#selftest'));
    assert.deepEqual(errors, []);
    assert.equal(verdict.ok, true);
    assert.equal(verdict.simd, true);
    const expected = runSelftest(modules.simd);
    assert.deepEqual(
      verdict.cases.map(({ ms, ...c }) => c),
      expected.cases.map(({ ms, ...c }) => c),
    );
    for (const c of verdict.cases) assert.equal(typeof c.ms, 'number');
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
});
