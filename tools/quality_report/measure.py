"""Measurement primitives of the quality report, in plain numpy.

Nothing here knows which converter produced a signal: the same functions
measure the library and the peers, and the sanity tests feed them signals and
filters whose figures are known in closed form.

Levels are in dB relative to the input tone (alias and response figures) or
to a full-scale sine (noise, dBFS); full scale is 32768.
"""

import numpy as np

FULL_SCALE = 32768.0
# Analysis window: Kaiser with beta 20 keeps the leakage of a full-scale tone
# below -180 dB beyond about 8 bins, far under the 16-bit noise floor of a bin.
KAISER_BETA = 20.0
# Components closer than this many bins to the fundamental cannot be read apart
# from it and are skipped.
EXCLUSION_BINS = 12


def db(x):
    mag = np.abs(np.asarray(x))
    with np.errstate(divide="ignore"):
        return 20.0 * np.log10(mag)


def tone(freq, rate, n, amplitude, phase=0.0, quantize=True):
    """A sine of `n` samples; rounded to 16-bit words unless `quantize` is off."""
    t = np.arange(n, dtype=float)
    x = amplitude * np.sin(2.0 * np.pi * freq * t / rate + phase)
    if quantize:
        x = np.clip(np.round(x), -32768, 32767).astype(np.int16)
    return x


def fold(freq, rate):
    """Where a frequency lands after sampling at `rate`: 0..rate/2."""
    f = np.mod(freq, rate)
    return np.where(f > rate / 2.0, rate - f, f)


def amplitude_at(y, freq, rate, window=None):
    """Amplitude of the component of `y` at exactly `freq` (a scalar or array).

    The windowed signal is correlated with a complex exponential at that
    frequency, so the reading has no scalloping loss when the frequency is
    known exactly, as it is for a tone and its aliases.
    """
    y = np.asarray(y, dtype=float)
    n = len(y)
    if window is None:
        window = np.kaiser(n, KAISER_BETA)
    wy = window * y
    freqs = np.atleast_1d(np.asarray(freq, dtype=float))
    t = np.arange(n, dtype=float)
    c = np.exp(-2j * np.pi / rate * np.outer(freqs, t)) @ wy
    # A component at 0 or at the Nyquist frequency has no negative twin.
    edge = (freqs < 1e-9 * rate) | (np.abs(freqs - rate / 2.0) < 1e-9 * rate)
    out = np.abs(c) * np.where(edge, 1.0, 2.0) / np.sum(window)
    return out if np.ndim(freq) else out[0]


def thd_n(y, freq, rate):
    """THD+N of a tone at `freq`: everything but the tone, relative to it.

    Fits the tone (and any offset) by least squares and takes the residual.
    Returns (THD+N in dB, residual level in dBFS, tone amplitude).
    """
    y = np.asarray(y, dtype=float)
    t = np.arange(len(y), dtype=float)
    w = 2.0 * np.pi * freq / rate
    basis = np.column_stack([np.sin(w * t), np.cos(w * t), np.ones_like(t)])
    coef, _, _, _ = np.linalg.lstsq(basis, y, rcond=None)
    residual = y - basis @ coef
    amp = float(np.hypot(coef[0], coef[1]))
    rms_res = float(np.sqrt(np.mean(residual ** 2)))
    rms_tone = amp / np.sqrt(2.0)
    return (float(db(rms_res / rms_tone)), float(db(rms_res / (FULL_SCALE / np.sqrt(2.0)))), amp)


def noise_level_dbfs(y):
    """Level of a signal in dBFS (full-scale sine = 0 dBFS); -inf for zeros."""
    y = np.asarray(y, dtype=float)
    return float(db(np.sqrt(np.mean(y ** 2)) / (FULL_SCALE / np.sqrt(2.0))))


def spectrum(g, rate, nfft):
    """Frequency response of the FIR `g` at `rate`: (freqs, complex H) by FFT."""
    h = np.fft.rfft(np.asarray(g, dtype=float), nfft)
    return np.fft.rfftfreq(nfft, 1.0 / rate), h


def dtft(g, rate, freqs):
    """Frequency response of the FIR `g` at arbitrary frequencies."""
    g = np.asarray(g, dtype=float)
    m = np.arange(len(g), dtype=float)
    freqs = np.atleast_1d(np.asarray(freqs, dtype=float))
    return np.array([np.dot(g, np.exp(-2j * np.pi * f / rate * m)) for f in freqs])


def first_crossing(freqs, gain_db, level_db, refine=None, iterations=40):
    """First frequency at which the gain falls below `level_db`.

    `freqs`/`gain_db` is a grid starting in the pass band.  Between the last
    grid point above the level and the first below, the crossing is found by
    bisection on `refine(f) -> gain_db` when given, otherwise by linear
    interpolation in dB.  Returns None if the gain never falls that low.
    """
    below = np.nonzero(np.asarray(gain_db) < level_db)[0]
    if len(below) == 0:
        return None
    i = int(below[0])
    if i == 0:
        return float(freqs[0])
    lo, hi = float(freqs[i - 1]), float(freqs[i])
    if refine is None:
        g0, g1 = float(gain_db[i - 1]), float(gain_db[i])
        return lo + (hi - lo) * (g0 - level_db) / (g0 - g1)
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        if refine(mid) < level_db:
            hi = mid
        else:
            lo = mid
    return 0.5 * (lo + hi)


def ripple(freqs, gain_db, f_edge):
    """Pass-band ripple: peak-to-peak gain (dB) from 0 Hz to `f_edge`, the
    −0.1 dB point, leaving out the roll-off, the steady descent that ends at
    `f_edge`.  A response that falls steadily from 0 Hz has no ripple."""
    g = np.asarray(gain_db)[np.asarray(freqs) <= f_edge]
    end = len(g) - 1
    while end > 0 and g[end - 1] >= g[end]:
        end -= 1
    return float(np.max(g[:end + 1]) - np.min(g[:end + 1]))


def components(f0, in_rate, out_rate, kmax=4):
    """The frequencies a converter turns a tone at `f0` into.

    Returns (fc, f_out, is_fundamental) for the input's spectral copies
    k*in_rate -f0 and k*in_rate +f0, k = 0..kmax: fc is the frequency at which
    the converter's filter sees the copy, f_out where it lands in the output.
    The fundamental is the k = 0 copy when it lies below the output Nyquist.
    """
    out = []
    for k in range(kmax + 1):
        for sign in ((+1,) if k == 0 else (-1, +1)):
            fc = k * in_rate + sign * f0
            fund = k == 0 and f0 < out_rate / 2.0
            out.append((float(fc), float(fold(fc, out_rate)), fund))
    return out


def tone_components(y, f0, in_rate, out_rate, kmax=4, exclusion_bins=EXCLUSION_BINS):
    """Reads a converted tone: the fundamental's gain and every copy's level.

    `y` is the steady-state output for an input tone of amplitude 1 (divide
    the output by the input amplitude first).  Returns (fundamental gain or
    None, list of (fc, f_out, level_dB)) where copies that land within
    `exclusion_bins` of the fundamental, or of DC or the output Nyquist, are
    left out because they cannot be read apart from it.
    """
    n = len(y)
    bin_hz = out_rate / n
    guard = exclusion_bins * bin_hz
    comps = components(f0, in_rate, out_rate, kmax)
    fund_out = [fo for fc, fo, fund in comps if fund]
    freqs = [fo for _, fo, _ in comps]
    levels = amplitude_at(y, freqs, out_rate)
    gain = None
    readings = []
    for (fc, fo, fund), a in zip(comps, levels):
        if fund:
            gain = float(a)
            continue
        if fo < guard or fo > out_rate / 2.0 - guard:
            continue
        if any(abs(fo - f) < guard for f in fund_out):
            continue
        readings.append((fc, fo, float(db(a))))
    return gain, readings
