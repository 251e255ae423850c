// The demo's self-test, shared by the page (?selftest, or its button) and
// the package's tests: the built-in sweep converted at three levels, each
// output's digest compared with the one the native library gives for the
// same words (selftest-expected.json, kept in the repository and checked
// against the native build by the package's tests).  Equal digests mean
// this engine's output is the native library's, bit for bit.

// A logarithmic sine sweep from 20 Hz to `top` Hz at half scale, on whole
// int16 steps (so that the int16 and float paths see the same words).
export function sweep(rate = 48000, seconds = 2, top = 20000) {
  const n = Math.round(rate * seconds);
  const out = new Float32Array(n);
  const k = Math.log(top / 20);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const f = 20 * Math.exp((k * i) / n);
    phase += f / rate;
    phase -= Math.floor(phase);
    out[i] = Math.round(16384 * Math.sin(2 * Math.PI * (Math.round(phase * 65536) / 65536))) / 32768;
  }
  return out;
}

// The sweep as the words both libraries convert.
export function sweepWords() {
  const input = sweep(SELFTEST_RATES.in);
  return Int16Array.from(input, (v) => Math.round(v * 32768));
}

// FNV-1a over the little-endian bytes of int16 words, 64 bits, as hex.
export function digest(words) {
  let h = 0xcbf29ce484222325n;
  const prime = 0x100000001b3n;
  const mask = 0xffffffffffffffffn;
  for (let i = 0; i < words.length; i++) {
    const w = words[i] & 0xffff;
    h = ((h ^ BigInt(w & 0xff)) * prime) & mask;
    h = ((h ^ BigInt(w >> 8)) * prime) & mask;
  }
  return '0x' + h.toString(16).padStart(16, '0');
}

export const SELFTEST_RATES = { in: 48000, out: 16000 };
export const SELFTEST_LEVELS = [0, 4, 10];

// Converts the sweep at each level and compares with `expected` (the
// parsed selftest-expected.json); `now` gives milliseconds.
export function runSelftest(api, expected, now = () => performance.now()) {
  const words = sweepWords();
  const cases = SELFTEST_LEVELS.map((quality) => {
    const start = now();
    const out = api.resample(words, SELFTEST_RATES.in, SELFTEST_RATES.out, { quality });
    const ms = now() - start;
    const native = expected.cases.find((c) => c.quality === quality);
    const got = digest(out);
    return {
      quality,
      outFrames: out.length,
      nativeFrames: native?.outFrames ?? null,
      digest: got,
      native: native?.digest ?? null,
      equal: native !== undefined && got === native.digest && out.length === native.outFrames,
      ms: Math.round(ms * 100) / 100,
    };
  });
  return { ok: cases.every((c) => c.equal), simd: api.simd, inFrames: words.length, cases };
}
