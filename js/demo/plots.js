// The demo's spectrograms: time across, frequency up, level as colour on a
// dB scale (0 dBFS is a full-scale sine), with both axes and the colour bar
// labelled.

const FFT = 1024;
const FLOOR_DB = -120;
const MARGIN = { left: 64, right: 92, top: 28, bottom: 44 };

// From dark (quiet) through purple and orange to pale yellow (loud).
const STOPS = [
  [0, 0, 4],
  [40, 11, 84],
  [101, 21, 110],
  [159, 42, 99],
  [212, 72, 66],
  [245, 125, 21],
  [250, 193, 39],
  [252, 255, 164],
];
function colour(t) {
  const x = Math.max(0, Math.min(1, t)) * (STOPS.length - 1);
  const i = Math.min(STOPS.length - 2, Math.floor(x));
  const f = x - i;
  return STOPS[i].map((v, k) => Math.round(v + f * (STOPS[i + 1][k] - v)));
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks.
function step(span, count) {
  const raw = span / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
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

/**
 * Draws the first channel of interleaved floats (+-1.0) at `rate` Hz, with
 * `title` above.
 */
export function spectrogram(canvas, samples, channels, rate, title) {
  const g = canvas.getContext('2d');
  const W = canvas.width - MARGIN.left - MARGIN.right;
  const H = canvas.height - MARGIN.top - MARGIN.bottom;
  const frames = samples.length / channels;
  const seconds = frames / rate;
  g.fillStyle = '#fff';
  g.fillRect(0, 0, canvas.width, canvas.height);

  // Columns of 1024-point Hann-windowed spectra, in dBFS.
  const image = g.createImageData(W, H);
  const re = new Float64Array(FFT), im = new Float64Array(FFT);
  const fullScale = FFT / 4; // a full-scale sine's bin under the Hann window
  for (let x = 0; x < W; x++) {
    const start = Math.floor(((frames - FFT) * x) / Math.max(1, W - 1));
    for (let i = 0; i < FFT; i++) {
      const k = start + i;
      re[i] = k >= 0 && k < frames ? samples[k * channels] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / FFT)) : 0;
      im[i] = 0;
    }
    fft(re, im);
    for (let y = 0; y < H; y++) {
      const bin = Math.floor(((H - 1 - y) * (FFT / 2)) / (H - 1));
      const db = 20 * Math.log10(Math.hypot(re[bin], im[bin]) / fullScale + 1e-12);
      const [r, gr, b] = colour((db - FLOOR_DB) / -FLOOR_DB);
      const p = 4 * (y * W + x);
      image.data.set([r, gr, b, 255], p);
    }
  }
  g.putImageData(image, MARGIN.left, MARGIN.top);

  g.fillStyle = '#222';
  g.strokeStyle = '#222';
  g.font = '12px system-ui, sans-serif';
  g.strokeRect(MARGIN.left - 0.5, MARGIN.top - 0.5, W + 1, H + 1);
  g.font = 'bold 13px system-ui, sans-serif';
  g.textAlign = 'left';
  g.fillText(title, MARGIN.left, MARGIN.top - 10);
  g.font = '12px system-ui, sans-serif';

  // Time across.
  g.textAlign = 'center';
  g.textBaseline = 'top';
  const dt = step(seconds, 8);
  for (let t = 0; t <= seconds + 1e-9; t += dt) {
    const x = MARGIN.left + (t / seconds) * W;
    g.fillRect(x, MARGIN.top + H, 1, 5);
    g.fillText(`${+t.toFixed(3)}`, x, MARGIN.top + H + 7);
  }
  g.fillText('time (s)', MARGIN.left + W / 2, MARGIN.top + H + 24);

  // Frequency up.
  const nyquist = rate / 2000;
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  const df = step(nyquist, 6);
  for (let f = 0; f <= nyquist + 1e-9; f += df) {
    const y = MARGIN.top + H - (f / nyquist) * H;
    g.fillRect(MARGIN.left - 5, y, 5, 1);
    g.fillText(`${+f.toFixed(2)}`, MARGIN.left - 8, y);
  }
  g.save();
  g.translate(16, MARGIN.top + H / 2);
  g.rotate(-Math.PI / 2);
  g.textAlign = 'center';
  g.fillText('frequency (kHz)', 0, 0);
  g.restore();

  // The colour bar, in dBFS.
  const bx = MARGIN.left + W + 14;
  for (let y = 0; y < H; y++) {
    const [r, gr, b] = colour(1 - y / (H - 1));
    g.fillStyle = `rgb(${r},${gr},${b})`;
    g.fillRect(bx, MARGIN.top + y, 14, 1);
  }
  g.fillStyle = '#222';
  g.strokeRect(bx - 0.5, MARGIN.top - 0.5, 15, H + 1);
  g.textAlign = 'left';
  for (let db = 0; db >= FLOOR_DB; db -= 20) {
    const y = MARGIN.top + (db / FLOOR_DB) * H;
    g.fillRect(bx + 14, y, 4, 1);
    g.fillText(`${db}`, bx + 21, y);
  }
  g.save();
  g.translate(bx + 62, MARGIN.top + H / 2);
  g.rotate(-Math.PI / 2);
  g.textAlign = 'center';
  g.fillText('level (dBFS)', 0, 0);
  g.restore();
}
