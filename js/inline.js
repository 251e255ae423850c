// velmodsp with everything inside the JavaScript: the two modules as
// base64 and the AudioWorklet processor as text (dist/inline-assets.js,
// written by tools/build-dist.mjs), for bundlers that do not copy the files
// named with `new URL(..., import.meta.url)` (esbuild, Rollup) and for
// bundles for Node.  The same API as the main entry and as 'velmodsp/worklet':
//
//   import { load, createCaptureNode } from 'velmodsp/inline';
//
// About 300 KB of JavaScript, against 200 KB of .wasm files for the main
// entry.  The processor is added to a worklet from a blob: URL, which a
// page's Content-Security-Policy must allow (script-src blob:).
import { createPackage } from './src/package.js';
import { createNodeFactories } from './src/nodes.js';
import { simdModule, scalarModule, processorSource } from './dist/inline-assets.js';

export { DEFAULT_QUALITY, engineHasSimd } from './src/core.js';

function decode(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function fetchSource(source) {
  const response = await fetch(source);
  if (!response.ok) throw new Error(`velmodsp: cannot load ${source}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

export const { compile, instantiate, load, simd, resample, Resampler, DriftController } = createPackage({
  bytesOf: (simd) => decode(simd ? simdModule : scalarModule),
  fetchSource,
});

let processorUrl = null;
export const { createCaptureNode, createPlaybackNode } = createNodeFactories({
  compile,
  processorUrl: () => (processorUrl ??= URL.createObjectURL(new Blob([processorSource], { type: 'text/javascript' }))),
});
