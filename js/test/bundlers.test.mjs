// The packed package bundled by esbuild, webpack 5, Rollup and Vite, as a
// project installs it (test/bundlers, its bundlers installed by `npm ci`
// there, offline from then on): each bundle runs, in Node for the Node
// bundles and in headless Chromium for the pages, where the capture and
// playback worklets run too.  Every run must give the package's own output
// under Node, digest for digest.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { modules } from './helpers.mjs';
import { browserMissing, serve, withBrowser, pageResult } from './browser.mjs';
import { signal, digest } from './bundlers/src/app.js';

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const project = join(packageDir, 'test', 'bundlers');
const installed = existsSync(join(project, 'node_modules', 'webpack'));
const missing = !installed && process.env.CI !== 'true' && 'the bundlers are not installed (npm ci in js/test/bundlers)';

// What every run must report: the package's own conversions under Node.
function expected() {
  const api = modules.simd;
  const converted = api.resample(signal(), 48000, 16000, { quality: 4 });
  const captured = api.resample(signal(), 48000, 16000, { quality: 4 });
  const played = api.resample(signal(16000), 16000, 48000, { quality: 4 });
  return {
    ok: true,
    simd: true,
    frames: converted.length,
    digest: digest(converted),
    capture: { frames: captured.length, digest: digest(captured) },
    playback: { start: 0, frames: played.length, digest: digest(played), underruns: 0 },
    refused: 'RangeError: quality must be a whole number from 0 to 10, not 11',
  };
}

let out = null;
before(() => {
  if (missing) return;
  out = mkdtempSync(join(tmpdir(), 'velmodsp-bundlers-'));
  // The package as npm would unpack it from the registry.
  const tarball = execFileSync('npm', ['pack', '--silent', '--pack-destination', out], {
    cwd: packageDir,
    encoding: 'utf8',
    env: { ...process.env, npm_config_cache: join(out, 'cache') },
  }).trim().split('\n').at(-1);
  const target = join(project, 'node_modules', 'velmodsp');
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  execFileSync('tar', ['-xzf', join(out, tarball), '-C', target, '--strip-components=1']);
  execFileSync(process.execPath, [join(project, 'build.mjs'), join(out, 'builds')], { cwd: project, stdio: 'inherit' });
});
after(() => out && rmSync(out, { recursive: true, force: true }));

const runs = () => readdirSync(join(out, 'builds'));

test('the Node bundles give the package\'s output', { skip: missing }, () => {
  const want = expected();
  const names = runs().filter((n) => n.endsWith('-node'));
  assert.deepEqual(names.sort(), ['esbuild-node', 'rollup-node', 'webpack-node']);
  for (const name of names) {
    const dir = join(out, 'builds', name);
    const file = readdirSync(dir).find((f) => /^app\.[cm]?js$/.test(f));
    // Run from elsewhere: a bundle must not need the project's node_modules.
    const said = execFileSync(process.execPath, [join(dir, file)], { cwd: tmpdir(), encoding: 'utf8' });
    assert.deepEqual(JSON.parse(said), { ok: true, simd: true, frames: want.frames, digest: want.digest }, name);
  }
});

test('the page bundles give the package\'s output in Chromium, worklets included', { skip: missing || browserMissing }, async () => {
  const want = expected();
  const names = runs().filter((n) => n.endsWith('-browser'));
  assert.deepEqual(names.sort(), ['esbuild-browser', 'rollup-browser', 'vite-browser', 'webpack-browser']);
  await withBrowser(async (browser) => {
    for (const name of names) {
      const server = await serve(join(out, 'builds', name));
      try {
        const { text, errors } = await pageResult(browser, `http://127.0.0.1:${server.address().port}/`, '#result');
        assert.deepEqual(errors, [], name);
        assert.deepEqual(JSON.parse(text), want, name);
      } finally {
        server.close();
      }
    }
  });
});

test('the main entry bundled by esbuild for a page builds, and says what is missing when it runs', { skip: missing || browserMissing }, async () => {
  await withBrowser(async (browser) => {
    const server = await serve(join(out, 'builds', 'esbuild-browser-main'));
    try {
      const { text } = await pageResult(browser, `http://127.0.0.1:${server.address().port}/`, '#result');
      const result = JSON.parse(text);
      assert.equal(result.ok, false);
      assert.match(result.error, /cannot load .*velmodsp-simd\.wasm: HTTP 404\. .*needs the entry 'velmodsp\/inline'/);
    } finally {
      server.close();
    }
  });
});
