// Shared by the package's tests: both modules, loaded once, test signals,
// and the native library as the oracle.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { load } from '../node.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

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

// A 16-bit PCM WAV file.
export function wavFile(samples, channels, rate) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0);
  h.writeUInt32LE(36 + samples.byteLength, 4);
  h.write('WAVEfmt ', 8);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(channels, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * channels * 2, 28);
  h.writeUInt16LE(channels * 2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36);
  h.writeUInt32LE(samples.byteLength, 40);
  return Buffer.concat([h, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength)]);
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

// The native library's whole stream (native_stream.c), built against the
// native build: VELMODSP_NATIVE_BUILD names it (then it must be there), or
// build/ci when present.
const nativeBuild = () => process.env.VELMODSP_NATIVE_BUILD ?? join(root, 'build', 'ci');

/** Whether there is a native build to compare with (VELMODSP_NATIVE_BUILD demands one). */
export function hasNativeBuild() {
  return existsSync(join(nativeBuild(), 'src', 'libvelmodsp.so')) || process.env.VELMODSP_NATIVE_BUILD !== undefined;
}

export function nativeOracle() {
  const build = nativeBuild();
  const lib = join(build, 'src', 'libvelmodsp.so');
  if (!existsSync(lib)) {
    if (process.env.VELMODSP_NATIVE_BUILD) throw new Error(`no native library at ${lib}`);
    return null;
  }
  const dir = mkdtempSync(join(tmpdir(), 'velmodsp-native-'));
  const exe = join(dir, 'native_stream');
  execFileSync('cc', ['-O2', '-std=c99', '-I', join(root, 'include'), '-I', join(build, 'include'),
    join(root, 'js', 'test', 'native_stream.c'), '-o', exe, `-L${join(build, 'src')}`, '-lvelmodsp',
    `-Wl,-rpath,${join(build, 'src')}`]);
  return {
    run(channels, inRate, outRate, quality, input) {
      const out = execFileSync(exe, [channels, inRate, outRate, quality].map(String), {
        input: Buffer.from(input.buffer, input.byteOffset, input.byteLength),
        maxBuffer: 1 << 28,
      });
      return new Int16Array(out.buffer, out.byteOffset, out.byteLength / 2);
    },
    dispose: () => rmSync(dir, { recursive: true, force: true }),
  };
}
