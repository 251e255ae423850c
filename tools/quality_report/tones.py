"""Tone measurements of any converter (see engines.py): pass band, aliasing,
THD+N and silence.  The library and the peers go through exactly this code.
"""

import numpy as np

import measure

TONE_DBFS = -1.0
TONE_AMPLITUDE = measure.FULL_SCALE * 10.0 ** (TONE_DBFS / 20.0)
ANALYSIS_LEN = 8192  # output samples read per tone


def _segments(freqs, in_rate, out_rate, analysis_len=ANALYSIS_LEN):
    """Input tones and the output window to read: (segments, start, out_len)."""
    start = int(round(0.05 * out_rate))  # every filter here has settled by then
    out_len = start + analysis_len
    in_len = int(np.ceil(out_len * in_rate / out_rate)) + int(round(0.05 * in_rate))
    segs = np.stack([measure.tone(f, in_rate, in_len, TONE_AMPLITUDE) for f in freqs])
    return segs, start, out_len


def run_tones(engine, in_rate, out_rate, freqs):
    """Converts a tone at each frequency; returns [(f0, gain, readings)]."""
    segs, start, out_len = _segments(freqs, in_rate, out_rate)
    out = engine.convert(in_rate, out_rate, segs, out_len)
    result = []
    for f0, y in zip(freqs, out):
        window = y[start:] / TONE_AMPLITUDE
        gain, readings = measure.tone_components(window, f0, in_rate, out_rate)
        result.append((float(f0), gain, readings))
    return result


def passband_edges(freqs, gains):
    g = measure.db(np.asarray(gains))
    return (measure.first_crossing(freqs, g, -0.1), measure.first_crossing(freqs, g, -3.0))


def measure_tones(engine, in_rate, out_rate, f3_hint=None):
    """Every tone figure of one converter at one conversion.

    The −3 dB point found in the pass band sets the alias sweep: tones from
    it to the input Nyquist frequency, denser where aliases and images start
    to fall inside the band (a tone at the mirror of the −3 dB point about
    the lower Nyquist when down-sampling, at the −3 dB point when
    up-sampling).
    """
    band = min(in_rate, out_rate) / 2.0
    top = in_rate / 2.0
    pb_freqs = np.concatenate([np.linspace(0.01, 0.5, 25, endpoint=False),
                               np.linspace(0.5, 0.999, 250)]) * band
    pb = run_tones(engine, in_rate, out_rate, pb_freqs)
    gains = [g for _, g, _ in pb]
    f01, f3_found = passband_edges(pb_freqs, gains)
    # A converter that never falls 3 dB below the lower Nyquist is read as if
    # its band ended there.
    f3 = band if f3_found is None else f3_found
    mirror = 2.0 * band - f3
    if in_rate > out_rate:
        # Tones above the output Nyquist alias straight into the output.
        edge = mirror
        al_freqs = np.linspace(f3, 0.999 * top, 320)
    else:
        # Every tone leaves an image at in_rate - f0; those of tones below the
        # −3 dB point land beyond the mirror.
        edge = f3
        al_freqs = np.linspace(0.01 * band, 0.999 * top, 320)
    near = np.linspace(edge - 0.05 * band, edge + 0.05 * band, 81)
    near = near[(near > 0) & (near < top)]
    al_freqs = np.unique(np.concatenate([al_freqs, near, [edge]]))
    al = run_tones(engine, in_rate, out_rate, al_freqs)

    records = [(f0, fc, fo, lvl) for f0, _, rd in pb + al for fc, fo, lvl in rd]
    # Inside the band: a copy that lands below the −3 dB point (aliasing into
    # the band) or that comes from a tone below it (an image of in-band
    # content, wherever it lands).
    in_band = [r for r in records if r[2] <= f3 or r[0] <= f3]
    sweep = [r for r in records if r[0] >= f3]
    worst_in_band = max(in_band, key=lambda r: r[3]) if in_band else None
    worst_sweep = max(sweep, key=lambda r: r[3]) if sweep else None

    thd = measure_thd(engine, in_rate, out_rate)
    return {
        "passband": {"freqs": [float(f) for f in pb_freqs], "gain_db": [float(x) for x in measure.db(gains)]},
        "f01": f01, "f3": f3_found, "mirror": mirror,
        "alias_in_band_db": worst_in_band[3] if worst_in_band else None,
        "alias_in_band_at": list(worst_in_band[:3]) if worst_in_band else None,
        "alias_sweep_db": worst_sweep[3] if worst_sweep else None,
        "alias_sweep_at": list(worst_sweep[:3]) if worst_sweep else None,
        "records": [list(r) for r in records],
        **thd,
    }


def measure_thd(engine, in_rate, out_rate, freq=997.0, seconds=1.0):
    """THD+N of a 997 Hz tone at −1 dBFS, and the output of pure silence."""
    start = int(round(0.05 * out_rate))
    n = int(round(seconds * out_rate))
    in_len = int(np.ceil((start + n) * in_rate / out_rate)) + int(round(0.05 * in_rate))
    x = measure.tone(freq, in_rate, in_len, TONE_AMPLITUDE)
    silence = np.zeros(in_len, dtype=np.int16)
    y, z = engine.convert(in_rate, out_rate, np.stack([x, silence]), start + n)
    thdn_db, residual_dbfs, _ = measure.thd_n(y[start:], freq, out_rate)
    return {"thdn_db": thdn_db, "residual_dbfs": residual_dbfs,
            "silence_peak": float(np.max(np.abs(z))),
            "silence_dbfs": measure.noise_level_dbfs(z)}


def sweep_signal(in_rate, seconds=10.0, f_start=1.0, f_end=None):
    """A linear sweep from 1 Hz to the input Nyquist frequency at −1 dBFS."""
    f_end = in_rate / 2.0 if f_end is None else f_end
    t = np.arange(int(round(seconds * in_rate)), dtype=float) / in_rate
    phase = 2.0 * np.pi * (f_start * t + 0.5 * (f_end - f_start) / seconds * t * t)
    return np.clip(np.round(TONE_AMPLITUDE * np.sin(phase)), -32768, 32767).astype(np.int16)


def spectrogram(y, rate, nperseg=2048, hop=512):
    """Level (dB re a full-scale sine) per time frame and frequency bin."""
    y = np.asarray(y, dtype=float)
    w = np.kaiser(nperseg, measure.KAISER_BETA)
    frames = 1 + (len(y) - nperseg) // hop
    idx = np.arange(nperseg)[None, :] + hop * np.arange(frames)[:, None]
    bins = np.fft.rfft(y[idx] * w, axis=1)
    level = measure.db(2.0 * np.abs(bins) / np.sum(w) / measure.FULL_SCALE)
    times = (np.arange(frames) * hop + nperseg / 2.0) / rate
    freqs = np.fft.rfftfreq(nperseg, 1.0 / rate)
    return times, freqs, level
