// The demo page in headless Chromium, served from a plain static file
// server: its self-test must pass against the native library's digests
// kept beside it (which must be the native build's), and a file must be
// decoded at the rate its container states.  The header reader runs under
// Node on a small header of each format.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { modules, nativeOracle, hasNativeBuild, words, wavFile } from './helpers.mjs';
import { browserMissing, serve, withBrowser, pageResult } from './browser.mjs';
import { runSelftest, sweepWords, digest, SELFTEST_RATES } from '../demo/selftest.js';
import { containerRate } from '../demo/formats.js';

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const expected = JSON.parse(readFileSync(join(packageDir, 'demo', 'selftest-expected.json'), 'utf8'));

describe('the self-test digests', () => {
  test('are the native library\'s', { skip: !hasNativeBuild() && 'no native build' }, () => {
    const oracle = nativeOracle();
    try {
      const input = sweepWords();
      assert.equal(expected.inFrames, input.length);
      for (const c of expected.cases) {
        const out = oracle.run(1, SELFTEST_RATES.in, SELFTEST_RATES.out, c.quality, input);
        assert.deepEqual({ outFrames: out.length, digest: digest(out) }, { outFrames: c.outFrames, digest: c.digest }, `level ${c.quality}`);
      }
    } finally {
      oracle.dispose();
    }
  });

  test('are what both modules give under Node, and a wrong one fails the verdict', () => {
    for (const api of Object.values(modules)) assert.equal(runSelftest(api, expected).ok, true);
    const wrong = structuredClone(expected);
    wrong.cases[1].digest = '0x0000000000000000';
    const verdict = runSelftest(modules.simd, wrong);
    assert.equal(verdict.ok, false);
    assert.deepEqual(verdict.cases.map((c) => c.equal), [true, false, true]);
  });
});

test('the container\'s rate is read from each format\'s header', () => {
  const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));
  const be32 = (v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const le32 = (v) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, v >>> 24];
  // STREAMINFO with a 20-bit rate of 88200.
  const streaminfo = [0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 88200 >> 12, (88200 >> 4) & 255, ((88200 & 15) << 4) | 2, 0x70, 0, 0, 0, 0];
  const oggPage = (packet) => bytes('OggS', new Array(22).fill(0), [1, packet.length], packet);
  // A 22050 Hz AIFF: 80-bit 22050 = 0x400D AC44 0000 0000 0000.
  const aiffComm = bytes('COMM', be32(18), [0, 1, 0, 0, 0, 0, 0, 16, 0x40, 0x0d, 0xac, 0x44, 0, 0, 0, 0, 0, 0]);
  const stsd = bytes(be32(16 + 36), 'stsd', be32(0), be32(1), be32(36), 'mp4a', new Array(24).fill(0), be32(44100 * 65536));
  const box = (type, ...inner) => {
    const body = bytes(...inner);
    return bytes(be32(8 + body.length), type, body);
  };
  const cases = [
    ['WAV', wavFile(new Int16Array(4), 1, 22050), 22050],
    ['RF64', bytes('RF64', le32(0), 'WAVE', 'ds64', le32(4), [0, 0, 0, 0], 'fmt ', le32(16), [1, 0, 2, 0], le32(96000), new Array(8).fill(0)), 96000],
    ['AIFF', bytes('FORM', be32(4 + aiffComm.length), 'AIFF', aiffComm), 22050],
    ['FLAC', bytes('fLaC', [0x80, 0, 0, 34], streaminfo, new Array(16).fill(0)), 88200],
    ['Ogg Vorbis', oggPage(bytes('\x01vorbis', le32(0), [2], le32(11025), new Array(8).fill(0))), 11025],
    ['Ogg Opus', oggPage(bytes('OpusHead', [1, 2, 0, 0], le32(44100), new Array(4).fill(0))), 48000],
    ['MPEG audio after an ID3 tag', bytes('ID3', [4, 0, 0, 0, 0, 0, 2], [0, 0], [0xff, 0xf3, 0x84, 0], new Array(12).fill(0)), 24000],
    ['MP4', bytes(box('ftyp', 'M4A ', be32(0)), box('moov', box('trak', box('mdia', box('minf', box('stbl', stsd)))))), 44100],
    ['something else', bytes('not audio at all, really'), null],
  ];
  for (const [what, file, rate] of cases) assert.equal(containerRate(file)?.rate ?? null, rate, what);
});

describe('the demo page', { skip: browserMissing }, () => {
  test('passes its self-test against the native digests, with SIMD', async () => {
    const server = await serve(packageDir);
    try {
      await withBrowser(async (browser) => {
        const url = `http://127.0.0.1:${server.address().port}/demo/?selftest`;
        const { text, errors } = await pageResult(browser, url, '#selftest-json');
        assert.deepEqual(errors, []);
        const verdict = JSON.parse(text);
        assert.equal(verdict.ok, true, text);
        assert.equal(verdict.simd, true);
        assert.deepEqual(verdict.cases.map((c) => c.digest), expected.cases.map((c) => c.digest));
      });
    } finally {
      server.close();
    }
  });

  test('decodes a file at its container\'s rate and converts it', async () => {
    const server = await serve(packageDir);
    try {
      await withBrowser(async (browser) => {
        const page = await browser.newPage();
        await page.goto(`http://127.0.0.1:${server.address().port}/demo/`);
        const file = wavFile(words(2 * 22050, 5), 2, 22050);
        await page.setInputFiles('#file', { name: 'noise.wav', mimeType: 'audio/wav', buffer: file });
        await page.waitForSelector('#input-info[data-rate]', { state: 'attached' });
        assert.equal(await page.getAttribute('#input-info', 'data-rate'), '22050');
        assert.match(await page.textContent('#input-info'), /WAV at 22050 Hz \(the container's rate\), 2 ch, 1\.00 s, decoded without resampling/);
        await page.selectOption('#rate', '48000');
        await page.click('#convert');
        await page.waitForSelector('body[data-converted]', { state: 'attached' });
        assert.match(await page.textContent('#time'), /ms \(SIMD128\)/);
        await page.close();
      });
    } finally {
      server.close();
    }
  });
});
