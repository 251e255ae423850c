// The drift setter and the drift controller of the stream layer, as the
// package binds them: fine ratio changes every period that never fail and
// lose no frame, a return to the nominal ratio without a click, and a
// buffer between two clocks held at its fill by the controller.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import * as velmodsp from '../node.js';
import { modules, words } from './helpers.mjs';

const { Resampler, DriftController } = modules.simd;

// The sine predictor's residual y[n+1] + y[n-1] - 2 cos(w) y[n], in 16-bit
// steps: a pure tone gives its rounding, a click stands out.
// The stream's first and last 512 frames (the filter filling and the tone
// ending) are left out.
function residual(floats, omega) {
  const c = 2 * Math.cos(omega);
  let worst = 0;
  for (let n = 512; n + 512 < floats.length; n++)
    worst = Math.max(worst, Math.abs((floats[n + 1] + floats[n - 1] - c * floats[n]) * 32768));
  return worst;
}

describe('adjustPpm', () => {
  test('a drift walking by 1 ppm every period never fails and loses no frame', () => {
    // Steps of 1 ppm at 48 kHz are finer than any ratio of 32-bit terms the
    // position can be carried to: the drift setter's own ratios take them.
    for (const api of Object.values(modules)) {
      const r = new api.Resampler({ inRate: 48000, outRate: 48000, quality: 4 });
      const chunk = new Int16Array(256);
      let ppm = 0, step = 1, expected = 0, out = 0;
      for (let period = 0; period < 2000; period++) {
        r.adjustPpm(ppm);
        out += r.process(chunk).length;
        expected += 256 / (1 + ppm * 1e-6);
        if (Math.abs(ppm + step) > 50) step = -step;
        ppm += step;
      }
      assert.equal(r.driftPpm, ppm - step);
      // The output follows the drifts asked for within the filter's delay
      // and a step of the drift's ratios.
      assert.ok(Math.abs(out + r.outputLatency - expected) < 2, `${out} + ${r.outputLatency} frames against ${expected}`);
      r.free();
    }
  });

  test('going back to the nominal ratio does not click', () => {
    const omega = (2 * Math.PI * 997) / 48000;
    const tone = Float32Array.from({ length: 48000 * 2 }, (_, i) => Math.round(16384 * Math.sin(omega * i)) / 32768);
    const r = new Resampler({ inRate: 48000, outRate: 48000, quality: 8 });
    const parts = [];
    let at = 0;
    for (let period = 0; at + 256 <= tone.length; period++, at += 256) {
      // 21 ppm for a while (1 Hz at 48 kHz), then 0, and so on.
      const ppm = Math.floor(period / 40) % 2 === 0 ? 20.8 : 0;
      r.adjustPpm(ppm);
      const part = r.process(tone.subarray(at, at + 256));
      parts.push(part);
    }
    const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
    let k = 0;
    for (const p of parts) {
      out.set(p, k);
      k += p.length;
    }
    const steady = residual(modules.simd.resample(tone, 48000, 48000, { quality: 8 }), omega);
    const drifted = residual(out, omega);
    assert.ok(drifted <= 2 * steady, `${drifted} against ${steady} at one ratio`);
    r.free();
  });

  const good = { inRate: 48000, outRate: 48000 };
  for (const [what, call, type, text] of [
    ['a drift that is not a number', (r) => r.adjustPpm('5'), TypeError, /ppm must be a number, not string/],
    ['a drift of NaN', (r) => r.adjustPpm(NaN), RangeError, /ppm must be a number from -10000 to 10000, not NaN/],
    ['a drift beyond 1%', (r) => r.adjustPpm(10001), RangeError, /from -10000 to 10000, not 10001/],
    ['a ratio too fine for the drift\'s ratios', (r) => {
      r.setRate(1, 100003);
      r.adjustPpm(1);
    }, RangeError, /cannot drift the stream: its ratio 1\/100003 .* above 65536/],
  ])
    test(`refuses ${what}`, () => {
      const r = new Resampler(good);
      assert.throws(() => call(r), (e) => e instanceof type && text.test(e.message));
      r.free();
    });

  test('setRate() sets the drift back to 0', () => {
    const r = new Resampler(good);
    r.adjustPpm(-300);
    assert.equal(r.driftPpm, -300);
    r.setRate(44100, 48000);
    assert.equal(r.driftPpm, 0);
    r.free();
  });
});

describe('DriftController', () => {
  test('holds a buffer between two clocks 300 ppm apart at its fill', () => {
    // The stream's output fills a buffer that a consumer 300 ppm fast
    // drains; the controller, fed the fill once per 256-frame period, finds
    // the drift that holds it.
    const r = new Resampler({ inRate: 48000, outRate: 48000, quality: 4 });
    const control = new DriftController(2048, { periodFrames: 256 });
    const input = words(256, 3);
    let fill = 2048, owed = 0, lowest = Infinity, highest = -Infinity;
    for (let period = 0; period < 30000; period++) {
      r.adjustPpm(control.update(fill));
      fill += r.process(input).length;
      owed += 256 * (1 + 300e-6);
      fill -= Math.floor(owed);
      owed -= Math.floor(owed);
      assert.ok(fill > 0, `ran dry in period ${period}`);
      if (period >= 20000) {
        lowest = Math.min(lowest, fill);
        highest = Math.max(highest, fill);
      }
    }
    assert.ok(lowest >= 2048 - 16 && highest <= 2048 + 16, `settled between ${lowest} and ${highest}`);
    assert.ok(Math.abs(control.ppm + 300) < 30, `${control.ppm} ppm`);
    control.reset();
    assert.equal(control.ppm, 0);
    control.free();
    r.free();
  });

  test('takes its tuning, checked, and the package exports it after load()', async () => {
    const c = new DriftController(100, { response: 50, damping: 0.7, smoothing: 1, limitPpm: 20 });
    assert.deepEqual({ ...c.tuning }, { response: 50, damping: 0.7, smoothing: 1, limitPpm: 20 });
    assert.equal(c.update(1e9), 20, 'held at its limit');
    assert.equal(c.update(NaN), 20, 'a fill that is not a number changes nothing');
    c.free();
    assert.throws(() => c.update(1), /has been freed/);
    for (const [options, text] of [
      [{ limitPpm: 20000 }, /limitPpm must be at most 10000/],
      [{ response: 0 }, /response must be a finite number of at least 1/],
      [{ periodFrames: null }, /periodFrames must be a number, not null/],
      [[], /options must be an object, not an Array/],
    ])
      assert.throws(() => new DriftController(100, options), text);
    assert.throws(() => new DriftController(Infinity), RangeError);
    await velmodsp.load();
    assert.ok(new velmodsp.DriftController(10) instanceof velmodsp.DriftController);
  });
});
