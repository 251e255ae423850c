// The demo page: input from a file or a generated sweep, conversion in a
// Worker, spectrograms, playback and a WAV download.  With ?selftest the
// page converts the built-in sweep at three levels and writes its verdict
// as JSON into #selftest (data-done is set when it is there).
import { engineHasSimd } from '../index.js';
import { sweep } from './selftest.js';

const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
let input = null; // { samples (interleaved Float32Array), channels, rate }
let output = null;
let audio = null;

$('engine').textContent = engineHasSimd() ? 'SIMD128' : 'scalar, this engine has no SIMD';

function setInput(samples, channels, rate, what) {
  input = { samples, channels, rate };
  $('input-info').textContent = `${what}: ${channels} ch, ${rate} Hz, ${(samples.length / channels / rate).toFixed(2)} s`;
  $('convert').disabled = false;
  $('play-in').disabled = false;
  spectrogram($('spectrum-in'), samples, channels, rate);
}

$('sweep').onclick = () => setInput(sweep(48000, 4), 1, 48000, 'sweep');

$('file').onchange = async () => {
  const file = $('file').files[0];
  if (!file) return;
  const context = new OfflineAudioContext(1, 1, 48000);
  const decoded = await context.decodeAudioData(await file.arrayBuffer());
  const channels = decoded.numberOfChannels;
  const samples = new Float32Array(decoded.length * channels);
  for (let c = 0; c < channels; c++) {
    const plane = decoded.getChannelData(c);
    for (let i = 0; i < plane.length; i++) samples[i * channels + c] = plane[i];
  }
  setInput(samples, channels, decoded.sampleRate, file.name);
};

$('convert').onclick = () => {
  $('convert').disabled = true;
  $('progress').value = 0;
  const copy = input.samples.slice();
  worker.postMessage(
    { samples: copy, channels: input.channels, inRate: input.rate, outRate: Number($('rate').value), quality: Number($('quality').value) },
    [copy.buffer],
  );
};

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
    spectrogram($('spectrum-out'), output.samples, output.channels, rate);
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(wav(output));
    link.download = `converted-${rate}.wav`;
    link.hidden = false;
  }
  if (data.type === 'selftest') {
    const element = $('selftest');
    element.textContent = JSON.stringify(data.verdict, null, 1);
    element.hidden = false;
    element.dataset.done = data.verdict.ok ? 'pass' : 'fail';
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

// The first channel's short-time spectrum, 1024-point Hann windows, in dB.
function spectrogram(canvas, samples, channels, rate) {
  const g = canvas.getContext('2d');
  const W = canvas.width, H = canvas.height, N = 1024;
  const frames = samples.length / channels;
  const image = g.createImageData(W, H);
  const re = new Float64Array(N), im = new Float64Array(N);
  for (let x = 0; x < W; x++) {
    const start = Math.floor(((frames - N) * x) / W);
    for (let i = 0; i < N; i++) {
      const k = start + i;
      re[i] = k >= 0 && k < frames ? samples[k * channels] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N)) : 0;
      im[i] = 0;
    }
    fft(re, im);
    for (let y = 0; y < H; y++) {
      const bin = Math.floor(((H - 1 - y) * (N / 2)) / H);
      const db = 10 * Math.log10(re[bin] ** 2 + im[bin] ** 2 + 1e-12);
      const v = Math.max(0, Math.min(255, ((db + 100) / 100) * 255));
      const p = 4 * (y * W + x);
      image.data[p] = v;
      image.data[p + 1] = v * 0.6;
      image.data[p + 2] = 255 - v;
      image.data[p + 3] = 255;
    }
  }
  g.putImageData(image, 0, 0);
  g.fillStyle = '#fff';
  g.fillText(`0 to ${rate / 2} Hz`, 4, 12);
}

function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len)
      for (let k = 0; k < len / 2; k++) {
        const wr = Math.cos(a * k), wi = Math.sin(a * k);
        const xr = re[i + k + len / 2] * wr - im[i + k + len / 2] * wi;
        const xi = re[i + k + len / 2] * wi + im[i + k + len / 2] * wr;
        re[i + k + len / 2] = re[i + k] - xr;
        im[i + k + len / 2] = im[i + k] - xi;
        re[i + k] += xr;
        im[i + k] += xi;
      }
  }
}

if (new URLSearchParams(location.search).has('selftest')) worker.postMessage({ type: 'selftest' });
