// velmodsp: exact fixed-point sample-rate conversion in WebAssembly.
//
//   import * as velmodsp from 'velmodsp';
//   await velmodsp.load();
//   const y = velmodsp.resample(x, 48000, 16000);
//
// The entry for pages, Workers and any engine other than Node (the
// `browser` and `default` conditions of the package's exports).  The
// package ships two modules, dist/velmodsp-simd.wasm (SIMD128 kernels) and
// dist/velmodsp.wasm (scalar kernels, for engines without SIMD); load()
// takes the one the engine validates.  They are named with
// `new URL(..., import.meta.url)`, which Vite and webpack follow and copy
// beside the bundle; for a bundler that does not (esbuild, Rollup), the
// entry 'velmodsp/inline' carries them inside the JavaScript.  Nothing here
// imports a Node module.
import { createPackage } from './src/package.js';

export { DEFAULT_QUALITY, engineHasSimd } from './src/core.js';

const moduleUrl = (simd) =>
  simd ? new URL('./dist/velmodsp-simd.wasm', import.meta.url) : new URL('./dist/velmodsp.wasm', import.meta.url);

const HINT =
  'A bundler that does not copy the files named with new URL(..., import.meta.url) (esbuild, Rollup) ' +
  "needs the entry 'velmodsp/inline', or the two .wasm files of the package's dist/ served at that address.";

async function fetchBytes(url, hint = '') {
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new Error(`velmodsp: cannot load ${url}: ${error.message}. ${hint}`.trim());
  }
  if (!response.ok) throw new Error(`velmodsp: cannot load ${url}: HTTP ${response.status}. ${hint}`.trim());
  return response.arrayBuffer();
}

export const { compile, instantiate, load, simd, resample, Resampler, DriftController } = createPackage({
  bytesOf: (simd) => fetchBytes(moduleUrl(simd), HINT),
  // A string is relative to the page, as fetch() takes it (a bundler may
  // have replaced import.meta.url with the source file's path).
  fetchSource: (source) => fetchBytes(source),
});
