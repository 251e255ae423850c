// The main-thread side of the AudioWorklet processors
// (src/worklet-processor.js): createCaptureNode and createPlaybackNode,
// made over a way to compile the module and the address of the processor's
// file, which each entry gives (worklet.js: the file beside the package,
// inline.js: the file's text as a Blob).
import { checkOptions, checkStreamOptions, createApi, describe, moduleImports, option } from './core.js';

const MAX_FRAMES = 1 << 24;

function checkFrames(name, value) {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < 1 || value > MAX_FRAMES)
    throw new RangeError(`${name} must be a whole number of frames from 1 to ${MAX_FRAMES}, not ${value}`);
  return value;
}

function checkSimd(value) {
  if (typeof value !== 'boolean') throw new TypeError(`simd must be a boolean or undefined, not ${describe(value)}`);
  return value;
}

function checkContext(context) {
  if (context === null || typeof context !== 'object' || typeof context.audioWorklet?.addModule !== 'function')
    throw new TypeError(`the first argument must be an AudioContext or an OfflineAudioContext, not ${describe(context)}`);
  return context;
}

// One API per compiled module on the main thread, to check a node's stream
// as a Resampler would before the node exists.
const checkers = new WeakMap();
function checkStream(module, settings) {
  if (!checkers.has(module)) checkers.set(module, createApi(new WebAssembly.Instance(module, moduleImports())));
  new (checkers.get(module).Resampler)(settings).free();
}

// Settles when the processor says it is made, or rejects with its message.
function processorReady(node) {
  return new Promise((resolve, reject) => {
    node.port.onmessage = ({ data }) => {
      if (data?.type === 'ready') resolve();
      else if (data?.type === 'error') reject(new Error(`velmodsp: the AudioWorklet processor failed: ${data.message}`));
    };
    node.onprocessorerror = (event) =>
      reject(new Error(`velmodsp: the AudioWorklet processor failed: ${event.message ?? 'processorerror'}`));
  });
}

// Events of a node's object: `type` dispatched as an Event with `detail`'s
// fields on it, and the matching on<type> property called with it.
function emit(target, type, detail = {}) {
  const event = Object.assign(new Event(type), detail);
  target.dispatchEvent(event);
  target[`on${type}`]?.(event);
}

function listenForErrors(target, node) {
  node.onprocessorerror = (event) =>
    emit(target, 'error', { message: `velmodsp: the AudioWorklet processor failed: ${event.message ?? 'processorerror'}` });
}

function checkSamples(samples, channels) {
  if (!(samples instanceof Float32Array) && !(samples instanceof Int16Array))
    throw new TypeError(`the samples must be a Float32Array (+-1.0) or an Int16Array, not ${describe(samples)}`);
  if (samples.length % channels !== 0)
    throw new RangeError(
      `the chunk holds ${samples.length} samples, which is not a whole number of ${channels}-channel frames`,
    );
}

// A capture node's object: the node, the frames as callbacks or events.
class CaptureNode extends EventTarget {
  constructor(node) {
    super();
    this.node = node;
    this.onframe = null;
    this.onend = null;
    this.onerror = null;
    node.port.onmessage = ({ data }) => {
      if (data.type === 'frame') this.onframe?.(data.samples, data.last === true);
      if (data.last || data.type === 'end') emit(this, 'end');
      if (data.type === 'error') emit(this, 'error', { message: `velmodsp: ${data.message}` });
    };
    listenForErrors(this, node);
  }

  /** Ends the stream: the tail and the last part frame come as frames. */
  flush() {
    this.node.port.postMessage({ type: 'flush' });
  }
}

// A playback node's object: the queue the main thread drives.  `level` is
// the frames (at inRate) pushed and not yet taken by the converter: those
// in the processor's ring, as the processor last reported, and those this
// side still holds because the ring had no room for them.
class PlaybackNode extends EventTarget {
  #channels;
  #sent = 0; // frames posted to the processor
  #consumed = 0; // frames the processor has reported taken
  #held = []; // chunks (Float32Array, last) not yet posted
  #heldFrames = 0;
  #waiting = [];
  #syncs = new Map();
  #syncId = 0;
  #underruns = 0;
  #dropped = 0;

  constructor(node, channels, bufferFrames) {
    super();
    this.node = node;
    this.bufferFrames = bufferFrames;
    this.#channels = channels;
    this.ondry = null;
    this.onended = null;
    this.onerror = null;
    node.port.onmessage = ({ data }) => this.#receive(data);
    listenForErrors(this, node);
  }

  /** Frames queued and not yet played, at inRate. */
  get level() {
    return this.#sent - this.#consumed + this.#heldFrames;
  }
  /** Frames that can be pushed before the queue holds more than bufferFrames. */
  get room() {
    return Math.max(0, this.bufferFrames - this.level);
  }
  /** Times the queue ran dry before a stream's end (and silence was played). */
  get underruns() {
    return this.#underruns;
  }
  /** Frames that clear() threw away, queued or held. */
  get dropped() {
    return this.#dropped;
  }

  /**
   * Queues a chunk of interleaved samples at inRate (Float32Array at +-1.0
   * or Int16Array); `last` ends the stream, which 'ended' follows once it
   * has been played.  The whole chunk is queued, whatever the room: the
   * caller keeps the level in bounds with `room` and waitForRoom().
   * Returns the level after the chunk.
   */
  push(samples, options) {
    const last = option(checkOptions(options, 'the push options'), 'last', false, (v) => {
      if (typeof v !== 'boolean') throw new TypeError(`last must be a boolean, not ${describe(v)}`);
      return v;
    });
    checkSamples(samples, this.#channels);
    const floats =
      samples instanceof Int16Array ? Float32Array.from(samples, (w) => w / 32768) : samples.slice();
    this.#held.push({ samples: floats, last });
    this.#heldFrames += floats.length / this.#channels;
    this.#send();
    return this.level;
  }

  /** Settles once the queue has room for `frames` (at most bufferFrames). */
  waitForRoom(frames = 1) {
    if (typeof frames !== 'number' || !Number.isInteger(frames) || frames < 0)
      throw new RangeError(`waitForRoom() takes a whole number of frames, not ${frames}`);
    const want = Math.min(frames, this.bufferFrames);
    if (this.room >= want) return Promise.resolve();
    return new Promise((resolve, reject) => this.#waiting.push({ want, resolve, reject }));
  }

  /**
   * Settles once `level` and `room` are the processor's count as of now
   * rather than as of its last report (which trails it by up to a render
   * quantum's worth of input).
   */
  sync() {
    const id = ++this.#syncId;
    return new Promise((resolve, reject) => {
      this.#syncs.set(id, { resolve, reject });
      this.node.port.postMessage({ type: 'report', id });
    });
  }

  /** Stops at once: drops what is queued and starts a new stream. */
  clear() {
    this.#dropped += this.#heldFrames;
    this.#held.length = 0;
    this.#heldFrames = 0;
    this.node.port.postMessage({ type: 'clear' });
  }

  // Posts held chunks while the processor's ring has room, splitting one
  // that fits only in part (its `last` goes with its final piece).
  #send() {
    const channels = this.#channels;
    let free = this.bufferFrames - (this.#sent - this.#consumed);
    while (this.#held.length > 0 && free > 0) {
      const chunk = this.#held[0];
      const frames = chunk.samples.length / channels;
      const n = Math.min(frames, free);
      const whole = n === frames;
      const samples = whole ? chunk.samples : chunk.samples.slice(0, n * channels);
      if (whole) this.#held.shift();
      else chunk.samples = chunk.samples.subarray(n * channels);
      this.node.port.postMessage({ type: 'chunk', samples, last: whole && chunk.last }, [samples.buffer]);
      this.#sent += n;
      this.#heldFrames -= n;
      free -= n;
    }
    // A chunk of no frames that ends a stream still has to reach it.
    if (this.#held.length > 0 && this.#held[0].samples.length === 0) {
      const { last } = this.#held.shift();
      this.node.port.postMessage({ type: 'chunk', samples: new Float32Array(0), last });
    }
  }

  #receive(data) {
    if (data.type === 'error') {
      const message = `velmodsp: ${data.message}`;
      for (const w of [...this.#waiting.splice(0), ...this.#syncs.values()]) w.reject(new Error(message));
      this.#syncs.clear();
      emit(this, 'error', { message });
      return;
    }
    if (typeof data.consumed !== 'number') return;
    if (data.type === 'cleared') this.#dropped += data.dropped;
    this.#consumed = data.consumed;
    this.#send();
    this.#waiting = this.#waiting.filter((w) => (this.room >= w.want ? (w.resolve(), false) : true));
    if (data.id !== undefined) {
      this.#syncs.get(data.id)?.resolve();
      this.#syncs.delete(data.id);
    }
    if (data.type === 'dry') {
      this.#underruns++;
      emit(this, 'dry');
    }
    if (data.type === 'ended') emit(this, 'ended');
  }
}

/**
 * The worklet functions over `compile` (the entry's) and `processorUrl()`,
 * the address of the processor's file.
 */
export function createNodeFactories({ compile, processorUrl }) {
  const added = new WeakMap();

  async function prepare(context, simd) {
    if (!added.has(context)) added.set(context, context.audioWorklet.addModule(processorUrl()));
    await added.get(context);
    return compile({ simd });
  }

  // Makes processor `name`'s node with `settings` (the stream's, checked)
  // and `extra` in its processorOptions, once the processor is running.
  async function start(context, name, { simd, settings, extra, ...nodeOptions }) {
    const { module, simd: useSimd } = await prepare(context, simd);
    checkStream(module, settings);
    const processorOptions = { module, simd: useSimd, ...settings, ...extra };
    const node = new AudioWorkletNode(context, name, { ...nodeOptions, processorOptions });
    await processorReady(node);
    return node;
  }

  /**
   * A node that resamples its input (the context's rate) to `outRate` and
   * calls `onframe(samples, last)` with every `frameLength` frames.
   */
  async function createCaptureNode(context, options) {
    checkContext(context);
    const o = checkOptions(options, 'the capture options');
    const settings = checkStreamOptions({ ...o, inRate: context.sampleRate }, 'the capture options');
    const frameLength = checkFrames('frameLength', o.frameLength);
    const format = option(o, 'format', 'float', (v) => {
      if (v !== 'float' && v !== 'int16') throw new RangeError(`format must be 'float' or 'int16', not ${v}`);
      return v;
    });
    const simd = option(o, 'simd', undefined, checkSimd);
    const io = { numberOfInputs: 1, numberOfOutputs: 0, channelCount: settings.channels, channelCountMode: 'explicit' };
    const node = await start(context, 'velmodsp-capture', { ...io, simd, settings, extra: { frameLength, format } });
    return new CaptureNode(node);
  }

  /**
   * A node that plays interleaved chunks at `inRate`, resampled to the
   * context's rate, from a queue of `bufferFrames` frames (one second by
   * default).
   */
  async function createPlaybackNode(context, options) {
    checkContext(context);
    const o = checkOptions(options, 'the playback options');
    const settings = checkStreamOptions({ ...o, outRate: context.sampleRate }, 'the playback options');
    const bufferFrames = option(o, 'bufferFrames', Math.min(settings.inRate, MAX_FRAMES), (v) => checkFrames('bufferFrames', v));
    const simd = option(o, 'simd', undefined, checkSimd);
    const io = { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [settings.channels] };
    const node = await start(context, 'velmodsp-playback', { ...io, simd, settings, extra: { bufferFrames } });
    return new PlaybackNode(node, settings.channels, bufferFrames);
  }

  return { createCaptureNode, createPlaybackNode };
}
