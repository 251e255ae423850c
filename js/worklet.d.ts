import type { Samples } from './index.js';

/**
 * The Web Audio types where the program's types declare them (the DOM
 * library), and the parts these nodes use otherwise, so that the
 * declarations compile in a Node-only project too.
 */
export type AudioWorkletNodeLike = typeof globalThis extends { AudioWorkletNode: { prototype: infer N } }
  ? N
  : { readonly port: unknown; connect(destination: unknown): unknown; disconnect(): void };
export type AudioContextLike = typeof globalThis extends { BaseAudioContext: { prototype: infer C } }
  ? C
  : { readonly sampleRate: number; readonly audioWorklet: { addModule(url: string | URL): Promise<void> } };

/** An event of a node's object; `message` on 'error'. */
export interface NodeEvent extends Event {
  readonly message?: string;
}

/**
 * Options are checked as a Resampler checks its own, before any node exists:
 * a wrong type is a TypeError, a value out of range a RangeError.
 */
export interface CaptureOptions {
  /** The rate to deliver, in Hz. */
  outRate: number;
  /** Frames per delivered frame, e.g. 320 for 20 ms at 16 kHz. */
  frameLength: number;
  channels?: number;
  quality?: number;
  /** 'float' (Float32Array at +-1.0, the default) or 'int16'. */
  format?: 'float' | 'int16';
  /** Force the SIMD128 (true) or the scalar (false) module. */
  simd?: boolean;
}

/** Events: 'end' after flush() has delivered everything, 'error' when the processor fails. */
export interface CaptureNode extends EventTarget {
  /** Connect the source (a microphone, a media element) to this node. */
  readonly node: AudioWorkletNodeLike;
  /** Called with each frame of interleaved samples; `last` on the final, part one. */
  onframe: ((samples: Samples, last: boolean) => void) | null;
  /** Called after flush() has delivered everything. */
  onend: ((event: NodeEvent) => void) | null;
  /** Called when the processor fails, with the message; it then stays silent. */
  onerror: ((event: NodeEvent) => void) | null;
  /** Ends the stream: the filter's tail and the last part frame are delivered. */
  flush(): void;
}

/**
 * A capture node; the promise rejects with the Resampler's error for bad
 * options, and with the processor's message if it cannot start.
 */
export declare function createCaptureNode(context: AudioContextLike, options: CaptureOptions): Promise<CaptureNode>;

export interface PlaybackOptions {
  /** The rate of the chunks pushed, in Hz. */
  inRate: number;
  channels?: number;
  quality?: number;
  /** Frames at inRate the queue holds before `room` is 0; one second by default, at least 1. */
  bufferFrames?: number;
  simd?: boolean;
}

/**
 * A queue the main thread fills and the audio thread plays.  Events: 'dry'
 * (it ran out before a stream's end and played silence), 'ended' (a stream
 * pushed with `last` has been played to its end), 'error'.
 */
export interface PlaybackNode extends EventTarget {
  /** Connect this node to the destination. */
  readonly node: AudioWorkletNodeLike;
  /** The queue's size in frames at inRate. */
  readonly bufferFrames: number;
  /** Frames at inRate pushed and not yet played. */
  readonly level: number;
  /** bufferFrames - level, at least 0. */
  readonly room: number;
  /** Times the queue ran dry before a stream's end. */
  readonly underruns: number;
  /** Frames that clear() threw away. */
  readonly dropped: number;
  /**
   * Queues a chunk of interleaved samples at inRate, all of it whatever the
   * room (keep the level in bounds with room and waitForRoom()); `last` ends
   * the stream.  Returns the level after it.
   */
  push(samples: Samples, options?: { last?: boolean }): number;
  /** Settles once level and room are the processor's count as of now, not of its last report. */
  sync(): Promise<void>;
  /** Settles once there is room for `frames` frames (at most bufferFrames; 1 by default). */
  waitForRoom(frames?: number): Promise<void>;
  /** Stops at once: drops what is queued, counted in `dropped`, and starts a new stream. */
  clear(): void;
  ondry: ((event: NodeEvent) => void) | null;
  onended: ((event: NodeEvent) => void) | null;
  onerror: ((event: NodeEvent) => void) | null;
}

/** A playback node; rejects as createCaptureNode() does. */
export declare function createPlaybackNode(context: AudioContextLike, options: PlaybackOptions): Promise<PlaybackNode>;
