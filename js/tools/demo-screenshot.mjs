// Takes the screenshot of the demo page shown in docs/javascript.md: the
// built-in sweep converted from 48 to 16 kHz at level 4, both labelled
// spectrograms and the self-test's verdict, in headless Chromium.
// Usage: node tools/demo-screenshot.mjs OUT.png   (after the wasm build and npm ci)
import { serve, withBrowser } from '../test/browser.mjs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = process.argv[2];
if (!out) throw new Error('usage: node tools/demo-screenshot.mjs OUT.png');
const server = await serve(join(dirname(fileURLToPath(import.meta.url)), '..'));
try {
  await withBrowser(async (browser) => {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 }, deviceScaleFactor: 1 });
    await page.goto(`http://127.0.0.1:${server.address().port}/demo/?selftest`);
    await page.waitForSelector('#selftest-json[data-done]', { state: 'attached' });
    await page.click('#sweep');
    await page.click('#convert');
    await page.waitForSelector('body[data-converted]', { state: 'attached' });
    // The time taken varies from run to run: the picture shows none.
    await page.evaluate(() => (document.getElementById('time').textContent = ''));
    await page.screenshot({ path: out, fullPage: true });
  });
} finally {
  server.close();
}
