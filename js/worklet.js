// AudioWorklet nodes over velmodsp's processors:
//
//   import { createCaptureNode } from 'velmodsp/worklet';
//   const capture = await createCaptureNode(context, { outRate: 16000, frameLength: 320 });
//   capture.onframe = (samples) => vad.push(samples);   // 20 ms at 16 kHz
//   microphone.connect(capture.node);
//
// The processors are one self-contained file, dist/worklet-processor.js,
// named with `new URL(..., import.meta.url)` as the modules are: Vite and
// webpack copy it beside the bundle.  For esbuild and Rollup, the same
// functions come from 'velmodsp/inline', which adds the processor from a
// Blob of its text.
import { compile } from './index.js';
import { createNodeFactories } from './src/nodes.js';

export const { createCaptureNode, createPlaybackNode } = createNodeFactories({
  compile,
  processorUrl: () => new URL('./dist/worklet-processor.js', import.meta.url),
});
