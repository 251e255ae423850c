// The AudioWorklet processors in a stand-in for the worklet's global scope:
// render quanta in, frames out, compared with one-shot conversion.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { compile } from '../index.js';
import { modules, words, unitFloats, concat } from './helpers.mjs';

const processors = new Map();
globalThis.sampleRate = 48000;
globalThis.registerProcessor = (name, cls) => processors.set(name, cls);
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { sent: [], onmessage: null, postMessage(data) { this.sent.push(data); } };
  }
};
await import('../worklet-processor.js');

const { module } = await compile({ simd: true });
const make = (name, processorOptions) =>
  new (processors.get(name))({ processorOptions: { module, simd: true, ...processorOptions } });

// Planar quanta of 128 frames from interleaved floats.
function* quanta(interleaved, channels) {
  const frames = interleaved.length / channels;
  for (let at = 0; at < frames; at += 128) {
    const n = Math.min(128, frames - at);
    const planes = Array.from({ length: channels }, (_, c) =>
      Float32Array.from({ length: n }, (_, i) => interleaved[(at + i) * channels + c]));
    yield planes;
  }
}

for (const [format, Type] of [['float', Float32Array], ['int16', Int16Array]]) {
  test(`capture posts ${format} frames of the chosen length that join into the one-shot stream`, () => {
    const channels = 2;
    const input = unitFloats(words((48000 + 300) * channels, 9));
    const p = make('velmodsp-capture', { outRate: 16000, frameLength: 320, channels, quality: 4, format });
    const heap = () => [p.api.heapInUse(), p.api.memoryBytes()];
    const before = heap();
    for (const planes of quanta(input, channels)) assert.equal(p.process([planes]), true);
    // Render quanta took nothing from the module's allocator.
    assert.deepEqual(heap(), before);
    p.port.onmessage({ data: { type: 'flush' } });
    // 1 s + 100 frames: 50 whole frames and a part one, marked last.
    const frames = p.port.sent.map((m) => m.samples);
    assert.equal(frames.length, 51);
    assert.ok(frames.slice(0, -1).every((f) => f.length === 320 * channels && f instanceof Type));
    assert.equal(p.port.sent.at(-1).last, true);
    const expected = modules.simd.resample(input, 48000, 16000, { channels });
    const got = concat(frames, Type);
    assert.deepEqual(got, format === 'float' ? expected : Int16Array.from(expected, (v) => v * 32768));
  });
}

test('capture takes a mono input for every channel and skips quanta without input', () => {
  const p = make('velmodsp-capture', { outRate: 8000, frameLength: 80, channels: 2 });
  assert.equal(p.process([[]]), true);
  assert.equal(p.process([]), true);
  const mono = Float32Array.from({ length: 128 }, (_, i) => Math.sin(i / 5) / 2);
  for (let k = 0; k < 30; k++) p.process([[mono]]);
  const frame = p.port.sent[0].samples;
  for (let i = 0; i < frame.length; i += 2) assert.equal(frame[i], frame[i + 1]);
});

test('playback plays posted 16 kHz chunks at the context rate', () => {
  const input = unitFloats(words(16000, 4));
  const p = make('velmodsp-playback', { inRate: 16000, channels: 1 });
  for (let at = 0; at < input.length; at += 320) {
    const last = at + 320 >= input.length;
    p.port.onmessage({ data: { type: 'chunk', samples: input.subarray(at, at + 320), last } });
  }
  const out = [];
  for (let k = 0; k < 48000 / 128 + 2; k++) {
    const plane = new Float32Array(128);
    p.process([], [[plane]]);
    out.push(plane);
  }
  const played = concat(out, Float32Array);
  const expected = modules.simd.resample(input, 16000, 48000);
  assert.deepEqual(played.subarray(0, expected.length), expected);
  assert.ok(played.subarray(expected.length).every((v) => v === 0), 'silence after the stream');
});
