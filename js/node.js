// velmodsp under Node (the `node` condition of the package's exports): the
// same API as index.js, with the modules read from the package's folder.
//
//   import { load } from 'velmodsp';
//   const velmodsp = await load();
//
// A bundle for Node that does not carry the .wasm files beside it (esbuild's
// --platform=node) should import 'velmodsp/inline' instead.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

import { createPackage } from './src/package.js';

export { DEFAULT_QUALITY, engineHasSimd } from './src/core.js';

const moduleUrl = (simd) =>
  simd ? new URL('./dist/velmodsp-simd.wasm', import.meta.url) : new URL('./dist/velmodsp.wasm', import.meta.url);

async function readBytes(url, hint = '') {
  if (url.protocol !== 'file:') {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`velmodsp: cannot load ${url}: HTTP ${response.status}`);
    return response.arrayBuffer();
  }
  try {
    return await readFile(url);
  } catch (error) {
    throw new Error(`velmodsp: cannot read ${fileURLToPath(url)}: ${error.code ?? error.message}. ${hint}`.trim());
  }
}

export const { compile, instantiate, load, simd, resample, Resampler, DriftController } = createPackage({
  bytesOf: (simd) =>
    readBytes(
      moduleUrl(simd),
      "If this code was bundled, import 'velmodsp/inline', which carries the modules inside the JavaScript, " +
        "or copy the package's dist/*.wasm beside the bundle, into dist/.",
    ),
  fetchSource: (source) => readBytes(new URL(source, import.meta.url)),
});
