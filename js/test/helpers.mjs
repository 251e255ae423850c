// Shared by the package's tests: both modules, loaded once.
import { load } from '../node.js';

export const modules = {
  simd: await load({ simd: true }),
  scalar: await load({ simd: false }),
};

// Deterministic noise with runs of extremes and silence, as int16 words.
export function words(n, seed = 1) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return s >>> 0;
  };
  const out = new Int16Array(n);
  for (let start = 0; start < n; start += 64) {
    const kind = next() % 4;
    for (let i = start; i < Math.min(n, start + 64); i++) {
      if (kind === 0) out[i] = (next() & 0xffff) - 32768;
      else if (kind === 1) out[i] = ((next() & 0xffff) - 32768) >> 6;
      else if (kind === 2) out[i] = (i / 3) % 2 >= 1 ? 32767 : -32768;
      else out[i] = 0;
    }
  }
  return out;
}

// The words as floats at +-1.0 that round back to the same words.
export function unitFloats(w) {
  const out = new Float32Array(w.length);
  for (let i = 0; i < w.length; i++) out[i] = w[i] / 32768;
  return out;
}

export function concat(parts, Type) {
  const out = new Type(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
