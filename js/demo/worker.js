// Converts in the background so that the page stays responsive: the input
// is fed to a Resampler in tenths of a second, with progress after each.
// The self-test runs here too, against the native library's digests.
import { load } from '../index.js';
import { runSelftest } from './selftest.js';

const ready = load();

async function nativeDigests() {
  const response = await fetch(new URL('./selftest-expected.json', import.meta.url));
  if (!response.ok) throw new Error(`cannot load selftest-expected.json: HTTP ${response.status}`);
  return response.json();
}

self.onmessage = async ({ data }) => {
  try {
    const api = await ready;
    if (data.type === 'selftest') {
      self.postMessage({ type: 'selftest', verdict: runSelftest(api, await nativeDigests()) });
      return;
    }
    const { samples, channels, inRate, outRate, quality } = data;
    const start = performance.now();
    const r = new api.Resampler({ inRate, outRate, channels, quality });
    const step = Math.max(1, Math.round(inRate / 10)) * channels;
    const parts = [];
    let total = 0;
    for (let at = 0; at < samples.length || parts.length === 0; at += step) {
      const end = Math.min(samples.length, at + step);
      const part = r.process(samples.subarray(at, end), { last: end >= samples.length });
      parts.push(part);
      total += part.length;
      self.postMessage({ type: 'progress', done: end / Math.max(1, samples.length) });
      if (end >= samples.length) break;
    }
    r.free();
    const out = new Float32Array(total);
    let k = 0;
    for (const p of parts) out.set(p, (k += p.length) - p.length);
    const ms = performance.now() - start;
    self.postMessage({ type: 'done', samples: out, ms, simd: api.simd }, [out.buffer]);
  } catch (error) {
    self.postMessage({ type: data.type === 'selftest' ? 'selftest-error' : 'error', message: String(error?.message ?? error) });
  }
};
