// The package's API over one instance of a velmodsp WebAssembly module.
// Shared by every entry (index.js, node.js, inline.js) and by the
// AudioWorklet processors, which instantiate the module each in their own
// way.  JavaScript checks the arguments and moves samples in and out of the
// module's memory; the stream's rules live in the module.  This file imports
// nothing, so that the worklet processor can be made self-contained from it.

export const DEFAULT_QUALITY = 4;
const MAX_U32 = 0xffffffff;
// Samples of one chunk: 64 Mi, 256 MiB of floats.
const MAX_CHUNK_SAMPLES = 1 << 26;
const MIB = 1 << 20;
// The module's memory may grow to 2 GiB (its declared maximum); its
// allocator is held to memoryLimit of that, so that running out is this
// package's clear error rather than whatever the engine does near its own
// limit.
export const MAX_MEMORY_LIMIT = 2048 * MIB;
export const DEFAULT_MEMORY_LIMIT = 1024 * MIB;

// Why a filter cannot be built, by velmo::FilterLimit.
const FILTER_LIMITS = {
  2: "its length, scaled by the ratio, overflows the library's 32 bits",
  3: 'its coefficient table would hold more than 2^30 - 1 words',
  4: "the channels' sample buffers would hold more than 2^30 - 1 words",
};

// The library's codes that the messages below name.
const ALLOC_FAILED = 1;
const INVALID_ARG = 3;
const OVERFLOW = 5;

// The imports of the modules: they are standalone and ask for two things
// only, neither of which a working library calls.
export function moduleImports() {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`velmodsp: the WebAssembly module stopped (code ${code})`);
      },
    },
  };
}

// A minimal module with one SIMD instruction: the engine supports SIMD128
// when it validates.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // magic, version
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // type: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b, // i32.const 0; i8x16.splat
]);

export function engineHasSimd() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

export function describe(value) {
  if (value === null) return 'null';
  if (ArrayBuffer.isView(value)) return value.constructor.name;
  if (Array.isArray(value)) return 'an Array';
  return typeof value;
}

function checkWhole(name, value, low, high, unit = '') {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < low || value > high)
    throw new RangeError(`${name} must be a whole number${unit} from ${low} to ${high}, not ${value}`);
  return value;
}

export const checkRate = (name, value) => checkWhole(name, value, 1, MAX_U32, ' of Hz');
export const checkQuality = (value) => checkWhole('quality', value, 0, 10);
export const checkChannels = (value) => checkWhole('channels', value, 1, 1024);

// An option left out takes its default; any other value, null included, is
// checked.
export function option(options, name, fallback, check) {
  const value = options[name];
  return value === undefined ? fallback : check(value);
}

export function checkOptions(options, what) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object' || Array.isArray(options) || ArrayBuffer.isView(options))
    throw new TypeError(`${what} must be an object, not ${describe(options)}`);
  return options;
}

// The options of a stream, checked as a Resampler checks them.
export function checkStreamOptions(options, what = 'the Resampler options') {
  const o = checkOptions(options, what);
  return {
    inRate: checkRate('inRate', o.inRate),
    outRate: checkRate('outRate', o.outRate),
    channels: option(o, 'channels', 1, checkChannels),
    quality: option(o, 'quality', DEFAULT_QUALITY, checkQuality),
  };
}

export function checkMemoryLimit(value) {
  return checkWhole('memoryLimit', value, 16 * MIB, MAX_MEMORY_LIMIT, ' of bytes');
}

function sampleKind(samples, what) {
  if (samples instanceof Float32Array) return 'float';
  if (samples instanceof Int16Array) return 'int16';
  throw new TypeError(`${what} must be a Float32Array (+-1.0) or an Int16Array, not ${describe(samples)}`);
}

function gcd(a, b) {
  while (b !== 0) [a, b] = [b, a % b];
  return a;
}

const mib = (bytes) => `${Math.round(bytes / MIB)} MiB`;

// The API of one instance.  `instance` is a WebAssembly.Instance of either
// module; options: { memoryLimit }.
export function createApi(instance, options = {}) {
  const x = instance.exports;
  if (typeof x._initialize === 'function') x._initialize();
  const memory = x.memory;
  const simd = x.vjs_simd() === 1;
  const memoryLimit = x.vjs_set_memory_limit(option(options, 'memoryLimit', DEFAULT_MEMORY_LIMIT, checkMemoryLimit));
  // Views over the module's memory, made again only when it has grown.
  let buffer = null;
  let u8, i16, u32, f32;
  const views = () => {
    if (memory.buffer !== buffer) {
      buffer = memory.buffer;
      u8 = new Uint8Array(buffer);
      i16 = new Int16Array(buffer);
      u32 = new Uint32Array(buffer);
      f32 = new Float32Array(buffer);
    }
  };
  const scratch = x.vjs_alloc(8);
  // Resamplers made and neither freed nor collected: the count the
  // out-of-memory message gives.
  let live = 0;

  const libraryText = (code) => {
    views();
    let text = '';
    for (let i = x.vjs_strerror(code); u8[i] !== 0; i++) text += String.fromCharCode(u8[i]);
    return text;
  };
  const outOfMemory = (context) =>
    `${context}: out of WebAssembly memory. The module has taken ${mib(x.vjs_memory_footprint())} of its ` +
    `${mib(memoryLimit)} limit and ${live} Resampler${live === 1 ? '' : 's'} hold memory. Call free() on ` +
    'each Resampler when done with it: one that is only dropped is released after the garbage collector has ' +
    'run, which it cannot do inside a synchronous loop. Smaller chunks need less; load({ memoryLimit }) ' +
    `allows up to ${mib(MAX_MEMORY_LIMIT)}.`;
  // What stops a setting's filter, when the library can never build it
  // (it reports that as a failed allocation too).
  const filterBeyondLimits = ({ channels, inRate, outRate, quality }) => {
    const limit = x.vjs_filter_limit(channels, inRate, outRate, quality);
    if (limit === 0) return null;
    const taps = x.vjs_filter_taps(channels, inRate, outRate, quality);
    const why = FILTER_LIMITS[limit] ?? 'it passes one of the library\'s limits';
    return (
      `the filter for ${inRate} -> ${outRate} Hz at level ${quality} (${taps} taps, ${channels} ` +
      `channel${channels === 1 ? '' : 's'}) cannot be built: ${why}. A smaller ratio, a lower level or ` +
      'fewer channels can be'
    );
  };
  // Throws the error of a library code.  `setting` is the stream's setting
  // the call asked for, when it made a filter; `after` is said of what the
  // stream does after the failure.
  const fail = (code, context, setting, after = '') => {
    let error;
    const beyond = code === ALLOC_FAILED && setting ? filterBeyondLimits(setting) : null;
    if (beyond) error = new RangeError(`${context}: ${beyond}.${after}`);
    else if (code === ALLOC_FAILED) error = new Error(`${outOfMemory(context)}${after}`);
    else if (code === INVALID_ARG) error = new RangeError(`${context}: ${libraryText(code)}`);
    // The library's text for code 5 says nothing of what happened.
    else if (code === OVERFLOW)
      error = new RangeError(
        `${context}: a count or a position of the stream passed what the library's 32-bit arithmetic ` +
          'holds, so nothing was done; give fewer frames per call, or reset() and start a new stream',
      );
    else error = new Error(`${context}: ${libraryText(code)}`);
    error.code = code;
    throw error;
  };
  const SILENT = ' The stream goes on in silence until a later change succeeds.';
  const maxDriftPpm = x.vjs_max_drift_ppm();

  const registry =
    typeof FinalizationRegistry === 'function'
      ? new FinalizationRegistry((ptr) => {
          x.vjs_free(ptr);
          live--;
        })
      : null;

  class Resampler {
    #ptr = 0;
    #channels;
    #inRate;
    #outRate;
    #ended = false;

    constructor(options) {
      const o = checkStreamOptions(options);
      const code = x.vjs_create(o.channels, o.inRate, o.outRate, o.quality, scratch);
      if (code !== 0) fail(code, 'cannot create the resampler', o);
      views();
      this.#ptr = u32[scratch >>> 2];
      this.#channels = o.channels;
      this.#inRate = o.inRate;
      this.#outRate = o.outRate;
      live++;
      if (registry) registry.register(this, this.#ptr, this);
    }

    #live() {
      if (this.#ptr === 0) throw new TypeError('this Resampler has been freed');
      return this.#ptr;
    }

    get channels() {
      return this.#channels;
    }
    get inRate() {
      return this.#inRate;
    }
    get outRate() {
      return this.#outRate;
    }
    /** Whether the SIMD128 kernels convert this stream. */
    get simd() {
      this.#live();
      return simd;
    }
    get quality() {
      return x.vjs_quality(this.#live());
    }
    set quality(value) {
      const ptr = this.#live();
      const quality = checkQuality(value);
      const code = x.vjs_set_quality(ptr, quality);
      const setting = { channels: this.#channels, inRate: this.#inRate, outRate: this.#outRate, quality };
      if (code !== 0) fail(code, 'cannot set the quality', setting, SILENT);
    }
    /** Input frames between an input frame and its output (the filter's half length). */
    get inputLatency() {
      return x.vjs_input_latency(this.#live());
    }
    get outputLatency() {
      return x.vjs_output_latency(this.#live());
    }
    get ended() {
      return this.#ended;
    }

    setRate(inRate, outRate) {
      const ptr = this.#live();
      checkRate('inRate', inRate);
      checkRate('outRate', outRate);
      if (this.#ended) throw new RangeError('the stream has ended (last was given); call reset() first');
      const code = x.vjs_set_rate(ptr, inRate, outRate);
      if (code === OVERFLOW) {
        const g = gcd(inRate, outRate);
        const error = new RangeError(
          `cannot set the rates to ${inRate} -> ${outRate} Hz here: the stream's position within an output ` +
            `step cannot be carried over to the ratio ${inRate / g}/${outRate / g} in the library's 32-bit ` +
            'arithmetic, so nothing changed. Choose rates whose ratio has smaller terms, or call reset() and ' +
            'set them at the start of a new stream.',
        );
        error.code = code;
        throw error;
      }
      if (code === 0 || code === ALLOC_FAILED) {
        // The library keeps the rates it could not build a filter for.
        this.#inRate = inRate;
        this.#outRate = outRate;
      }
      const setting = { channels: this.#channels, inRate, outRate, quality: x.vjs_quality(ptr) };
      if (code !== 0) fail(code, 'cannot set the rates', setting, SILENT);
    }

    // Runs the stream `ppm` parts per million faster (positive: more input
    // per output frame) or slower than its nominal ratio, exactly on
    // average, keeping its position: for two clocks that drift apart, with
    // a DriftController to find the drift.
    adjustPpm(ppm) {
      const ptr = this.#live();
      if (typeof ppm !== 'number') throw new TypeError(`ppm must be a number, not ${describe(ppm)}`);
      if (!(Math.abs(ppm) <= maxDriftPpm))
        throw new RangeError(`ppm must be a number from -${maxDriftPpm} to ${maxDriftPpm}, not ${ppm}`);
      const code = x.vjs_adjust_ppm(ptr, ppm);
      if (code === INVALID_ARG) {
        const g = gcd(this.#inRate, this.#outRate);
        const error = new RangeError(
          `cannot drift the stream: its ratio ${this.#inRate / g}/${this.#outRate / g} (in lowest terms) ` +
            'has an output term above 65536, which the drift\'s fine ratios need; choose rates whose ratio ' +
            'has smaller terms',
        );
        error.code = code;
        throw error;
      }
      const setting = { channels: this.#channels, inRate: this.#inRate, outRate: this.#outRate, quality: x.vjs_quality(ptr) };
      if (code !== 0) fail(code, 'cannot drift the stream', setting, SILENT);
    }
    /** The drift of the last adjustPpm(), in ppm; 0 after creation and setRate(). */
    get driftPpm() {
      return x.vjs_stream_drift(this.#live());
    }

    reset() {
      const code = x.vjs_reset(this.#live());
      if (code !== 0) fail(code, 'cannot reset the stream');
      this.#ended = false;
    }

    // Every check of a chunk, before the stream moves: its type, whole
    // frames, the stream not ended, and the exact output the call will write,
    // in frames.
    #check(chunk, last) {
      const ptr = this.#live();
      const float = sampleKind(chunk, 'the chunk') === 'float';
      if (typeof last !== 'boolean') throw new TypeError(`last must be a boolean, not ${describe(last)}`);
      if (this.#ended)
        throw new RangeError('the stream has ended (last was given); call reset() to start another');
      const channels = this.#channels;
      if (chunk.length % channels !== 0)
        throw new RangeError(
          `the chunk holds ${chunk.length} samples, which is not a whole number of ${channels}-channel frames`,
        );
      // The module's memory is 32-bit: a chunk that, with its words and its
      // output, could not fit is refused here rather than halfway through.
      if (chunk.length > MAX_CHUNK_SAMPLES)
        throw new RangeError(`the chunk holds ${chunk.length} samples; give at most ${MAX_CHUNK_SAMPLES} at a time`);
      const frames = chunk.length / channels;
      const room = x.vjs_output_room(ptr, frames, last ? 1 : 0);
      if (room * channels > MAX_CHUNK_SAMPLES)
        throw new RangeError(
          `this chunk of ${frames} frames would give ${room} output frames, more than one call returns ` +
            `(${MAX_CHUNK_SAMPLES} samples); give fewer frames at a time`,
        );
      return { ptr, float, frames, room };
    }

    // Converts a checked chunk; returns where the output is in the module's
    // memory, in samples of the chunk's type.
    #convert({ ptr, float, frames }, chunk, last) {
      const at = float ? x.vjs_input_floats(ptr, frames) : x.vjs_input_words(ptr, frames);
      if (at === 0 && frames > 0) fail(ALLOC_FAILED, 'cannot convert');
      views();
      if (float) f32.set(chunk, at >>> 2);
      else i16.set(chunk, at >>> 1);
      const code = x.vjs_process(ptr, frames, float ? 1 : 0, last ? 1 : 0);
      if (code !== 0) fail(code, 'cannot convert');
      if (last) this.#ended = true;
      views();
      return float ? x.vjs_output_floats(ptr) >>> 2 : x.vjs_output_words(ptr) >>> 1;
    }

    // Converts a chunk of interleaved samples; with `last`, the stream's
    // tail too.  Returns the output frames this chunk completes, as an array
    // of the chunk's type.
    process(chunk, options) {
      const { last = false } = checkOptions(options, 'the process options');
      const call = this.#check(chunk, last);
      const from = this.#convert(call, chunk, last);
      const n = x.vjs_output_frames(call.ptr) * this.#channels;
      return (call.float ? f32 : i16).slice(from, from + n);
    }

    // Converts a chunk into `out` instead of a new array, for callers that
    // must not allocate (an AudioWorklet).  Everything is checked before the
    // stream moves: `out` must be of the chunk's type and hold the output
    // (outputFrames() tells how much that is).  Returns the samples written.
    processInto(chunk, out, last = false) {
      const call = this.#check(chunk, last);
      if (call.float ? !(out instanceof Float32Array) : !(out instanceof Int16Array))
        throw new TypeError(`the output array must be a ${chunk.constructor.name}, as the chunk, not ${describe(out)}`);
      const n = call.room * this.#channels;
      if (n > out.length)
        throw new RangeError(`the output array holds ${out.length} samples; this call writes ${n}`);
      const from = this.#convert(call, chunk, last);
      const heap = call.float ? f32 : i16;
      for (let i = 0; i < n; i++) out[i] = heap[from + i];
      return n;
    }

    // Releases the module memory now (the FinalizationRegistry does it for
    // an object that is only forgotten).  Calling it again does nothing.
    free() {
      if (this.#ptr === 0) return;
      if (registry) registry.unregister(this);
      x.vjs_free(this.#ptr);
      this.#ptr = 0;
      live--;
    }

    // The exact output frames the next call with `frames` input frames
    // writes (with `last`, the tail included).
    outputFrames(frames, last = false) {
      const ptr = this.#live();
      checkWhole('frames', frames, 0, MAX_U32);
      return x.vjs_output_room(ptr, frames, last ? 1 : 0);
    }

    // Output frames one call with `frames` input frames can give at the
    // current ratio, wherever the stream stands: at most the whole output
    // those frames are worth, rounded up, plus the one that rounding of the
    // stream so far can add.
    maxOutputFrames(frames) {
      return Math.ceil((frames * this.#outRate) / this.#inRate) + 2;
    }
  }

  // A PI loop that holds the fill of a buffer between two clocks at a
  // target, by the drift it gives for Resampler.adjustPpm(): the stream
  // layer's own, run in the module.
  const TUNING = ['response', 'damping', 'smoothing', 'limitPpm'];
  const tuningDefaults = Object.fromEntries(TUNING.map((name, i) => [name, x.vjs_controller_default(i)]));
  const controllers =
    typeof FinalizationRegistry === 'function' ? new FinalizationRegistry((ptr) => x.vjs_controller_free(ptr)) : null;
  const checkFinite = (name, value, low = -Infinity) => {
    if (typeof value !== 'number') throw new TypeError(`${name} must be a number, not ${describe(value)}`);
    if (!Number.isFinite(value) || value < low)
      throw new RangeError(`${name} must be a finite number${low > -Infinity ? ` of at least ${low}` : ''}, not ${value}`);
    return value;
  };

  class DriftController {
    #ptr = 0;
    #targetFill;
    #periodFrames;
    #tuning;

    constructor(targetFill, options) {
      const o = checkOptions(options, 'the DriftController options');
      this.#targetFill = checkFinite('targetFill', targetFill);
      this.#periodFrames = option(o, 'periodFrames', 256, (v) => checkFinite('periodFrames', v, 1));
      const t = {
        response: option(o, 'response', tuningDefaults.response, (v) => checkFinite('response', v, 1)),
        damping: option(o, 'damping', tuningDefaults.damping, (v) => checkFinite('damping', v, 0)),
        smoothing: option(o, 'smoothing', tuningDefaults.smoothing, (v) => checkFinite('smoothing', v, 1)),
        limitPpm: option(o, 'limitPpm', tuningDefaults.limitPpm, (v) => {
          checkFinite('limitPpm', v, 0);
          if (v > maxDriftPpm) throw new RangeError(`limitPpm must be at most ${maxDriftPpm}, not ${v}`);
          return v;
        }),
      };
      this.#tuning = Object.freeze(t);
      this.#ptr = x.vjs_controller_create(this.#targetFill, this.#periodFrames, t.response, t.damping, t.smoothing, t.limitPpm);
      if (this.#ptr === 0) fail(ALLOC_FAILED, 'cannot create the drift controller');
      if (controllers) controllers.register(this, this.#ptr, this);
    }

    #live() {
      if (this.#ptr === 0) throw new TypeError('this DriftController has been freed');
      return this.#ptr;
    }

    /** One period's step: the buffer's fill now, in frames; returns the drift in ppm. */
    update(fill) {
      const ptr = this.#live();
      if (typeof fill !== 'number') throw new TypeError(`fill must be a number, not ${describe(fill)}`);
      return x.vjs_controller_update(ptr, fill);
    }
    get ppm() {
      return x.vjs_controller_ppm(this.#live());
    }
    get smoothedFill() {
      return x.vjs_controller_smoothed_fill(this.#live());
    }
    get targetFill() {
      return this.#targetFill;
    }
    get periodFrames() {
      return this.#periodFrames;
    }
    get tuning() {
      return this.#tuning;
    }
    reset() {
      x.vjs_controller_reset(this.#live());
    }
    free() {
      if (this.#ptr === 0) return;
      if (controllers) controllers.unregister(this);
      x.vjs_controller_free(this.#ptr);
      this.#ptr = 0;
    }
  }

  // A whole stream in one call: the same as one Resampler fed everything
  // with last.
  function resample(samples, inRate, outRate, options) {
    sampleKind(samples, 'samples');
    checkRate('inRate', inRate);
    checkRate('outRate', outRate);
    const o = checkOptions(options, 'the resample options');
    const r = new Resampler({ inRate, outRate, channels: o.channels, quality: o.quality });
    try {
      // Fed in pieces of whole frames, so that a long stream needs no more
      // module memory than a piece and its output.
      const piece = r.channels * (1 << 18);
      if (samples.length <= piece) return r.process(samples, { last: true });
      const parts = [];
      let total = 0;
      for (let at = 0; at < samples.length; at += piece) {
        const end = Math.min(samples.length, at + piece);
        const part = r.process(samples.subarray(at, end), { last: end === samples.length });
        parts.push(part);
        total += part.length;
      }
      const out = new samples.constructor(total);
      let k = 0;
      for (const part of parts) {
        out.set(part, k);
        k += part.length;
      }
      return out;
    } finally {
      r.free();
    }
  }

  return {
    simd,
    Resampler,
    DriftController,
    resample,
    /** The largest drift Resampler.adjustPpm() takes, either way, in ppm. */
    maxDriftPpm,
    /** The cap on the module allocator's memory, in bytes. */
    memoryLimit,
    /** Resamplers neither freed nor yet collected. */
    liveResamplers: () => live,
    /** Bytes the module's allocator holds (for memory tests). */
    heapInUse: () => x.vjs_heap_in_use(),
    /** Bytes of the module's memory. */
    memoryBytes: () => memory.buffer.byteLength,
  };
}
