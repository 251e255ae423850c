// The AudioWorklet nodes and processors in a stand-in for the worklet's
// global scope and for AudioWorkletNode, under Node: the built,
// self-contained processor file, driven quantum by quantum, and the
// main-thread objects of src/nodes.js talking to it through message queues.
// The same nodes run in Chromium in the bundler tests.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { compile } from '../node.js';
import { createNodeFactories } from '../src/nodes.js';
import { modules, words, unitFloats, concat } from './helpers.mjs';

const RATE = 48000;
const processors = new Map();
globalThis.sampleRate = RATE;
globalThis.registerProcessor = (name, cls) => processors.set(name, cls);
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { sent: [], onmessage: null, postMessage(data) { this.sent.push(data); } };
  }
};
await import('../dist/worklet-processor.js');

const { module } = await compile({ simd: true });
const make = (name, processorOptions) =>
  new (processors.get(name))({ processorOptions: { module, simd: true, channels: 1, quality: 4, ...processorOptions } });

// A message port pair's one side: messages are delivered on a later turn,
// as a MessagePort delivers them.
function port(deliver) {
  return { onmessage: null, postMessage: (data) => setImmediate(() => deliver(data)) };
}

// A stand-in AudioWorkletNode: the processor made from its options, ports
// between the two, and render(quanta) to run its process().
class StandInNode {
  constructor(context, name, options) {
    this.processor = new (processors.get(name))(options);
    this.outputs = options.outputChannelCount?.[0] ?? 0;
    const processorPort = this.processor.port;
    this.port = port((data) => processorPort.onmessage?.({ data }));
    const sent = processorPort.sent.splice(0);
    processorPort.postMessage = (data) => setImmediate(() => this.port.onmessage?.({ data }));
    for (const data of sent) processorPort.postMessage(data);
    context.nodes.push(this);
  }

  // Runs `quanta` render quanta and returns the output, interleaved.
  render(quanta) {
    const planes = [];
    for (let k = 0; k < quanta; k++) {
      const output = Array.from({ length: this.outputs }, () => new Float32Array(128));
      this.processor.process([], [output]);
      planes.push(output);
    }
    const out = new Float32Array(quanta * 128 * this.outputs);
    planes.forEach((output, k) =>
      output.forEach((plane, c) => plane.forEach((v, i) => (out[(k * 128 + i) * this.outputs + c] = v))));
    return out;
  }
}
globalThis.AudioWorkletNode = StandInNode;

const { createCaptureNode, createPlaybackNode } = createNodeFactories({ compile, processorUrl: () => 'stand-in' });
const newContext = () => ({ sampleRate: RATE, nodes: [], audioWorklet: { addModule: async () => {} } });
const turns = async (n = 4) => {
  for (let i = 0; i < n; i++) await new Promise((resolve) => setImmediate(resolve));
};

// Planar quanta of 128 frames from interleaved floats.
function* quanta(interleaved, channels) {
  const frames = interleaved.length / channels;
  for (let at = 0; at < frames; at += 128) {
    const n = Math.min(128, frames - at);
    yield Array.from({ length: channels }, (_, c) =>
      Float32Array.from({ length: n }, (_, i) => interleaved[(at + i) * channels + c]));
  }
}

describe('capture processor', () => {
  for (const [format, Type] of [['float', Float32Array], ['int16', Int16Array]]) {
    test(`posts ${format} frames of the chosen length that join into the one-shot stream`, () => {
      const channels = 2;
      const input = unitFloats(words((RATE + 300) * channels, 9));
      const p = make('velmodsp-capture', { outRate: 16000, frameLength: 320, channels, format });
      const heap = () => [p.api.heapInUse(), p.api.memoryBytes()];
      const before = heap();
      for (const planes of quanta(input, channels)) assert.equal(p.process([planes]), true);
      // Render quanta took nothing from the module's allocator.
      assert.deepEqual(heap(), before);
      p.port.onmessage({ data: { type: 'flush' } });
      // 1 s + 100 frames: 50 whole frames and a part one, marked last.
      const sent = p.port.sent.filter((m) => m.type === 'frame');
      assert.equal(sent.length, 51);
      assert.ok(sent.slice(0, -1).every((m) => m.samples.length === 320 * channels && m.samples instanceof Type));
      assert.equal(sent.at(-1).last, true);
      const expected = modules.simd.resample(input, RATE, 16000, { channels });
      const got = concat(sent.map((m) => m.samples), Type);
      assert.deepEqual(got, format === 'float' ? expected : Int16Array.from(expected, (v) => v * 32768));
    });
  }

  test('takes a mono input for every channel and skips quanta without input', () => {
    const p = make('velmodsp-capture', { outRate: 8000, frameLength: 80, channels: 2 });
    assert.equal(p.process([[]]), true);
    assert.equal(p.process([]), true);
    const mono = Float32Array.from({ length: 128 }, (_, i) => Math.sin(i / 5) / 2);
    for (let k = 0; k < 30; k++) p.process([[mono]]);
    const frame = p.port.sent.find((m) => m.type === 'frame').samples;
    for (let i = 0; i < frame.length; i += 2) assert.equal(frame[i], frame[i + 1]);
  });
});

describe('worklet nodes', () => {
  // Every refusal happens before a node exists, with the Resampler's error.
  const refusals = [
    ['capture', { outRate: 16000, frameLength: 320, quality: 11 }, RangeError, /quality must be a whole number from 0 to 10, not 11/],
    ['capture', { outRate: 16000, frameLength: 320, quality: '4' }, TypeError, /quality must be a number, not string/],
    ['capture', { outRate: 2 ** 33, frameLength: 320 }, RangeError, /outRate must be a whole number of Hz/],
    ['capture', { outRate: 16000, frameLength: 320, channels: null }, TypeError, /channels must be a number, not null/],
    ['capture', { outRate: 16000, frameLength: 0 }, RangeError, /frameLength must be a whole number of frames/],
    ['capture', { outRate: 16000, frameLength: 320, format: 'f32' }, RangeError, /format must be 'float' or 'int16'/],
    ['capture', [], TypeError, /the capture options must be an object, not an Array/],
    ['capture', null, TypeError, /the capture options must be an object, not null/],
    ['playback', { inRate: 16000, bufferFrames: -5 }, RangeError, /bufferFrames must be a whole number of frames from 1/],
    ['playback', { inRate: 16000, bufferFrames: 0 }, RangeError, /bufferFrames must be a whole number of frames from 1/],
    ['playback', { inRate: 16000, quality: null }, TypeError, /quality must be a number, not null/],
    ['playback', { inRate: 16000, simd: 1 }, TypeError, /simd must be a boolean/],
    ['playback', { inRate: 0 }, RangeError, /inRate must be a whole number of Hz/],
    // Refused by the library itself: a ratio of 2^31 input frames per output.
    ['playback', { inRate: 2 ** 32 - 1, outRate: 1 }, RangeError, /cannot create the resampler: /],
  ];
  for (const [kind, options, type, text] of refusals)
    test(`${kind} refuses ${JSON.stringify(options)}`, async () => {
      const context = newContext();
      if (options?.outRate === 1) context.sampleRate = 1;
      const create = kind === 'capture' ? createCaptureNode : createPlaybackNode;
      await assert.rejects(create(context, options), (e) => e instanceof type && text.test(e.message));
      assert.equal(context.nodes.length, 0, 'no node was made');
    });

  test('a processor that fails rejects the promise with its message', async () => {
    const real = processors.get('velmodsp-capture');
    processors.set('velmodsp-capture', class extends real {
      constructor(options) {
        super({ processorOptions: { ...options.processorOptions, module: null } });
      }
    });
    try {
      await assert.rejects(createCaptureNode(newContext(), { outRate: 16000, frameLength: 320 }),
        /the AudioWorklet processor failed: .*WebAssembly/);
    } finally {
      processors.set('velmodsp-capture', real);
    }
  });

  test('a failure while running comes as an error event', async () => {
    const context = newContext();
    const capture = await createCaptureNode(context, { outRate: 16000, frameLength: 320 });
    const errors = [];
    capture.addEventListener('error', (e) => errors.push(e.message));
    capture.node.processor.resampler.free();
    capture.node.processor.process([[new Float32Array(128)]]);
    await turns();
    assert.deepEqual(errors, ['velmodsp: this Resampler has been freed']);
  });
});

describe('playback queue', () => {
  const input = unitFloats(words(3 * 16000, 4));
  const expected = modules.simd.resample(input, 16000, RATE);

  // Pushes `chunks`, renders until 'ended' and returns what played.
  async function playAll(playback, node, chunks) {
    let ended = 0;
    playback.onended = () => ended++;
    for (const [i, chunk] of chunks.entries()) playback.push(chunk, { last: i === chunks.length - 1 });
    await turns();
    const played = [];
    for (let k = 0; k < 2000 && ended === 0; k++) {
      played.push(node.render(8));
      await turns(2);
    }
    assert.equal(ended, 1, "'ended' came once");
    return concat(played, Float32Array);
  }

  test('3 s pushed at once into a 1 s queue play whole, then end', async () => {
    const context = newContext();
    const playback = await createPlaybackNode(context, { inRate: 16000 });
    assert.equal(playback.bufferFrames, 16000);
    assert.equal(playback.push(input), 48000, 'the level is all of it');
    assert.equal(playback.room, 0);
    const played = await playAll(playback, context.nodes[0], [new Float32Array(0)]);
    assert.deepEqual(played.subarray(0, expected.length), expected);
    assert.ok(played.subarray(expected.length).every((v) => v === 0), 'silence after the stream');
    assert.equal(playback.level, 0);
    assert.equal(playback.room, 16000);
    assert.deepEqual([playback.underruns, playback.dropped], [0, 0]);
  });

  test('chunks of any size, int16 or float, give the one-shot stream', async () => {
    for (const sizes of [[320], [1, 4097], [16000]]) {
      const context = newContext();
      const playback = await createPlaybackNode(context, { inRate: 16000, bufferFrames: 4000 });
      const chunks = [];
      for (let at = 0, k = 0; at < input.length; k++) {
        const n = sizes[k % sizes.length];
        const part = input.subarray(at, at + n);
        chunks.push(k % 2 ? Int16Array.from(part, (v) => v * 32768) : part);
        at += n;
      }
      const played = await playAll(playback, context.nodes[0], chunks);
      assert.deepEqual(played.subarray(0, expected.length), expected, `${sizes}`);
    }
  });

  test('waitForRoom settles as the queue drains, and the level falls with it', async () => {
    const context = newContext();
    const playback = await createPlaybackNode(context, { inRate: 16000, bufferFrames: 1600 });
    playback.push(input.subarray(0, 3200));
    let settled = false;
    const room = playback.waitForRoom(800).then(() => (settled = true));
    await turns();
    assert.equal(settled, false, 'no room before anything played');
    const levels = [];
    for (let k = 0; k < 40 && !settled; k++) {
      context.nodes[0].render(4);
      await turns();
      levels.push(playback.level);
    }
    await room;
    assert.ok(playback.room >= 800);
    assert.ok(levels.every((l, i) => i === 0 || l <= levels[i - 1]), `falling: ${levels}`);
  });

  test("running dry before the end is an underrun and a 'dry' event, and play resumes", async () => {
    const context = newContext();
    const playback = await createPlaybackNode(context, { inRate: 16000, channels: 2 });
    const stereo = unitFloats(words(2 * 1600, 8));
    const dry = [];
    playback.addEventListener('dry', () => dry.push(playback.level));
    playback.push(stereo);
    await turns();
    for (let k = 0; k < 20; k++) {
      context.nodes[0].render(4);
      await turns();
    }
    assert.equal(playback.underruns, 1);
    assert.deepEqual(dry, [0]);
    const played = await playAll(playback, context.nodes[0], [stereo]);
    assert.ok(played.some((v) => v !== 0), 'the second chunk played');
    assert.equal(playback.underruns, 1, 'an end is not an underrun');
  });

  test('clear() drops what is queued and counts it', async () => {
    const context = newContext();
    const playback = await createPlaybackNode(context, { inRate: 16000, bufferFrames: 1000 });
    playback.push(input.subarray(0, 5000));
    await turns();
    context.nodes[0].render(2);
    await turns();
    playback.clear();
    await turns();
    assert.equal(playback.level, 0);
    assert.ok(playback.dropped > 4000 && playback.dropped < 5000, `${playback.dropped}`);
    assert.ok(context.nodes[0].render(4).every((v) => v === 0));
  });

  test('push refuses what is not whole frames of samples', async () => {
    const playback = await createPlaybackNode(newContext(), { inRate: 16000, channels: 2 });
    assert.throws(() => playback.push([0, 0]), TypeError);
    assert.throws(() => playback.push(new Float64Array(2)), /Float32Array .* or an Int16Array, not Float64Array/);
    assert.throws(() => playback.push(new Float32Array(3)), /not a whole number of 2-channel frames/);
    assert.throws(() => playback.push(new Float32Array(2), { last: 'yes' }), /last must be a boolean/);
  });
});
