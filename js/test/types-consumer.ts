// Compiled by types.test.mjs with tsc --noEmit, with the DOM library: the
// declarations must take this code as a user writes it, and refuse the
// marked lines.
import * as velmodsp from 'velmodsp';
import { createCaptureNode, createPlaybackNode } from 'velmodsp/worklet';
import * as inline from 'velmodsp/inline';

export async function use(context: AudioContext): Promise<number> {
  const api = await velmodsp.load({ memoryLimit: 256 << 20 });
  const floats: Float32Array = api.resample(new Float32Array(480), 48000, 16000, { quality: 4 });
  const words: Int16Array = velmodsp.resample(new Int16Array(480), 48000, 16000, { channels: 2 });
  const r = new velmodsp.Resampler({ inRate: 44100, outRate: 48000, channels: 2 });
  const part: Int16Array = r.process(new Int16Array(960), { last: true });
  const out = new Int16Array(2 * r.outputFrames(480));
  r.reset();
  r.processInto(new Int16Array(960), out);
  r.quality = 8;
  const control = new velmodsp.DriftController(1024, { periodFrames: 256, limitPpm: 100 });
  r.adjustPpm(control.update(1100));
  const drift: number = r.driftPpm + control.ppm + api.maxDriftPpm;
  control.free();
  r.setRate(48000, 8000);
  r.free();
  const { module } = await velmodsp.compile({ simd: false });
  const module2: WebAssembly.Module = module;
  velmodsp.instantiate(module2, { memoryLimit: 64 << 20 });
  const capture = await createCaptureNode(context, { outRate: 16000, frameLength: 320 });
  capture.onframe = (samples) => void samples.length;
  capture.node.connect(context.destination);
  const playback = await inline.createPlaybackNode(context, { inRate: 16000 });
  playback.node.connect(context.destination);
  playback.onended = () => undefined;
  playback.addEventListener('dry', () => undefined);
  await playback.waitForRoom(320);
  const level: number = playback.push(words, { last: true }) + playback.room + playback.dropped;
  void createPlaybackNode;
  // @ts-expect-error: the output has the input's type
  const wrong: Float32Array = velmodsp.resample(new Int16Array(4), 1, 2);
  // @ts-expect-error: rates are required
  new velmodsp.Resampler({ inRate: 48000 });
  return floats.length + words.length + part.length + wrong.length + level + drift;
}
