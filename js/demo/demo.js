// The demo page: input from a file (decoded at the rate its container
// states) or a generated sweep, conversion in a Worker, labelled
// spectrograms, playback and a WAV download, and the self-test against the
// native library's digests.  With ?selftest the page runs the self-test at
// once; its verdict goes into #selftest as a table and a sentence, and as
// JSON into #selftest-json (data-done is set when it is there).
import { engineHasSimd } from '../index.js';
import { sweep } from './selftest.js';
import { containerRate } from './formats.js';
import { spectrogram } from './plots.js';

const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
let input = null; // { samples (interleaved Float32Array), channels, rate }
let output = null;
let audio = null;

$('engine').textContent = engineHasSimd() ? 'SIMD128' : 'scalar, this engine has no SIMD';

function setInput(samples, channels, rate, what) {
  input = { samples, channels, rate };
  $('input-info').textContent = what;
  $('input-info').dataset.rate = rate;
  $('convert').disabled = false;
  $('play-in').disabled = false;
  spectrogram($('spectrum-in'), samples, channels, rate, `Input: ${rate} Hz, first channel`);
}

$('sweep').onclick = () => {
  const rate = 48000;
  const samples = sweep(rate, 4);
  setInput(samples, 1, rate, `A sweep from 20 Hz to 20 kHz at half scale: 1 channel, ${rate} Hz, 4.00 s.`);
};

// OfflineAudioContext rates a browser must support; Chromium takes more.
const CONTEXT_RATES = { low: 3000, high: 768000 };

$('file').onchange = async () => {
  const file = $('file').files[0];
  if (!file) return;
  const bytes = await file.arrayBuffer();
  const stated = containerRate(bytes);
  // decodeAudioData resamples to its context's rate: a context at the
  // file's own rate keeps the file's samples.
  let rate = stated?.rate ?? 48000;
  let context;
  try {
    context = new OfflineAudioContext(1, 1, rate);
  } catch {
    rate = 48000;
    context = new OfflineAudioContext(1, 1, rate);
  }
  let decoded;
  try {
    decoded = await context.decodeAudioData(bytes.slice(0));
  } catch (error) {
    $('input-info').textContent = `${file.name}: this browser cannot decode it (${error.message}).`;
    return;
  }
  const channels = decoded.numberOfChannels;
  const samples = new Float32Array(decoded.length * channels);
  for (let c = 0; c < channels; c++) {
    const plane = decoded.getChannelData(c);
    for (let i = 0; i < plane.length; i++) samples[i * channels + c] = plane[i];
  }
  const length = `${channels} ch, ${(decoded.length / decoded.sampleRate).toFixed(2)} s`;
  let how;
  if (stated && stated.rate === decoded.sampleRate)
    how = `${stated.format} at ${stated.rate} Hz (the container's rate), ${length}, decoded without resampling.`;
  else if (stated)
    how = `${stated.format} at ${stated.rate} Hz, outside the rates this browser decodes at (${CONTEXT_RATES.low} to ${CONTEXT_RATES.high}): decoded and resampled by the browser to ${decoded.sampleRate} Hz, ${length}.`;
  else
    how = `the container's rate is not known to this page: decoded and resampled by the browser to ${decoded.sampleRate} Hz, ${length}.`;
  setInput(samples, channels, decoded.sampleRate, `${file.name}: ${how}`);
};

$('convert').onclick = () => {
  $('convert').disabled = true;
  $('progress').value = 0;
  $('time').textContent = '';
  const copy = input.samples.slice();
  worker.postMessage(
    { samples: copy, channels: input.channels, inRate: input.rate, outRate: Number($('rate').value), quality: Number($('quality').value) },
    [copy.buffer],
  );
};

function showSelftest(verdict) {
  const element = $('selftest');
  const rows = verdict.cases
    .map(
      (c) => `<tr><td>${c.quality}</td><td>${c.outFrames}</td><td class="digest">${c.digest}</td>` +
        `<td class="digest">${c.native ?? 'none'}</td><td class="${c.equal ? 'pass' : 'fail'}">${c.equal ? 'equal' : 'DIFFERENT'}</td>` +
        `<td>${c.ms} ms</td></tr>`,
    )
    .join('');
  const sentence = verdict.ok
    ? `Pass: at every level the output of this page's ${verdict.simd ? 'SIMD128' : 'scalar'} module equals the native library's, bit for bit.`
    : 'Fail: the output differs from the native library\'s where marked; please report it with this browser\'s name and version.';
  element.innerHTML =
    `<p class="${verdict.ok ? 'pass' : 'fail'}">${sentence}</p>` +
    `<table><tr><th>level</th><th>output frames</th><th>digest here</th><th>native digest</th><th></th><th>time</th></tr>${rows}</table>` +
    `<p class="note">The sweep of ${verdict.inFrames} frames converted from 48000 to 16000 Hz; the native digests ` +
    'come from selftest-expected.json, which the package\'s tests check against the native build.</p>';
  const json = $('selftest-json');
  json.textContent = JSON.stringify(verdict);
  json.dataset.done = verdict.ok ? 'pass' : 'fail';
}

worker.onmessage = ({ data }) => {
  if (data.type === 'progress') $('progress').value = data.done;
  if (data.type === 'error') {
    $('time').textContent = data.message;
    $('convert').disabled = false;
  }
  if (data.type === 'done') {
    const rate = Number($('rate').value);
    output = { samples: data.samples, channels: input.channels, rate };
    $('time').textContent = `${data.ms.toFixed(1)} ms (${data.simd ? 'SIMD128' : 'scalar'})`;
    $('convert').disabled = false;
    $('play-out').disabled = false;
    spectrogram($('spectrum-out'), output.samples, output.channels, rate, `Output: ${rate} Hz, level ${$('quality').value}, first channel`);
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(wav(output));
    link.download = `converted-${rate}.wav`;
    link.hidden = false;
    document.body.dataset.converted = '1';
  }
  if (data.type === 'selftest') showSelftest(data.verdict);
  if (data.type === 'selftest-error') {
    $('selftest').textContent = `The self-test could not run: ${data.message}`;
    $('selftest-json').dataset.done = 'error';
  }
};

function play({ samples, channels, rate }) {
  audio?.close();
  audio = new AudioContext();
  const frames = samples.length / channels;
  const buffer = audio.createBuffer(channels, Math.max(1, frames), rate);
  for (let c = 0; c < channels; c++) {
    const plane = buffer.getChannelData(c);
    for (let i = 0; i < frames; i++) plane[i] = samples[i * channels + c];
  }
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.start();
}
$('play-in').onclick = () => play(input);
$('play-out').onclick = () => play(output);

// 16-bit PCM WAV of interleaved floats at +-1.0.
function wav({ samples, channels, rate }) {
  const bytes = new DataView(new ArrayBuffer(44 + samples.length * 2));
  const text = (at, s) => [...s].forEach((ch, i) => bytes.setUint8(at + i, ch.charCodeAt(0)));
  text(0, 'RIFF');
  bytes.setUint32(4, 36 + samples.length * 2, true);
  text(8, 'WAVEfmt ');
  bytes.setUint32(16, 16, true);
  bytes.setUint16(20, 1, true);
  bytes.setUint16(22, channels, true);
  bytes.setUint32(24, rate, true);
  bytes.setUint32(28, rate * channels * 2, true);
  bytes.setUint16(32, channels * 2, true);
  bytes.setUint16(34, 16, true);
  text(36, 'data');
  bytes.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i++)
    bytes.setInt16(44 + 2 * i, Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768))), true);
  return new Blob([bytes.buffer], { type: 'audio/wav' });
}

$('run-selftest').onclick = () => worker.postMessage({ type: 'selftest' });
if (new URLSearchParams(location.search).has('selftest')) worker.postMessage({ type: 'selftest' });
