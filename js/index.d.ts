/** Interleaved samples: floats at +-1.0 full scale, or 16-bit words. */
export type Samples = Float32Array | Int16Array;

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
  /** Filter level 0 (fastest) to 10 (best), 4 by default. */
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
   * returns the samples written.  Arguments are not checked.
   * @throws RangeError when `out` cannot hold the output.
   */
  processInto<T extends Samples>(chunk: T, out: T, last?: boolean): number;
  /** The most output frames one call with `frames` input frames gives. */
  maxOutputFrames(frames: number): number;
  /** New rates from the next chunk on. */
  setRate(inRate: number, outRate: number): void;
  /** Clears the stream: the next chunk starts a new one. */
  reset(): void;
  /** Releases the WebAssembly memory now; later calls throw TypeError. */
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
  resample: typeof resample;
  /** Bytes the module's allocator holds. */
  heapInUse(): number;
  /** Bytes of the module's memory. */
  memoryBytes(): number;
}

export interface LoadOptions {
  /** true: the SIMD128 module; false: the scalar one; default: what the engine supports. */
  simd?: boolean;
  /** The module's bytes, a URL, or a compiled module, instead of the shipped file. */
  source?: BufferSource | URL | string | WebAssembly.Module;
}

/**
 * Loads a module; the first plain load() also serves this package's own
 * exports (resample, Resampler, simd).
 */
export declare function load(options?: LoadOptions): Promise<Velmodsp>;

/** The compiled module, e.g. to hand to a Worker or an AudioWorklet. */
export declare function compile(options?: LoadOptions): Promise<{ module: WebAssembly.Module; simd: boolean }>;

/** A synchronous instance from a compiled module (in a Worker or worklet). */
export declare function instantiate(module: WebAssembly.Module, simd: boolean): Velmodsp;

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
