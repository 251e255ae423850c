import type { Samples } from './index.js';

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

export interface CaptureNode {
  /** Connect the source (a microphone, a media element) to this node. */
  readonly node: AudioWorkletNode;
  /** Called with each frame of interleaved samples; `last` on the final, part one. */
  onframe: ((samples: Samples, last: boolean) => void) | null;
  /** Called after flush() has delivered everything. */
  onend: (() => void) | null;
  /** Ends the stream: the filter's tail and the last part frame are delivered. */
  flush(): void;
}

export declare function createCaptureNode(context: BaseAudioContext, options: CaptureOptions): Promise<CaptureNode>;

export interface PlaybackOptions {
  /** The rate of the chunks pushed, in Hz. */
  inRate: number;
  channels?: number;
  quality?: number;
  /** Frames of converted audio the node can hold, one second by default. */
  bufferFrames?: number;
  simd?: boolean;
}

export interface PlaybackNode {
  /** Connect this node to the destination. */
  readonly node: AudioWorkletNode;
  /** Queues a chunk of interleaved samples at inRate; `last` ends the stream. */
  push(samples: Samples, last?: boolean): void;
}

export declare function createPlaybackNode(context: BaseAudioContext, options: PlaybackOptions): Promise<PlaybackNode>;
