// The playback queue in Chromium's real AudioWorklet: more than the queue
// holds, pushed at once, plays whole (test/pages/playback.html).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { modules } from './helpers.mjs';
import { browserMissing, serve, withBrowser, pageResult } from './browser.mjs';
import { signal, digest } from './bundlers/src/app.js';

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..');

test('3 s pushed into a 1 s playback queue play whole in Chromium, and end', { skip: browserMissing }, async () => {
  const expected = modules.simd.resample(signal(16000, 3), 16000, 48000);
  const server = await serve(packageDir);
  try {
    await withBrowser(async (browser) => {
      const { text, errors } = await pageResult(browser, `http://127.0.0.1:${server.address().port}/test/pages/playback.html`, '#result');
      assert.deepEqual(errors, []);
      const r = JSON.parse(text);
      assert.equal(r.ok, true, text);
      assert.deepEqual(
        { start: r.start, frames: r.frames, digest: r.digest, silentAfter: r.silentAfter, events: r.events, underruns: r.underruns },
        { start: 0, frames: expected.length, digest: digest(expected), silentAfter: true, events: ['ended'], underruns: 0 },
        text,
      );
      assert.equal(r.levels[0], 48000, 'all of it queued at once');
      assert.ok(r.levels.every((l, i) => i === 0 || l <= r.levels[i - 1]), `the level falls: ${r.levels}`);
    });
  } finally {
    server.close();
  }
});
