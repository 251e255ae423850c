// What every bundle runs: the package loaded through the entry the bundle
// imported, a conversion whose digest the test compares with the package's
// own under Node, and in a page the capture and playback nodes in an
// OfflineAudioContext.  Each result goes out as JSON (console.log in Node,
// #result in a page).

// 1 s of a tone and noise at 48 kHz, on whole 16-bit steps, never zero at
// the start (the playback check finds where the stream begins).
export function signal(rate = 48000, seconds = 1) {
  const out = new Float32Array(rate * seconds);
  let s = 7;
  for (let i = 0; i < out.length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    out[i] = Math.round(9000 * Math.sin(i / 9) + ((s >>> 20) - 2048)) / 32768 || 1 / 32768;
  }
  return out;
}

// FNV-1a, 32 bits, over the floats' 16-bit words.
export function digest(floats) {
  let h = 0x811c9dc5;
  for (let i = 0; i < floats.length; i++) {
    const w = Math.round(floats[i] * 32768) & 0xffff;
    h = Math.imul(h ^ (w & 0xff), 0x01000193) >>> 0;
    h = Math.imul(h ^ (w >> 8), 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

async function convert(velmodsp) {
  const api = await velmodsp.load();
  const out = velmodsp.resample(signal(), 48000, 16000, { quality: 4 });
  return { simd: api.simd, frames: out.length, digest: digest(out) };
}

export async function runNode(velmodsp) {
  try {
    console.log(JSON.stringify({ ok: true, ...(await convert(velmodsp)) }));
  } catch (error) {
    console.log(JSON.stringify({ ok: false, error: String(error?.message ?? error) }));
  }
}

// The capture node fed the signal at 48 kHz, delivering 16 kHz frames.
async function capture(worklet) {
  const input = signal();
  const context = new OfflineAudioContext(1, input.length, 48000);
  const buffer = context.createBuffer(1, input.length, 48000);
  buffer.copyToChannel(input, 0);
  const source = new AudioBufferSourceNode(context, { buffer });
  const node = await worklet.createCaptureNode(context, { outRate: 16000, frameLength: 320 });
  const frames = [];
  node.onframe = (samples) => frames.push(samples);
  const ended = new Promise((resolve) => (node.onend = resolve));
  source.connect(node.node);
  source.start();
  await context.startRendering();
  node.flush();
  await ended;
  return joined(frames);
}

// The playback node given 1 s at 16 kHz in one chunk, rendered at 48 kHz:
// the stream begins on the quantum the chunk reached the processor.  (An
// offline context renders faster than the main thread can refill a queue;
// the queue's draining is tested quantum by quantum in worklet.test.mjs.)
async function playback(worklet) {
  const input = signal(16000);
  const context = new OfflineAudioContext(1, 48000 + 16384, 48000);
  const node = await worklet.createPlaybackNode(context, { inRate: 16000 });
  node.node.connect(context.destination);
  const ended = new Promise((resolve) => (node.onended = resolve));
  node.push(input, { last: true });
  const rendered = (await context.startRendering()).getChannelData(0);
  await ended;
  const start = rendered.findIndex((v) => v !== 0);
  return { start: start % 128, played: rendered.subarray(start, start + 48000), underruns: node.underruns };
}

function joined(parts) {
  const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export async function runBrowser(velmodsp, worklet) {
  const element = document.getElementById('result');
  let result;
  try {
    const converted = await convert(velmodsp);
    const captured = await capture(worklet);
    const played = await playback(worklet);
    const refused = await worklet.createCaptureNode(new OfflineAudioContext(1, 128, 48000), { outRate: 16000, frameLength: 320, quality: 11 })
      .then(() => 'resolved', (e) => `${e.name}: ${e.message}`);
    result = {
      ok: true,
      ...converted,
      capture: { frames: captured.length, digest: digest(captured) },
      playback: { start: played.start, frames: played.played.length, digest: digest(played.played), underruns: played.underruns },
      refused,
    };
  } catch (error) {
    result = { ok: false, error: String(error?.message ?? error) };
  }
  element.textContent = JSON.stringify(result);
  element.dataset.done = '1';
}
