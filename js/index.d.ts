/** Interleaved samples: floats at +-1.0 full scale, or 16-bit words. */
export type Samples = Float32Array | Int16Array;

/**
 * A compiled module: `WebAssembly.Module` where the program's types declare
 * it (the DOM library, recent Node types), so that these declarations also
 * compile in a Node-only project without it.
 */
export type CompiledModule = typeof globalThis extends { WebAssembly: { Module: { prototype: infer M } } } ? M : object;

/** A module's bytes. */
export type ModuleBytes = ArrayBuffer | ArrayBufferView;

/** An Error from the library, with its code (1: memory or a filter beyond its limits, 3: an argument, 5: overflow). */
export interface VelmodspError extends Error {
  readonly code: number;
}

/** The level used when none is given. */
export declare const DEFAULT_QUALITY: 4;

/** Whether this engine validates WebAssembly SIMD128. */
export declare function engineHasSimd(): boolean;

export interface ResamplerOptions {
  /** Input rate in Hz: a whole number from 1 to 2^32 - 1. */
  inRate: number;
  /** Output rate in Hz: a whole number from 1 to 2^32 - 1. */
  outRate: number;
  /** Interleaved channels, 1 by default. */
  channels?: number;
  /** Filter level 0 (8 taps, fastest) to 10 (256 taps, widest band), 4 by default. */
  quality?: number;
}

export interface ProcessOptions {
  /** This chunk ends the stream: its output includes the filter's tail. */
  last?: boolean;
}

/**
 * A streaming converter.  Its output is time-aligned with its input (the
 * filter delay skipped) and, once `last` is given, exactly
 * round(frames * outRate / inRate) frames long in all, whatever the chunking.
 */
export declare class Resampler {
  constructor(options: ResamplerOptions);
  readonly channels: number;
  readonly inRate: number;
  readonly outRate: number;
  /** Whether the SIMD128 kernels convert this stream. */
  readonly simd: boolean;
  /** The filter level; setting it changes the filter from the next chunk on. */
  quality: number;
  /** Input frames from an input frame to the output it shapes (half the filter). */
  readonly inputLatency: number;
  /** The same in output frames. */
  readonly outputLatency: number;
  /** Whether `last` has been given (until reset()). */
  readonly ended: boolean;
  /**
   * Converts a chunk of whole frames; returns the output frames it completes,
   * as an array of the chunk's type.
   * @throws TypeError for a chunk of another type, RangeError for a chunk of
   * part frames or a chunk after `last`.
   */
  process<T extends Samples>(chunk: T, options?: ProcessOptions): T;
  /**
   * Converts a chunk into `out` (of the chunk's type) without allocating;
   * returns the samples written.  Everything is checked before the stream
   * moves: a refused call consumes nothing.
   * @throws TypeError for a chunk or an `out` of another type, RangeError
   * when `out` cannot hold the output (see outputFrames).
   */
  processInto<T extends Samples>(chunk: T, out: T, last?: boolean): number;
  /** Exactly the output frames the next call with `frames` input frames writes (with `last`, the tail too). */
  outputFrames(frames: number, last?: boolean): number;
  /** The most output frames one call with `frames` input frames gives, wherever the stream stands. */
  maxOutputFrames(frames: number): number;
  /**
   * New rates from the next chunk on.
   * @throws RangeError with code 5 when the stream's position cannot be
   * carried to the new ratio (nothing changes; reset() first, or choose
   * rates whose ratio has smaller terms).
   */
  setRate(inRate: number, outRate: number): void;
  /**
   * Runs the stream `ppm` parts per million faster (positive: more input per
   * output frame) or slower than its nominal ratio (that of the creation or
   * the last setRate()), exactly on average and without losing the
   * position: going back to 0 is click-free, and no change can overflow.
   * For two clocks that drift apart; a DriftController finds the drift.
   * @throws TypeError for a ppm that is not a number; RangeError beyond
   * +-10000 ppm, or for a ratio whose output term in lowest terms is above
   * 65536.
   */
  adjustPpm(ppm: number): void;
  /** The drift of the last adjustPpm(), in ppm; 0 after creation and setRate(). */
  readonly driftPpm: number;
  /** Clears the stream: the next chunk starts a new one. */
  reset(): void;
  /** Releases the WebAssembly memory now; later calls throw TypeError. */
  free(): void;
}

export interface DriftOptions {
  /** Frames that pass through the buffer per update (per period), 256 by default. */
  periodFrames?: number;
  /** The loop's time constant in periods, 500 by default: larger is smoother and slower. */
  response?: number;
  /** The damping ratio, 1 by default: 1 settles without overshoot, less overshoots. */
  damping?: number;
  /** The time constant of the fill's low-pass in periods, 16 by default (1: none). */
  smoothing?: number;
  /** The largest drift returned, either way, in ppm: 5000 by default, at most 10000. */
  limitPpm?: number;
}

/**
 * A PI loop that holds the fill of a buffer between two clocks at a target,
 * by the drift it returns for Resampler.adjustPpm(): fed the fill once per
 * period, a fill above the target gives a positive drift.
 */
export declare class DriftController {
  constructor(targetFill: number, options?: DriftOptions);
  /** One period's step: the fill now, in frames; returns the drift in ppm (a NaN fill changes nothing). */
  update(fill: number): number;
  /** The drift returned last, in ppm. */
  readonly ppm: number;
  /** The smoothed fill the loop acts on. */
  readonly smoothedFill: number;
  readonly targetFill: number;
  readonly periodFrames: number;
  readonly tuning: Readonly<Required<Omit<DriftOptions, 'periodFrames'>>>;
  /** Back to rest: 0 ppm, nothing integrated, no fill seen. */
  reset(): void;
  /** Releases its WebAssembly memory now; later calls throw TypeError. */
  free(): void;
}

export interface ResampleOptions {
  /** Interleaved channels, 1 by default. */
  channels?: number;
  /** Filter level 0 to 10, 4 by default. */
  quality?: number;
}

/** What load() gives: one loaded module's API. */
export interface Velmodsp {
  /** Whether this module has the SIMD128 kernels. */
  readonly simd: boolean;
  Resampler: typeof Resampler;
  DriftController: typeof DriftController;
  resample: typeof resample;
  /** The largest drift adjustPpm() takes, either way, in ppm (10000). */
  readonly maxDriftPpm: number;
  /** The cap on the memory the module's allocator takes, in bytes. */
  readonly memoryLimit: number;
  /** Resamplers neither freed nor yet collected. */
  liveResamplers(): number;
  /** Bytes the module's allocator holds. */
  heapInUse(): number;
  /** Bytes of the module's memory. */
  memoryBytes(): number;
}

export interface InstanceOptions {
  /**
   * Bytes of memory the module's allocator may take, 1 GiB by default, from
   * 16 MiB to 2 GiB: past it, creating or converting throws an Error (code 1)
   * that says how many Resamplers hold memory.
   */
  memoryLimit?: number;
}

export interface CompileOptions {
  /** true: the SIMD128 module; false: the scalar one; default: what the engine supports. */
  simd?: boolean;
  /**
   * The module's bytes, a URL, or a compiled module, instead of the shipped
   * file.  A string is a URL relative to the page (under Node, to the
   * package's folder).
   */
  source?: ModuleBytes | URL | string | CompiledModule;
}

export interface LoadOptions extends CompileOptions, InstanceOptions {}

/**
 * Loads a module; the first plain load() also serves this package's own
 * exports (resample, Resampler, simd).
 */
export declare function load(options?: LoadOptions): Promise<Velmodsp>;

/**
 * The compiled module and its kind, e.g. to hand to a Worker or an
 * AudioWorklet (a promise of `{ module, simd }`, not the module itself).
 */
export declare function compile(options?: CompileOptions): Promise<{ module: CompiledModule; simd: boolean }>;

/**
 * A synchronous instance from a compiled module (in a Worker or worklet);
 * the first one also serves this package's own exports, as load() does.
 * A boolean as the second argument (the older form) is ignored: the module
 * says whether it has SIMD128.
 */
export declare function instantiate(module: CompiledModule, options?: InstanceOptions | boolean): Velmodsp;

/** Whether the loaded module uses SIMD128 (after load()). */
export declare function simd(): boolean;

/**
 * Converts a whole stream; the output has the input's type and the exact
 * length round(frames * outRate / inRate) frames.
 */
export declare function resample<T extends Samples>(
  samples: T,
  inRate: number,
  outRate: number,
  options?: ResampleOptions,
): T;
