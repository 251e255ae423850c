// The AudioWorklet processors of velmodsp, registered when this module is
// added to an AudioContext's worklet (see worklet.js, which does that and
// makes the nodes).  The compiled WebAssembly module comes from the main
// thread in processorOptions, so nothing is fetched inside the worklet.
//
//   velmodsp-capture   the node's input, at the context's rate, resampled to
//                      `outRate` and posted to the main thread in frames of
//                      `frameLength` frames (interleaved, Float32Array at
//                      +-1.0 or Int16Array);
//   velmodsp-playback  interleaved chunks posted from the main thread at
//                      `inRate`, resampled to the context's rate and played.
//
// A render quantum allocates nothing: the interleaving buffer, the output
// buffer and the module's own buffers are sized when the node is made.
// Posting a finished frame hands its buffer over and takes a new one, once
// per frame, not per quantum.
/* global sampleRate, registerProcessor, AudioWorkletProcessor */
import { createApi, moduleImports, DEFAULT_QUALITY } from './src/core.js';

const QUANTUM = 128;

function streamOf(options, inRate, outRate) {
  const { module, simd, channels = 1, quality = DEFAULT_QUALITY } = options;
  const api = createApi(new WebAssembly.Instance(module, moduleImports()), simd);
  return { api, resampler: new api.Resampler({ inRate, outRate, channels, quality }), channels };
}

class CaptureProcessor extends AudioWorkletProcessor {
  constructor(nodeOptions) {
    super();
    const o = nodeOptions.processorOptions;
    const { resampler, channels, api } = streamOf(o, sampleRate, o.outRate);
    this.api = api;
    this.resampler = resampler;
    this.channels = channels;
    this.int16 = o.format === 'int16';
    this.frameSamples = o.frameLength * channels;
    this.input = new Float32Array(QUANTUM * channels);
    this.output = new Float32Array(resampler.maxOutputFrames(QUANTUM) * channels);
    this.frame = this.newFrame();
    this.filled = 0;
    this.port.onmessage = (event) => {
      if (event.data?.type === 'flush') this.flush();
    };
    // Size the module's buffers now, so that the first quantum allocates
    // nothing either: convert one quantum of silence and forget it.
    resampler.processInto(this.input, this.output);
    resampler.reset();
  }

  newFrame() {
    return this.int16 ? new Int16Array(this.frameSamples) : new Float32Array(this.frameSamples);
  }

  // Appends output samples to the frame, posting each frame that fills.
  deliver(samples, count) {
    for (let i = 0; i < count; i++) {
      // The float output is a word / 32768, so the word comes back exactly.
      this.frame[this.filled] = this.int16 ? samples[i] * 32768 : samples[i];
      if (++this.filled === this.frameSamples) {
        this.port.postMessage({ type: 'frame', samples: this.frame }, [this.frame.buffer]);
        this.frame = this.newFrame();
        this.filled = 0;
      }
    }
  }

  // Ends the stream: the filter's tail, and the last part frame.
  flush() {
    const tail = this.resampler.process(new Float32Array(0), { last: true });
    this.deliver(tail, tail.length);
    if (this.filled > 0) {
      const part = this.frame.slice(0, this.filled);
      this.port.postMessage({ type: 'frame', samples: part, last: true }, [part.buffer]);
    } else {
      this.port.postMessage({ type: 'end' });
    }
    this.filled = 0;
    this.resampler.reset();
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true;
    const channels = this.channels;
    const n = input[0].length;
    const buffer = n === QUANTUM ? this.input : new Float32Array(n * channels);
    for (let c = 0; c < channels; c++) {
      const data = input[Math.min(c, input.length - 1)];
      for (let i = 0; i < n; i++) buffer[i * channels + c] = data[i];
    }
    const written = this.resampler.processInto(buffer, this.output);
    this.deliver(this.output, written);
    return true;
  }
}

class PlaybackProcessor extends AudioWorkletProcessor {
  constructor(nodeOptions) {
    super();
    const o = nodeOptions.processorOptions;
    const { resampler, channels } = streamOf(o, o.inRate, sampleRate);
    this.resampler = resampler;
    this.channels = channels;
    // A ring of converted frames at the context's rate.
    this.ring = new Float32Array((o.bufferFrames ?? sampleRate) * channels);
    this.read = 0;
    this.size = 0;
    this.dropped = 0;
    this.port.onmessage = (event) => {
      const { type, samples, last = false } = event.data ?? {};
      if (type !== 'chunk') return;
      const words = samples instanceof Int16Array;
      const floats = words ? Float32Array.from(samples, (w) => w / 32768) : samples;
      this.push(this.resampler.process(floats, { last }));
      if (last) this.resampler.reset();
    };
  }

  push(samples) {
    const ring = this.ring;
    for (let i = 0; i < samples.length; i++) {
      if (this.size === ring.length) {
        this.dropped++;
        continue;
      }
      ring[(this.read + this.size) % ring.length] = samples[i];
      this.size++;
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const channels = this.channels;
    const n = output[0].length;
    const ring = this.ring;
    for (let i = 0; i < n; i++) {
      const have = this.size >= channels;
      for (let c = 0; c < output.length; c++) {
        output[c][i] = have ? ring[(this.read + Math.min(c, channels - 1)) % ring.length] : 0;
      }
      if (have) {
        this.read = (this.read + channels) % ring.length;
        this.size -= channels;
      }
    }
    return true;
  }
}

registerProcessor('velmodsp-capture', CaptureProcessor);
registerProcessor('velmodsp-playback', PlaybackProcessor);
