// Compiled by types.test.mjs with tsc --noEmit: the declarations must take
// this code as a user writes it, and refuse the marked lines.
import * as velmodsp from 'velmodsp';
import { createCaptureNode } from 'velmodsp/worklet';

export async function use(context: AudioContext): Promise<number> {
  const api = await velmodsp.load();
  const floats: Float32Array = api.resample(new Float32Array(480), 48000, 16000, { quality: 4 });
  const words: Int16Array = velmodsp.resample(new Int16Array(480), 48000, 16000, { channels: 2 });
  const r = new velmodsp.Resampler({ inRate: 44100, outRate: 48000, channels: 2 });
  const part: Int16Array = r.process(new Int16Array(960), { last: true });
  r.quality = 8;
  r.setRate(48000, 8000);
  r.free();
  const capture = await createCaptureNode(context, { outRate: 16000, frameLength: 320 });
  capture.onframe = (samples) => void samples.length;
  // @ts-expect-error: the output has the input's type
  const wrong: Float32Array = velmodsp.resample(new Int16Array(4), 1, 2);
  // @ts-expect-error: rates are required
  new velmodsp.Resampler({ inRate: 48000 });
  return floats.length + words.length + part.length + wrong.length;
}
