// The AudioWorklet processors of velmodsp, registered when the built file
// dist/worklet-processor.js (this file with core.js inside it, see
// tools/build-dist.mjs) is added to an AudioContext's worklet; worklet.js
// does that and makes the nodes.  The compiled WebAssembly module comes from
// the main thread in processorOptions, so nothing is fetched inside the
// worklet.
//
//   velmodsp-capture   the node's input, at the context's rate, resampled to
//                      `outRate` and posted to the main thread in frames of
//                      `frameLength` frames (interleaved, Float32Array at
//                      +-1.0 or Int16Array);
//   velmodsp-playback  interleaved chunks posted from the main thread at
//                      `inRate`, queued as they are, resampled to the
//                      context's rate as the render quanta need them and
//                      played.
//
// A processor posts 'ready' once it is made, or 'error' with the message of
// what failed, then and at any later point; a failed processor outputs
// silence.  A render quantum allocates nothing from the module: every buffer
// is sized when the node is made.
/* global sampleRate, registerProcessor, AudioWorkletProcessor */
import { createApi, moduleImports } from './core.js';

const QUANTUM = 128;

function streamOf(options, inRate, outRate) {
  const { module, channels, quality } = options;
  const api = createApi(new WebAssembly.Instance(module, moduleImports()));
  return { api, resampler: new api.Resampler({ inRate, outRate, channels, quality }) };
}

const messageOf = (error) => String(error?.message ?? error);

// What both processors share: construction that reports its failure, and a
// process() that stops on the first error and says so.
class Reporting extends AudioWorkletProcessor {
  constructor(nodeOptions, setUp) {
    super();
    this.failed = false;
    try {
      setUp.call(this, nodeOptions.processorOptions);
      this.port.postMessage({ type: 'ready' });
    } catch (error) {
      this.fail(error);
    }
  }

  fail(error) {
    this.failed = true;
    this.port.postMessage({ type: 'error', message: messageOf(error) });
  }

  // Runs `step` unless the processor has failed; a failure keeps the node
  // alive and silent (the output is left at zero).
  guarded(step) {
    if (this.failed) return true;
    try {
      step();
    } catch (error) {
      this.fail(error);
    }
    return true;
  }
}

class CaptureProcessor extends Reporting {
  constructor(nodeOptions) {
    super(nodeOptions, function setUp(o) {
      const { resampler, api } = streamOf(o, sampleRate, o.outRate);
      this.api = api;
      this.resampler = resampler;
      this.channels = o.channels;
      this.int16 = o.format === 'int16';
      this.frameSamples = o.frameLength * o.channels;
      this.input = new Float32Array(QUANTUM * o.channels);
      this.output = new Float32Array(resampler.maxOutputFrames(QUANTUM) * o.channels);
      this.frame = this.newFrame();
      this.filled = 0;
      // Size the module's buffers now, so that the first quantum allocates
      // nothing either: convert one quantum of silence and forget it.
      resampler.processInto(this.input, this.output);
      resampler.reset();
      this.port.onmessage = (event) => {
        if (event.data?.type === 'flush') this.guarded(() => this.flush());
      };
    });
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
    return this.guarded(() => {
      const input = inputs[0];
      if (!input || input.length === 0) return;
      const channels = this.channels;
      const n = input[0].length;
      const buffer = n === QUANTUM ? this.input : new Float32Array(n * channels);
      for (let c = 0; c < channels; c++) {
        const data = input[Math.min(c, input.length - 1)];
        for (let i = 0; i < n; i++) buffer[i * channels + c] = data[i];
      }
      const written = this.resampler.processInto(buffer, this.output);
      this.deliver(this.output, written);
    });
  }
}

// The playback queue.  Chunks arrive as interleaved floats at inRate into a
// ring of `bufferFrames` frames; the main thread never sends more than the
// ring has room for (it keeps the rest and sends it as the ring drains, see
// src/nodes.js), so nothing is dropped here.  Each quantum converts input a
// block at a time until it has 128 frames to play.  The processor tells the
// main thread how much input it has taken ('state', often enough for the
// main thread's view of the level to trail by a small part of the ring),
// when it ran dry before the end ('dry'), and when it has played a stream
// to its end ('ended').
class PlaybackProcessor extends Reporting {
  constructor(nodeOptions) {
    super(nodeOptions, function setUp(o) {
      const { resampler } = streamOf(o, o.inRate, sampleRate);
      const channels = o.channels;
      this.resampler = resampler;
      this.channels = channels;
      this.ring = new Float32Array(o.bufferFrames * channels);
      this.capacity = o.bufferFrames;
      this.read = 0;
      this.level = 0; // frames in the ring
      this.written = 0; // frames ever written into the ring
      this.consumed = 0; // frames ever taken from it, or cleared
      this.reported = 0;
      this.reportEvery = Math.max(1, Math.min(Math.floor(o.bufferFrames / 8), Math.ceil((QUANTUM * o.inRate) / sampleRate)));
      // Where each stream given with `last` ends, in frames written.
      this.ends = [];
      this.tailDone = false;
      this.playing = false;
      // Input a block at a time: enough for one quantum's output.
      this.block = Math.max(1, Math.ceil((QUANTUM * o.inRate) / sampleRate));
      this.staging = new Float32Array(this.block * channels);
      this.empty = new Float32Array(0);
      const most = resampler.maxOutputFrames(this.block) + resampler.outputLatency + 4;
      this.out = new Float32Array(most * channels);
      this.outRead = 0;
      this.outLevel = 0; // frames converted and not yet played
      // Size the module's buffers now, as the capture processor does.
      resampler.processInto(this.staging, this.out);
      resampler.reset();
      this.port.onmessage = (event) => this.guarded(() => this.receive(event.data ?? {}));
    });
  }

  receive({ type, samples, last = false, id }) {
    if (type === 'clear') return this.clear();
    if (type === 'report') return this.report('state', { id });
    if (type !== 'chunk') return;
    const frames = samples.length / this.channels;
    if (frames > this.capacity - this.level) throw new Error('velmodsp: the playback ring overflowed');
    const ring = this.ring;
    let at = ((this.read + this.level) % this.capacity) * this.channels;
    for (let i = 0; i < samples.length; i++) {
      ring[at++] = samples[i];
      if (at === ring.length) at = 0;
    }
    this.level += frames;
    this.written += frames;
    if (last) this.ends.push(this.written);
  }

  // Drops what is queued and converted, and starts a new stream.
  clear() {
    const dropped = this.level;
    this.consumed += dropped;
    this.read = (this.read + dropped) % this.capacity;
    this.level = 0;
    this.outLevel = 0;
    this.ends.length = 0;
    this.tailDone = false;
    this.playing = false;
    this.resampler.reset();
    this.report('cleared', { dropped });
  }

  report(type, extra) {
    this.reported = this.consumed;
    this.port.postMessage({ type, consumed: this.consumed, ...extra });
  }

  // Converts the next block of the ring, or the stream's tail at its end.
  refill() {
    const end = this.ends.length > 0 ? this.ends[0] - this.consumed : Infinity;
    if (end === 0) {
      if (this.tailDone) return;
      this.outLevel = this.resampler.processInto(this.empty, this.out, true) / this.channels;
      this.outRead = 0;
      this.tailDone = true;
      return;
    }
    const frames = Math.min(this.level, this.block, end);
    if (frames === 0) return;
    const channels = this.channels;
    const staging = frames === this.block ? this.staging : this.staging.subarray(0, frames * channels);
    const ring = this.ring;
    let at = this.read * channels;
    for (let i = 0; i < staging.length; i++) {
      staging[i] = ring[at++];
      if (at === ring.length) at = 0;
    }
    this.read = (this.read + frames) % this.capacity;
    this.level -= frames;
    this.consumed += frames;
    this.outLevel = this.resampler.processInto(staging, this.out) / channels;
    this.outRead = 0;
  }

  // Whether a block or the tail can be converted now.
  canRefill() {
    const end = this.ends.length > 0 ? this.ends[0] - this.consumed : Infinity;
    return end === 0 ? !this.tailDone : this.level > 0;
  }

  // A stream given with `last` has been played to its end: the next one
  // starts on a new stream.
  endStream() {
    this.ends.shift();
    this.tailDone = false;
    this.playing = false;
    this.resampler.reset();
    this.report('ended');
  }

  process(inputs, outputs) {
    return this.guarded(() => {
      const output = outputs[0];
      const channels = this.channels;
      const out = this.out;
      const n = output[0].length;
      let i = 0;
      while (i < n) {
        if (this.outLevel === 0) {
          if (this.tailDone) this.endStream();
          else if (this.canRefill()) this.refill();
          else break;
          continue;
        }
        for (; i < n && this.outLevel > 0; i++, this.outRead++, this.outLevel--)
          for (let c = 0; c < output.length; c++) output[c][i] = out[this.outRead * channels + Math.min(c, channels - 1)];
        this.playing = true;
      }
      // Ended within this quantum: say so now, not a quantum late.
      if (this.tailDone && this.outLevel === 0) this.endStream();
      if (i < n && this.playing) {
        // Silence for the rest of the quantum, before the stream's end.
        this.playing = false;
        this.report('dry');
      } else if (this.consumed - this.reported >= this.reportEvery) {
        this.report('state');
      }
    });
  }
}

registerProcessor('velmodsp-capture', CaptureProcessor);
registerProcessor('velmodsp-playback', PlaybackProcessor);
