// Shared by the tests that drive pages in headless Chromium: a static file
// server on 127.0.0.1 and a browser from CHROMIUM or the PATH, driven by
// playwright-core.  In CI (CI=true) a missing browser or driver fails the
// tests that need it instead of skipping them.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { join, extname, normalize } from 'node:path';
import { tmpdir } from 'node:os';

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(':'))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
      if (dir && existsSync(join(dir, name))) return join(dir, name);
  return null;
}

let chromium = null;
try {
  chromium = (await import('playwright-core')).chromium;
} catch {}
const chromiumPath = findChromium();

/** Why browser tests cannot run here (a string for node:test's skip), or false. */
export const browserMissing =
  process.env.CI === 'true'
    ? false
    : !chromiumPath
      ? 'no chromium on the PATH (tools/install-deps.sh browser)'
      : !chromium
        ? 'playwright-core is not installed (npm ci in js/)'
        : false;

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.css': 'text/css',
};

/** Serves `dir` on 127.0.0.1; resolves to the server (its port in address().port). */
export function serve(dir) {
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

/**
 * Runs `use(browser)` with a headless Chromium on a fresh profile, closed
 * afterwards.  Without the background-networking flags Chromium tries hosts
 * this machine cannot reach.
 */
export async function withBrowser(use) {
  if (!chromium || !chromiumPath) throw new Error(browserMissing || 'no chromium or playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'velmodsp-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
    timeout: 0,
  });
  // Nothing waits on a clock: a slow or loaded machine only takes longer.
  browser.setDefaultTimeout(0);
  browser.setDefaultNavigationTimeout(0);
  try {
    return await use(browser);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

/**
 * Opens `url` and waits for `selector` to get data-done, however long that
 * takes, or for an uncaught error; returns its text and the page's errors.
 */
export async function pageResult(browser, url, selector) {
  const page = await browser.newPage();
  const errors = [];
  // An uncaught error ends the wait: the page would never finish.
  const failed = new Promise((_, reject) =>
    page.on('pageerror', (e) => {
      errors.push(String(e));
      reject(new Error(`${url}: ${e}`));
    }));
  await page.goto(url);
  await Promise.race([page.waitForSelector(`${selector}[data-done]`, { state: 'attached' }), failed]);
  const text = await page.textContent(selector);
  await page.close();
  return { text, errors };
}
