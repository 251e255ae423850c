// The package's API over one instance of a velmodsp WebAssembly module.
// Shared by the main entry (index.js) and the AudioWorklet processor
// (worklet-processor.js), which instantiate the module each in their own way.
// JavaScript checks the arguments and moves samples in and out of the
// module's memory; the stream's rules live in the module.

export const DEFAULT_QUALITY = 4;
const MAX_U32 = 0xffffffff;
// Samples of one chunk: 64 Mi, 256 MiB of floats.
const MAX_CHUNK_SAMPLES = 1 << 26;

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

function describe(value) {
  if (value === null) return 'null';
  if (ArrayBuffer.isView(value)) return value.constructor.name;
  if (Array.isArray(value)) return 'an Array';
  return typeof value;
}

function checkRate(name, value) {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < 1 || value > MAX_U32)
    throw new RangeError(`${name} must be a whole number of Hz from 1 to ${MAX_U32}, not ${value}`);
  return value;
}

function checkQuality(value) {
  if (typeof value !== 'number') throw new TypeError(`quality must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < 0 || value > 10)
    throw new RangeError(`quality must be a whole number from 0 to 10, not ${value}`);
  return value;
}

function checkChannels(value) {
  if (typeof value !== 'number') throw new TypeError(`channels must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < 1 || value > 1024)
    throw new RangeError(`channels must be a whole number from 1 to 1024, not ${value}`);
  return value;
}

function sampleKind(samples, what) {
  if (samples instanceof Float32Array) return 'float';
  if (samples instanceof Int16Array) return 'int16';
  throw new TypeError(`${what} must be a Float32Array (+-1.0) or an Int16Array, not ${describe(samples)}`);
}

function checkOptions(options, what) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object')
    throw new TypeError(`${what} must be an object, not ${describe(options)}`);
  return options;
}

// The API of one instance.  `instance` is a WebAssembly.Instance of either
// module; `simd` says which module it is.
export function createApi(instance, simd) {
  const x = instance.exports;
  if (typeof x._initialize === 'function') x._initialize();
  const memory = x.memory;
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

  const message = (code) => {
    views();
    const at = x.vjs_strerror(code);
    let end = at;
    while (u8[end] !== 0) end++;
    let text = '';
    for (let i = at; i < end; i++) text += String.fromCharCode(u8[i]);
    return text;
  };
  const fail = (code, context) => {
    // Invalid arguments are the caller's range; the rest are the library's.
    const text = `${context}: ${message(code)}`;
    if (code === 3) throw new RangeError(text);
    throw new Error(text);
  };

  const registry =
    typeof FinalizationRegistry === 'function' ? new FinalizationRegistry((ptr) => x.vjs_free(ptr)) : null;

  class Resampler {
    #ptr = 0;
    #channels;
    #inRate;
    #outRate;
    #ended = false;

    constructor(options) {
      const o = checkOptions(options, 'the Resampler options');
      const inRate = checkRate('inRate', o.inRate);
      const outRate = checkRate('outRate', o.outRate);
      const channels = checkChannels(o.channels ?? 1);
      const quality = checkQuality(o.quality ?? DEFAULT_QUALITY);
      const code = x.vjs_create(channels, inRate, outRate, quality, scratch);
      if (code !== 0) fail(code, 'cannot create the resampler');
      views();
      this.#ptr = u32[scratch >>> 2];
      this.#channels = channels;
      this.#inRate = inRate;
      this.#outRate = outRate;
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
      return x.vjs_simd(this.#live()) === 1;
    }
    get quality() {
      return x.vjs_quality(this.#live());
    }
    set quality(value) {
      const ptr = this.#live();
      const code = x.vjs_set_quality(ptr, checkQuality(value));
      if (code !== 0) fail(code, 'cannot set the quality');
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
      if (code !== 0) fail(code, 'cannot set the rates');
      this.#inRate = inRate;
      this.#outRate = outRate;
    }

    reset() {
      const code = x.vjs_reset(this.#live());
      if (code !== 0) fail(code, 'cannot reset the stream');
      this.#ended = false;
    }

    // Converts a chunk of interleaved samples; with `last`, the stream's
    // tail too.  Returns the output frames this chunk completes, as an array
    // of the chunk's type.
    process(chunk, options) {
      const ptr = this.#live();
      const kind = sampleKind(chunk, 'the chunk');
      const { last = false } = checkOptions(options, 'the process options');
      if (typeof last !== 'boolean') throw new TypeError(`last must be a boolean, not ${describe(last)}`);
      if (this.#ended)
        throw new RangeError('the stream has ended (last was given); call reset() to start another');
      const channels = this.#channels;
      if (chunk.length % channels !== 0)
        throw new RangeError(
          `the chunk holds ${chunk.length} samples, which is not a whole number of ${channels}-channel frames`,
        );
      const frames = chunk.length / channels;
      // The module's memory is 32-bit: a chunk that, with its words and its
      // output, could not fit is refused here rather than halfway through.
      if (chunk.length > MAX_CHUNK_SAMPLES)
        throw new RangeError(`the chunk holds ${chunk.length} samples; give at most ${MAX_CHUNK_SAMPLES} at a time`);
      const float = kind === 'float';
      const at = float ? x.vjs_input_floats(ptr, frames) : x.vjs_input_words(ptr, frames);
      views();
      if (float) f32.set(chunk, at >>> 2);
      else i16.set(chunk, at >>> 1);
      const code = x.vjs_process(ptr, frames, float ? 1 : 0, last ? 1 : 0);
      if (code !== 0) fail(code, 'cannot convert');
      if (last) this.#ended = true;
      views();
      const n = x.vjs_output_frames(ptr) * channels;
      if (float) {
        const from = x.vjs_output_floats(ptr) >>> 2;
        return f32.slice(from, from + n);
      }
      const from = x.vjs_output_words(ptr) >>> 1;
      return i16.slice(from, from + n);
    }

    // Converts a chunk into `out` instead of a new array, for callers that
    // must not allocate (an AudioWorklet); the arguments are trusted to be
    // of one type and whole frames.  Returns the samples written, and throws
    // when `out` had no room for them (see maxOutputFrames).
    processInto(chunk, out, last = false) {
      const ptr = this.#live();
      const frames = chunk.length / this.#channels;
      const float = chunk instanceof Float32Array;
      const at = float ? x.vjs_input_floats(ptr, frames) : x.vjs_input_words(ptr, frames);
      views();
      const heap = float ? f32 : i16;
      const base = float ? at >>> 2 : at >>> 1;
      for (let i = 0; i < chunk.length; i++) heap[base + i] = chunk[i];
      const code = x.vjs_process(ptr, frames, float ? 1 : 0, last ? 1 : 0);
      if (code !== 0) fail(code, 'cannot convert');
      if (last) this.#ended = true;
      views();
      const n = x.vjs_output_frames(ptr) * this.#channels;
      if ((out instanceof Float32Array) !== float) throw new TypeError('the output array must be of the chunk type');
      if (n > out.length) throw new RangeError(`the output array holds ${out.length} samples, ${n} came out`);
      const from = float ? x.vjs_output_floats(ptr) >>> 2 : x.vjs_output_words(ptr) >>> 1;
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
    }

    // Output frames one call with `frames` input frames can give at the
    // current ratio: at most the whole output those frames are worth,
    // rounded up, plus the one that rounding of the stream so far can add.
    maxOutputFrames(frames) {
      return Math.ceil((frames * this.#outRate) / this.#inRate) + 2;
    }

    /** For the benchmark: the scalar kernels of the SIMD module. */
    _forceScalar() {
      return x.vjs_force_scalar(this.#live()) === 1;
    }
  }

  // A whole stream in one call: the same as one Resampler fed everything
  // with last.
  function resample(samples, inRate, outRate, options) {
    sampleKind(samples, 'samples');
    checkRate('inRate', inRate);
    checkRate('outRate', outRate);
    const o = checkOptions(options, 'the resample options');
    const r = new Resampler({ inRate, outRate, channels: o.channels ?? 1, quality: o.quality ?? DEFAULT_QUALITY });
    try {
      // Fed in pieces, so that a long stream needs no more module memory
      // than a piece and its output.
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
    resample,
    /** Bytes the module's allocator holds (for memory tests). */
    heapInUse: () => x.vjs_heap_in_use(),
    /** Bytes of the module's memory. */
    memoryBytes: () => memory.buffer.byteLength,
  };
}
