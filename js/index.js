// velmodsp: exact fixed-point sample-rate conversion in WebAssembly.
//
//   import * as velmodsp from 'velmodsp';
//   await velmodsp.load();
//   const y = velmodsp.resample(x, 48000, 16000);
//
// The package ships two modules next to this file, dist/velmodsp-simd.wasm
// (SIMD128 kernels) and dist/velmodsp.wasm (scalar kernels, for engines
// without SIMD); load() takes the one the engine validates.  The modules are
// named with `new URL(..., import.meta.url)`, which bundlers follow, and read
// from the file system under Node: nothing is fetched from the network.
import { createApi, engineHasSimd, moduleImports, DEFAULT_QUALITY } from './src/core.js';

export { DEFAULT_QUALITY, engineHasSimd };

const moduleUrl = (simd) =>
  simd ? new URL('./dist/velmodsp-simd.wasm', import.meta.url) : new URL('./dist/velmodsp.wasm', import.meta.url);

const isNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

async function bytesOf(url) {
  if (url.protocol === 'file:' && isNode) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`velmodsp: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

// Compiled modules, one per kind, shared by every load() of this realm.
const compiled = new Map();

/**
 * The compiled module of the kind asked for (`simd`: true, false, or
 * undefined for what the engine supports), e.g. to hand to a Worker or an
 * AudioWorklet.  `source` may be the module's bytes, a URL or a
 * WebAssembly.Module of one's own.
 */
export async function compile({ simd, source } = {}) {
  const useSimd = simd ?? engineHasSimd();
  if (useSimd && !engineHasSimd()) throw new Error('velmodsp: this engine does not support WebAssembly SIMD');
  if (source instanceof WebAssembly.Module) return { module: source, simd: useSimd };
  if (source === undefined && compiled.has(useSimd)) return { module: compiled.get(useSimd), simd: useSimd };
  let bytes = source;
  if (bytes === undefined || typeof bytes === 'string' || bytes instanceof URL)
    bytes = await bytesOf(new URL(bytes ?? moduleUrl(useSimd), import.meta.url));
  const module = await WebAssembly.compile(bytes);
  if (source === undefined) compiled.set(useSimd, module);
  return { module, simd: useSimd };
}

/**
 * Instantiates the module synchronously from a compiled WebAssembly.Module
 * (in a Worker or an AudioWorklet that received it) and returns the API.
 */
export function instantiate(module, simd) {
  return createApi(new WebAssembly.Instance(module, moduleImports()), simd);
}

let api = null;

/**
 * Loads a module and returns its API ({simd, resample, Resampler}).  The
 * first load() without options also becomes the API of this package's own
 * exports (velmodsp.resample, velmodsp.Resampler).  Options: `simd`
 * (true, false, or undefined for what the engine supports) and `source`
 * (bytes, a URL or a WebAssembly.Module instead of the shipped file).
 */
export async function load(options = {}) {
  if (options === null || typeof options !== 'object')
    throw new TypeError('load() takes an options object');
  const plain = options.simd === undefined && options.source === undefined;
  if (plain && api) return api;
  const { module, simd } = await compile(options);
  const made = createApi(await WebAssembly.instantiate(module, moduleImports()), simd);
  if (plain || !api) api = made;
  return made;
}

function loaded() {
  if (!api) throw new Error('velmodsp: call and await load() first');
  return api;
}

/** Whether the loaded module uses the SIMD128 kernels. */
export function simd() {
  return loaded().simd;
}

/**
 * Converts a whole stream of interleaved samples (Float32Array at +-1.0, or
 * Int16Array) from inRate to outRate; options {quality = 4, channels = 1}.
 * The output has the exact length round(frames * outRate / inRate) and is
 * aligned with the input (the filter delay skipped, the tail drained).
 */
export function resample(samples, inRate, outRate, options) {
  return loaded().resample(samples, inRate, outRate, options);
}

/** A streaming converter; see index.d.ts. */
export class Resampler {
  constructor(options) {
    return new (loaded().Resampler)(options);
  }
  static [Symbol.hasInstance](value) {
    return api !== null && value instanceof api.Resampler;
  }
}
