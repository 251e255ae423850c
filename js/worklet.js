// Main-thread side of the AudioWorklet processors (worklet-processor.js):
//
//   import { createCaptureNode } from 'velmodsp/worklet';
//   const capture = await createCaptureNode(context, { outRate: 16000, frameLength: 320 });
//   capture.onframe = (samples) => vad.push(samples);   // 20 ms at 16 kHz
//   microphone.connect(capture.node);
import { compile } from './index.js';

const added = new WeakSet();

async function prepare(context, simd) {
  if (!added.has(context)) {
    await context.audioWorklet.addModule(new URL('./worklet-processor.js', import.meta.url));
    added.add(context);
  }
  return compile({ simd });
}

function checkWhole(name, value, low) {
  if (!Number.isInteger(value) || value < low) throw new RangeError(`${name} must be a whole number of at least ${low}, not ${value}`);
}

/**
 * A node that resamples its input (the context's rate) to `outRate` and
 * calls `onframe(samples)` with every `frameLength` frames.
 */
export async function createCaptureNode(context, options) {
  const { outRate, frameLength, channels = 1, quality, format = 'float', simd } = options ?? {};
  checkWhole('outRate', outRate, 1);
  checkWhole('frameLength', frameLength, 1);
  checkWhole('channels', channels, 1);
  if (format !== 'float' && format !== 'int16') throw new RangeError(`format must be 'float' or 'int16', not ${format}`);
  const { module, simd: useSimd } = await prepare(context, simd);
  const node = new AudioWorkletNode(context, 'velmodsp-capture', {
    numberOfInputs: 1,
    numberOfOutputs: 0,
    channelCount: channels,
    channelCountMode: 'explicit',
    processorOptions: { module, simd: useSimd, outRate, frameLength, channels, quality, format },
  });
  const capture = {
    node,
    onframe: null,
    onend: null,
    /** Ends the stream: the tail and the last part frame come as frames. */
    flush: () => node.port.postMessage({ type: 'flush' }),
  };
  node.port.onmessage = ({ data }) => {
    if (data.type === 'frame') capture.onframe?.(data.samples, data.last === true);
    if (data.last || data.type === 'end') capture.onend?.();
  };
  return capture;
}

/**
 * A node that plays interleaved chunks at `inRate`, resampled to the
 * context's rate; `push(samples, last)` queues a chunk (Float32Array at
 * +-1.0 or Int16Array).
 */
export async function createPlaybackNode(context, options) {
  const { inRate, channels = 1, quality, bufferFrames, simd } = options ?? {};
  checkWhole('inRate', inRate, 1);
  checkWhole('channels', channels, 1);
  const { module, simd: useSimd } = await prepare(context, simd);
  const node = new AudioWorkletNode(context, 'velmodsp-playback', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [channels],
    processorOptions: { module, simd: useSimd, inRate, channels, quality, bufferFrames },
  });
  return {
    node,
    push(samples, last = false) {
      if (!(samples instanceof Float32Array) && !(samples instanceof Int16Array))
        throw new TypeError('push() takes a Float32Array or an Int16Array');
      if (samples.length % channels !== 0)
        throw new RangeError(`the chunk holds ${samples.length} samples, not whole ${channels}-channel frames`);
      node.port.postMessage({ type: 'chunk', samples, last });
    },
  };
}
