// The package under Node: exactness against the native library, streaming
// against one-shot conversion, the two modules against each other, the
// errors, and memory.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import * as velmodsp from '../node.js';
import { modules, words, unitFloats, concat, nativeOracle } from './helpers.mjs';

// Up, down, odd ratios, several channel counts, both table layouts.
const CONVERSIONS = [
  { channels: 1, inRate: 48000, outRate: 16000, quality: 4 },
  { channels: 1, inRate: 44100, outRate: 48000, quality: 10 },
  { channels: 2, inRate: 48000, outRate: 44100, quality: 4 },
  { channels: 2, inRate: 8000, outRate: 48000, quality: 7 },
  { channels: 6, inRate: 96000, outRate: 44100, quality: 2 },
  { channels: 1, inRate: 44100, outRate: 44101, quality: 0 },
  { channels: 3, inRate: 16000, outRate: 16000, quality: 5 },
];

describe('exactness', () => {
  const oracle = nativeOracle();
  test('int16 output equals the native library word for word', { skip: oracle ? false : 'no native build' }, () => {
    try {
      for (const c of CONVERSIONS) {
        const input = words(9000 * c.channels, c.inRate + c.quality);
        const expected = oracle.run(c.channels, c.inRate, c.outRate, c.quality, input);
        for (const [name, api] of Object.entries(modules)) {
          const got = api.resample(input, c.inRate, c.outRate, c);
          assert.equal(got.length, expected.length, `${name} ${JSON.stringify(c)}: length`);
          assert.deepEqual(got, expected, `${name} ${JSON.stringify(c)}`);
        }
      }
    } finally {
      oracle.dispose();
    }
  });

  test('float input on whole words gives the int16 output divided by 32768', () => {
    for (const c of CONVERSIONS.slice(0, 4)) {
      const w = words(3000 * c.channels, 7);
      const ints = modules.simd.resample(w, c.inRate, c.outRate, c);
      const floats = modules.simd.resample(unitFloats(w), c.inRate, c.outRate, c);
      assert.equal(floats.constructor, Float32Array);
      assert.deepEqual(floats, unitFloats(ints));
    }
  });

  test('floats round to the nearest word and are limited to full scale', () => {
    // Half-way values go to the even word; the words' own stream is the
    // reference.
    const f = new Float32Array([0.5 / 32768, 1.5 / 32768, -2.5 / 32768, 1.5, -7, NaN, 0.25, 32767.6 / 32768]);
    const w = new Int16Array([0, 2, -2, 32767, -32768, 0, 8192, 32767]);
    const a = modules.simd.resample(f, 48000, 44100, { quality: 3 });
    const b = modules.simd.resample(w, 48000, 44100, { quality: 3 });
    assert.deepEqual(a, unitFloats(b));
  });

  test('the SIMD and scalar modules agree', () => {
    for (const c of CONVERSIONS) {
      const input = unitFloats(words(5000 * c.channels, 3));
      assert.deepEqual(modules.simd.resample(input, c.inRate, c.outRate, c),
        modules.scalar.resample(input, c.inRate, c.outRate, c), JSON.stringify(c));
    }
    assert.equal(modules.simd.simd, true);
    assert.equal(modules.scalar.simd, false);
    const r = new modules.simd.Resampler({ inRate: 48000, outRate: 16000 });
    assert.equal(r.simd, true);
    r.free();
  });
});

describe('whole streams', () => {
  test('the length is round(frames * out / in), zero included', () => {
    for (const [frames, inRate, outRate, expected] of [
      [0, 48000, 16000, 0],
      [1, 48000, 16000, 0],
      [2, 48000, 16000, 1],
      [1, 8000, 192000, 24],
      [11, 192000, 8000, 0],
      [48000, 48000, 44100, 44100],
      [1001, 44100, 48000, Math.round((1001 * 160) / 147)],
    ]) {
      const out = modules.simd.resample(new Int16Array(frames * 2), inRate, outRate, { channels: 2 });
      assert.equal(out.length, expected * 2, `${frames} frames ${inRate} -> ${outRate}`);
    }
  });

  test('a stream longer than the pieces resample() feeds comes out whole, at any channel count', () => {
    // resample() feeds 2^18 frames at a time: more than that, and a count of
    // channels that divides no power of two, shows a piece that splits a frame.
    for (const channels of [1, 3, 6]) {
      const w = words(channels * ((1 << 18) + 5001), 13 + channels);
      const r = new modules.simd.Resampler({ inRate: 44100, outRate: 48000, channels });
      const streamed = concat([r.process(w.subarray(0, 1000 * channels)), r.process(w.subarray(1000 * channels), { last: true })], Int16Array);
      r.free();
      assert.deepEqual(modules.simd.resample(w, 44100, 48000, { channels }), streamed, `${channels} channels`);
    }
  });

  test('streaming in any chunking equals one-shot conversion', () => {
    const chunkings = [[1], [2, 0, 3], [7], [128], [480], [1000, 1], [4097], [0, 17, 255, 1, 64]];
    for (const c of CONVERSIONS.slice(0, 5)) {
      const w = words(6000 * c.channels, 11);
      for (const [type, input] of [['int16', w], ['float', unitFloats(w)]]) {
        const whole = modules.simd.resample(input, c.inRate, c.outRate, c);
        for (const sizes of chunkings) {
          const r = new modules.simd.Resampler(c);
          const parts = [];
          let at = 0;
          for (let k = 0; at < input.length; k++) {
            const n = Math.min(sizes[k % sizes.length] * c.channels, input.length - at);
            parts.push(r.process(input.subarray(at, at + n)));
            at += n;
          }
          parts.push(r.process(input.subarray(at), { last: true }));
          r.free();
          assert.deepEqual(concat(parts, input.constructor), whole, `${type} ${JSON.stringify(c)} ${sizes}`);
        }
      }
    }
  });

  test('reset starts a new stream; quality and rates can change on the way', () => {
    const w = words(4000, 5);
    const r = new modules.simd.Resampler({ inRate: 48000, outRate: 16000, quality: 8 });
    const once = concat([r.process(w), r.process(new Int16Array(0), { last: true })], Int16Array);
    assert.equal(r.ended, true);
    r.reset();
    assert.equal(r.ended, false);
    assert.deepEqual(r.process(w, { last: true }), once);
    r.reset();
    assert.equal(r.quality, 8);
    r.quality = 2;
    assert.equal(r.quality, 2);
    assert.equal(r.inputLatency, 48);
    r.setRate(44100, 48000);
    assert.deepEqual([r.inRate, r.outRate], [44100, 48000]);
    assert.ok(r.outputLatency > 0);
    r.free();
    r.free(); // a second free does nothing
  });
});

describe('errors', () => {
  const { Resampler, resample } = modules.simd;
  const good = { inRate: 48000, outRate: 16000 };
  const cases = [
    ['samples of the wrong type', () => resample([0, 1], 48000, 16000), TypeError, /Float32Array.*Int16Array, not an Array/],
    ['a Float64Array', () => resample(new Float64Array(4), 48000, 16000), TypeError, /not Float64Array/],
    ['a rate that is not a number', () => resample(new Int16Array(4), '48000', 16000), TypeError, /inRate must be a number/],
    ['a fractional rate', () => resample(new Int16Array(4), 44100.5, 16000), RangeError, /inRate must be a whole number/],
    ['a zero rate', () => new Resampler({ inRate: 48000, outRate: 0 }), RangeError, /outRate must be a whole number/],
    ['a negative rate', () => new Resampler({ inRate: -1, outRate: 8000 }), RangeError, /inRate/],
    ['a rate beyond 32 bits', () => new Resampler({ inRate: 2 ** 32, outRate: 8000 }), RangeError, /inRate/],
    ['a missing rate', () => new Resampler({ inRate: 48000 }), TypeError, /outRate must be a number, not undefined/],
    ['a quality of 11', () => new Resampler({ ...good, quality: 11 }), RangeError, /quality must be a whole number from 0 to 10/],
    ['zero channels', () => new Resampler({ ...good, channels: 0 }), RangeError, /channels/],
    ['options that are not an object', () => new Resampler(48000), TypeError, /options must be an object/],
    ['options that are null', () => new Resampler(null), TypeError, /options must be an object, not null/],
    ['options that are an Array', () => new Resampler([]), TypeError, /options must be an object, not an Array/],
    ['a quality of null', () => new Resampler({ ...good, quality: null }), TypeError, /quality must be a number, not null/],
    ['channels of null', () => new Resampler({ ...good, channels: null }), TypeError, /channels must be a number, not null/],
    ['resample options that are an Array', () => resample(new Int16Array(4), 48000, 16000, []), TypeError, /resample options must be an object, not an Array/],
    ['resample with channels of null', () => resample(new Int16Array(4), 48000, 16000, { channels: null }), TypeError, /channels must be a number, not null/],
    ['a chunk of a wrong type', () => new Resampler(good).process(new Uint8Array(4)), TypeError, /the chunk must be/],
    ['a chunk of part frames', () => new Resampler({ ...good, channels: 2 }).process(new Int16Array(3)), RangeError, /not a whole number of 2-channel frames/],
    ['a chunk too long for one call', () => new Resampler(good).process(new Int16Array(2 ** 26 + 2)), RangeError, /give at most 67108864 at a time/],
    ['last that is not a boolean', () => new Resampler(good).process(new Int16Array(2), { last: 1 }), TypeError, /last must be a boolean/],
    ['a chunk after last', () => {
      const r = new Resampler(good);
      r.process(new Int16Array(2), { last: true });
      r.process(new Int16Array(2));
    }, RangeError, /the stream has ended/],
    ['a call after free', () => {
      const r = new Resampler(good);
      r.free();
      r.process(new Int16Array(2));
    }, TypeError, /freed/],
    ['a quality set out of range', () => {
      new Resampler(good).quality = -1;
    }, RangeError, /quality/],
  ];
  for (const [what, call, type, text] of cases)
    test(what, () => assert.throws(call, (e) => e instanceof type && text.test(e.message)));

  test('processInto checks everything before the stream moves', () => {
    const w = unitFloats(words(960, 21));
    const fresh = () => new Resampler({ inRate: 48000, outRate: 16000 });
    const r = fresh();
    const room = r.outputFrames(480);
    for (const [call, type, text] of [
      [() => r.processInto(new Float64Array(480), new Float64Array(480)), TypeError, /the chunk must be a Float32Array .*not Float64Array/],
      [() => r.processInto(w.subarray(0, 480), new Int16Array(480)), TypeError, /output array must be a Float32Array/],
      [() => r.processInto(w.subarray(0, 480), new Float32Array(room - 1)), RangeError, new RegExp(`holds ${room - 1} samples; this call writes ${room}`)],
      [() => r.processInto(w.subarray(0, 480), new Float32Array(480), 1), TypeError, /last must be a boolean/],
    ])
      assert.throws(call, (e) => e instanceof type && text.test(e.message));
    // Nothing was consumed: the stream goes on as a fresh one.
    const out = new Float32Array(r.maxOutputFrames(480));
    const parts = [];
    for (const at of [0, 480]) parts.push(out.slice(0, r.processInto(w.subarray(at, at + 480), out)));
    const other = fresh();
    assert.deepEqual(concat(parts, Float32Array), concat([other.process(w.subarray(0, 480)), other.process(w.subarray(480))], Float32Array));
    assert.equal(out.length >= room, true);
    r.free();
    other.free();
  });

  test('a ratio of 1 to 2^32 - 1 takes chunks until one would give more output than a call returns', () => {
    // The filter's delay first: no output, and no memory asked for the
    // output of frames that do not come.
    const r = new Resampler({ inRate: 1, outRate: 2 ** 32 - 1 });
    assert.equal(r.process(new Int16Array(2)).length, 0);
    assert.throws(() => r.process(new Int16Array(100)), (e) =>
      e instanceof RangeError && /this chunk of 100 frames would give \d+ output frames, more than one call returns/.test(e.message));
    r.free();
  });

  test('outputFrames is what the next call writes', () => {
    const r = new Resampler({ inRate: 44100, outRate: 48000, channels: 2 });
    for (const n of [0, 1, 7, 300, 4096]) {
      const expected = r.outputFrames(n);
      assert.equal(r.process(new Int16Array(2 * n)).length, 2 * expected, `${n} frames`);
    }
    const tail = r.outputFrames(5, true);
    assert.equal(r.process(new Int16Array(10), { last: true }).length, 2 * tail);
    r.free();
  });

  test('a ratio the position cannot be carried to says so, and changes nothing', () => {
    const r = new Resampler({ inRate: 48000, outRate: 47999 });
    r.process(new Int16Array(1001));
    // Terms near 2^32 in lowest terms: the position's fraction times the new
    // denominator passes 32 bits.
    assert.throws(() => r.setRate(4000000007, 4000000009), (e) =>
      e instanceof RangeError && e.code === 5 &&
      /cannot set the rates to 4000000007 -> 4000000009 Hz here: .*ratio 4000000007\/4000000009 .*nothing changed.*reset\(\)/.test(e.message));
    assert.deepEqual([r.inRate, r.outRate], [48000, 47999]);
    r.reset();
    r.setRate(4000000007, 4000000009);
    r.free();
  });

  test('a filter beyond the library\'s limits is named as such, not as a lack of memory', () => {
    assert.throws(() => new Resampler({ inRate: 2 ** 32 - 1, outRate: 1 }), (e) =>
      e instanceof RangeError && e.code === 1 && /the filter for 4294967295 -> 1 Hz at level 4 .* cannot be built: its length/.test(e.message));
  });

  test('the package exports need load() first only once', async () => {
    await velmodsp.load();
    assert.equal(typeof velmodsp.simd(), 'boolean');
    const r = new velmodsp.Resampler(good);
    assert.ok(r instanceof velmodsp.Resampler);
    r.free();
    for (const bad of [null, [], 3]) await assert.rejects(velmodsp.load(bad), TypeError);
  });

  test('instantiate() serves the package exports as load() does', () => {
    const script = `
      import { compile, instantiate, resample, simd } from ${JSON.stringify(new URL('../node.js', import.meta.url).href)};
      const { module } = await compile({ simd: false });
      instantiate(module);
      console.log(simd(), resample(new Int16Array(480), 48000, 16000).length);`;
    const said = execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
    assert.equal(said.trim(), 'false 160');
  });
});

describe('memory', () => {
  for (const [name, api] of Object.entries(modules)) {
    test(`10^5 create/process/free cycles leave the ${name} module's memory where it started`, () => {
      const chunk = new Float32Array(256);
      const warm = new api.Resampler({ inRate: 48000, outRate: 16000 });
      warm.process(chunk, { last: true });
      warm.free();
      const heap = api.heapInUse(), bytes = api.memoryBytes();
      for (let i = 0; i < 100000; i++) {
        const r = new api.Resampler({ inRate: 48000, outRate: 16000 });
        r.process(chunk, { last: i % 2 === 0 });
        r.free();
      }
      assert.equal(api.heapInUse(), heap);
      assert.equal(api.memoryBytes(), bytes);
    });
  }

  test('Resamplers never freed run into the memory limit with an error that says what to do', async () => {
    const limit = 32 << 20;
    const api = await velmodsp.load({ simd: true, memoryLimit: limit });
    assert.equal(api.memoryLimit, limit);
    const kept = [];
    const error = (() => {
      try {
        for (;;) kept.push(new api.Resampler({ inRate: 44100, outRate: 48000 }));
      } catch (e) {
        return e;
      }
    })();
    assert.ok(kept.length > 100, `${kept.length} made`);
    assert.equal(error.code, 1);
    assert.match(error.message, new RegExp(`cannot create the resampler: out of WebAssembly memory\\. .*of its 32 MiB limit and ${kept.length} Resamplers hold memory\\. Call free\\(\\)`));
    assert.ok(api.memoryBytes() <= limit + (2 << 20), `${api.memoryBytes()} bytes`);
    assert.equal(api.liveResamplers(), kept.length);
    for (const r of kept) r.free();
    assert.equal(api.liveResamplers(), 0);
    // The memory is the allocator's again.
    const again = new api.Resampler({ inRate: 44100, outRate: 48000 });
    again.process(new Int16Array(4096), { last: true });
    again.free();
    await assert.rejects(velmodsp.load({ memoryLimit: 1 << 20 }), RangeError);
  });

  test('forgotten Resamplers are freed by the FinalizationRegistry', { skip: typeof gc !== 'function' && 'needs --expose-gc' }, async () => {
    const api = modules.scalar;
    const heap = api.heapInUse();
    (() => {
      for (let i = 0; i < 100; i++) new api.Resampler({ inRate: 44100, outRate: 48000 }).process(new Int16Array(64));
    })();
    assert.ok(api.heapInUse() > heap);
    // Finalizers run after a collection, on a later turn: collect and yield
    // until they have, a bounded number of times.
    for (let round = 0; round < 200 && api.heapInUse() !== heap; round++) {
      gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    assert.equal(api.heapInUse(), heap);
  });
});
