// The JavaScript package against its peers on npm, in one Node process:
// velmodsp's SIMD128 and scalar modules, a WebAssembly build of
// libsamplerate (@alexanderolsen/libsamplerate-js, its fastest and its best
// sinc converters) and wave-resampler (its sinc mode), on 10 s of 48 kHz
// float32, mono and stereo, to 44.1 and 16 kHz; and the AudioWorklet case,
// 128-frame render quanta from 48 to 16 kHz.
//
//   bash bench/run-js-bench.sh          (installs the peers, writes RESULTS.md)
//   node bench/js_bench.mjs [--quick]   (prints the Markdown section)
//
// Times are the median of several runs of each conversion, in milliseconds
// of wall time; the machine's load is printed with them.
import { readFileSync } from 'node:fs';
import { loadavg, cpus } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

import { load } from '../js/node.js';

const here = dirname(fileURLToPath(import.meta.url));
const peers = createRequire(join(here, 'js-peers', 'package.json'));
const quick = process.argv.includes('--quick');
const REPEAT = quick ? 2 : 7;
const SLOW_REPEAT = quick ? 1 : 3;

const RATE = 48000;
const SECONDS = 10;

// Noise and tones at half scale, interleaved.
function signal(channels) {
  const n = RATE * SECONDS;
  const out = new Float32Array(n * channels);
  let s = 12345;
  for (let i = 0; i < n; i++)
    for (let c = 0; c < channels; c++) {
      s = (s * 1103515245 + 12345) >>> 0;
      const noise = (s / 2 ** 32 - 0.5) * 0.2;
      out[i * channels + c] = noise + 0.3 * Math.sin((2 * Math.PI * (440 + 1000 * c) * i) / RATE);
    }
  return out;
}

function planar(interleaved, channels) {
  const n = interleaved.length / channels;
  return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: n }, (_, i) => interleaved[i * channels + c]));
}

async function median(times, run) {
  const t = [];
  for (let k = 0; k < times; k++) {
    const start = performance.now();
    await run();
    t.push(performance.now() - start);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)];
}

const simd = await load({ simd: true });
const scalar = await load({ simd: false });
const lsr = peers('@alexanderolsen/libsamplerate-js');
const wave = peers('wave-resampler');
const version = (name) => JSON.parse(readFileSync(peers.resolve(`${name}/package.json`), 'utf8')).version;

const contenders = [
  { name: 'velmodsp SIMD128, q4 (default)', run: (x, ch, out) => simd.resample(x, RATE, out, { channels: ch, quality: 4 }), key: 'simd4' },
  { name: 'velmodsp SIMD128, q0', run: (x, ch, out) => simd.resample(x, RATE, out, { channels: ch, quality: 0 }) },
  { name: 'velmodsp SIMD128, q10', run: (x, ch, out) => simd.resample(x, RATE, out, { channels: ch, quality: 10 }) },
  { name: 'velmodsp scalar, q4', run: (x, ch, out) => scalar.resample(x, RATE, out, { channels: ch, quality: 4 }), key: 'scalar4' },
  ...[['SRC_SINC_FASTEST', 'lsrFast'], ['SRC_SINC_BEST_QUALITY', 'lsrBest']].map(([type, key]) => ({
    name: `libsamplerate-js ${version('@alexanderolsen/libsamplerate-js')}, ${type}`,
    key,
    peer: true,
    async run(x, ch, out) {
      const src = await lsr.create(ch, RATE, out, { converterType: lsr.ConverterType[type] });
      const y = src.simple(x);
      src.destroy();
      return y;
    },
  })),
  {
    name: `wave-resampler ${version('wave-resampler')}, sinc`,
    key: 'wave',
    peer: true,
    slow: true,
    run: (x, ch, out) => planar(x, ch).map((p) => wave.resample(p, RATE, out, { method: 'sinc' })),
  },
];

const results = {};
const rows = [];
for (const channels of [1, 2]) {
  const x = signal(channels);
  for (const out of [44100, 16000]) {
    for (const c of contenders) {
      await c.run(x.subarray(0, RATE * channels), channels, out); // warm up
      const ms = await median(c.slow ? SLOW_REPEAT : REPEAT, () => c.run(x, channels, out));
      results[`${c.key ?? c.name}/${channels}/${out}`] = ms;
      rows.push(`| ${channels === 1 ? 'mono' : 'stereo'} | 48000 -> ${out} | ${c.name} | ${ms.toFixed(1)} | ${((SECONDS * 1000) / ms).toFixed(0)}x |`);
    }
  }
}

// The AudioWorklet case: the capture processor's call, a quantum at a time
// into a buffer of its own, no allocation per quantum.
async function perQuantum(api, quality) {
  const x = signal(1);
  const r = new api.Resampler({ inRate: RATE, outRate: 16000, quality });
  const out = new Float32Array(r.maxOutputFrames(128));
  const quanta = x.length / 128;
  const ms = await median(REPEAT, () => {
    for (let q = 0; q < quanta; q++) r.processInto(x.subarray(q * 128, q * 128 + 128), out);
  });
  r.free();
  return (ms * 1000) / quanta; // microseconds
}
const budget = (128 / RATE) * 1e6;
const quantumRows = [];
const quantum = {};
for (const [name, api] of [['SIMD128', simd], ['scalar', scalar]])
  for (const q of [4, 10]) {
    const us = await perQuantum(api, q);
    quantum[`${name}/${q}`] = us;
    quantumRows.push(`| ${name} | q${q} | ${us.toFixed(2)} | ${((100 * us) / budget).toFixed(2)} % |`);
  }

// The targets, from the figures above.
const targetRows = [];
let allMet = true;
const target = (what, ok, arithmetic) => {
  allMet &&= ok;
  targetRows.push(`| ${what} | ${arithmetic} | ${ok ? 'met' : 'missed'} |`);
};
for (const channels of [1, 2])
  for (const out of [44100, 16000]) {
    const at = (k) => results[`${k}/${channels}/${out}`];
    const fastestPeer = Math.min(at('lsrFast'), at('wave'));
    target(`SIMD q4 faster than every peer's fastest sinc, ${channels === 1 ? 'mono' : 'stereo'} 48000 -> ${out}`,
      at('simd4') < fastestPeer, `${at('simd4').toFixed(1)} ms < ${fastestPeer.toFixed(1)} ms (${(fastestPeer / at('simd4')).toFixed(2)}x)`);
    target(`SIMD >= 3x scalar at q4, ${channels === 1 ? 'mono' : 'stereo'} 48000 -> ${out}`,
      at('scalar4') >= 3 * at('simd4'), `${at('scalar4').toFixed(1)} / ${at('simd4').toFixed(1)} = ${(at('scalar4') / at('simd4')).toFixed(2)}x`);
  }
target('a render quantum under 5 % of its budget at q4 (SIMD)', quantum['SIMD128/4'] < 0.05 * budget,
  `${quantum['SIMD128/4'].toFixed(2)} us / ${budget.toFixed(0)} us = ${((100 * quantum['SIMD128/4']) / budget).toFixed(2)} %`);

const load1 = loadavg().map((v) => v.toFixed(2)).join(', ');
console.log(`Node ${process.version}, ${cpus()[0]?.model ?? 'unknown CPU'}; load average ${load1} at the start of the report${quick ? '; quick run' : ''}.
Median of ${REPEAT} runs (${SLOW_REPEAT} for wave-resampler), wall time of one whole conversion of 10 s.

### One-shot, 10 s of 48 kHz float32

| input | conversion | converter | ms | speed (audio / wall time) |
|---|---|---|---|---|
${rows.join('\n')}

### AudioWorklet: 128-frame quanta, 48000 -> 16000 mono (budget ${budget.toFixed(0)} us)

| module | level | us per quantum | share of the budget |
|---|---|---|---|
${quantumRows.join('\n')}

### Targets

| target | arithmetic | |
|---|---|---|
${targetRows.join('\n')}
`);
process.exitCode = 0;
