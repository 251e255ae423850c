"""Sanity checks on the quality report's measurement code (tools/quality_report).

Filters and signals whose figures are known in closed form go through the
same functions that measure the library and the peers, so that a fault in
the measuring shows here instead of quietly in the report.  With the built
library (VELMODSP_LIB) the read-out of its filter is checked as well.

Exits 77 (skipped) when numpy is missing.
"""

import os
import sys
import unittest

try:
    import numpy as np
except ImportError:
    print("numpy is missing: bash tools/install-deps.sh quality-tests")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "quality_report"))

import measure  # noqa: E402
import tones  # noqa: E402


def windowed_sinc(taps, cutoff, beta):
    """Low-pass FIR, `cutoff` as a fraction of the sampling rate, unity DC."""
    n = np.arange(taps) - (taps - 1) / 2.0
    h = 2 * cutoff * np.sinc(2 * cutoff * n) * np.kaiser(taps, beta)
    return h / np.sum(h)


class FirEngine:
    """A converter by integer factors, built from a known FIR with numpy:
    zero-stuffing by `up`, the filter at the common rate, keeping every
    `down`-th sample.  Its response is the FIR's, so its alias figures are
    known exactly."""

    family = "test"
    name = "fir"

    def __init__(self, fir, up, down):
        self.fir, self.up, self.down = np.asarray(fir), up, down

    def convert(self, in_rate, out_rate, segments, out_len):
        assert in_rate * self.up == out_rate * self.down
        out = []
        for seg in segments:
            x = np.zeros(len(seg) * self.up)
            x[::self.up] = np.asarray(seg, dtype=float) * self.up
            n = len(x) + len(self.fir) - 1
            nfft = 1 << (n - 1).bit_length()
            y = np.fft.irfft(np.fft.rfft(x, nfft) * np.fft.rfft(self.fir, nfft), nfft)[:n]
            y = y[::self.down]
            y = np.concatenate([y, np.zeros(max(0, out_len - len(y)))])
            out.append(y[:out_len])
        return np.array(out)


class KnownResponses(unittest.TestCase):
    def test_moving_average(self):
        # H(f) = sin(pi f L / fs) / (L sin(pi f / fs)): zeros at multiples of fs/L.
        rate, length = 48000.0, 8
        g = np.ones(length) / length
        freqs, h = measure.spectrum(g, rate, 1 << 16)
        with np.errstate(invalid="ignore", divide="ignore"):
            exact = np.sin(np.pi * freqs * length / rate) / (length * np.sin(np.pi * freqs / rate))
        exact[0] = 1.0
        np.testing.assert_allclose(np.abs(h), np.abs(exact), atol=1e-12)
        some = np.array([1000.0, 7777.0])
        np.testing.assert_allclose(
            np.abs(measure.dtft(g, rate, some)),
            np.abs(np.sin(np.pi * some * length / rate) / (length * np.sin(np.pi * some / rate))),
            atol=1e-12)
        self.assertLess(measure.db(measure.dtft(g, rate, [rate / length])[0]), -250)
        # The -3 dB point of the closed form, found on a fine grid here and by
        # the report's bisection on the FFT grid there.
        fine = np.linspace(1.0, rate / length, 200001)
        closed = measure.db(np.sin(np.pi * fine * length / rate) /
                            (length * np.sin(np.pi * fine / rate)))
        expected = fine[np.nonzero(closed < -3.0)[0][0]]
        got = measure.first_crossing(
            freqs, measure.db(h), -3.0,
            refine=lambda f: measure.db(measure.dtft(g, rate, [f])[0]))
        self.assertAlmostEqual(got, expected, delta=rate / length / 200000 * 2)

    def test_windowed_sinc_figures(self):
        rate = 48000.0
        g = windowed_sinc(129, 0.25, 8.0)
        freqs, h = measure.spectrum(g, rate, 1 << 18)
        gain = measure.db(h)
        # A windowed sinc is 6 dB down at its cutoff.
        self.assertAlmostEqual(measure.db(measure.dtft(g, rate, [0.25 * rate])[0]), -6.02,
                               delta=0.01)
        # The stopband peak from the FFT agrees with a dense direct evaluation.
        f_stop = 0.25 * rate + 2 * 8.0 / np.pi * rate / 129
        dense = np.linspace(f_stop, rate / 2, 20001)
        direct = np.max(measure.db(measure.dtft(g, rate, dense)))
        self.assertAlmostEqual(np.max(gain[freqs >= f_stop]), direct, delta=0.05)
        self.assertLess(direct, -75.0)  # Kaiser beta 8: about -80 dB sidelobes

    def test_ripple(self):
        f = np.linspace(0, 1000, 1001)
        falling = -1e-4 * f
        self.assertEqual(measure.ripple(f, falling, 1000), 0.0)
        bumpy = np.where(f <= 900, 0.05 * np.cos(2 * np.pi * f / 100), 0.05 - (f - 900) * 2e-3)
        self.assertAlmostEqual(measure.ripple(f, bumpy, 1000), 0.1, delta=1e-3)

    def test_fold_and_components(self):
        np.testing.assert_allclose(measure.fold([1000, 23000, 44100, 50000], 44100),
                                   [1000, 21100, 0, 5900])
        comps = measure.components(30000, 96000, 44100, kmax=1)
        self.assertEqual(comps[0], (30000.0, 14100.0, False))  # aliases itself
        self.assertIn((66000.0, 21900.0, False), comps)


class KnownSignals(unittest.TestCase):
    rate = 48000.0

    def test_amplitude_between_bins(self):
        y = measure.tone(1234.567, self.rate, 8192, 1000.0, quantize=False)
        self.assertAlmostEqual(measure.amplitude_at(y, 1234.567, self.rate), 1000.0, delta=1e-6)

    def test_weak_component_beside_a_strong_one(self):
        n = 8192
        bin_hz = self.rate / n
        strong = measure.tone(5000.3, self.rate, n, 1.0, quantize=False)
        weak = measure.tone(5000.3 + 20 * bin_hz, self.rate, n, 1e-6, quantize=False)
        level = measure.db(measure.amplitude_at(strong + weak, 5000.3 + 20 * bin_hz, self.rate))
        self.assertAlmostEqual(level, -120.0, delta=0.1)

    def test_thd_n(self):
        n = 48000
        pure = measure.tone(997, self.rate, n, 20000.0, quantize=False)
        self.assertLess(measure.thd_n(pure, 997, self.rate)[0], -200)
        harmonic = pure + measure.tone(2991, self.rate, n, 20.0, quantize=False)
        self.assertAlmostEqual(measure.thd_n(harmonic, 997, self.rate)[0], -60.0, delta=0.01)
        rng = np.random.default_rng(1)
        noise = rng.standard_normal(n) * 2.0
        expect = measure.db(np.sqrt(np.mean(noise ** 2)) / (20000.0 / np.sqrt(2)))
        self.assertAlmostEqual(measure.thd_n(pure + noise, 997, self.rate)[0], expect, delta=0.05)

    def test_sixteen_bit_tone(self):
        # Rounding to words leaves noise of 1/sqrt(12) rms: -97.1 dB below a
        # tone at -1 dBFS, -98.1 dBFS.
        y = measure.tone(997, self.rate, 96000, tones.TONE_AMPLITUDE)
        thdn, residual, amp = measure.thd_n(y, 997, self.rate)
        self.assertAlmostEqual(thdn, measure.db((12 ** -0.5) / (tones.TONE_AMPLITUDE / 2 ** 0.5)),
                               delta=0.3)
        self.assertAlmostEqual(residual, -98.1, delta=0.3)
        self.assertAlmostEqual(amp, tones.TONE_AMPLITUDE, delta=0.01)

    def test_silence(self):
        self.assertEqual(measure.noise_level_dbfs(np.zeros(100)), -np.inf)
        self.assertAlmostEqual(measure.noise_level_dbfs(measure.tone(
            100, self.rate, 48000, measure.FULL_SCALE, quantize=False)), 0.0, delta=1e-3)


class KnownAliasing(unittest.TestCase):
    def test_plain_decimation_aliases_at_full_level(self):
        # Keeping every third sample without a filter: a tone at 20 kHz
        # reappears at 4 kHz, undiminished.
        engine = FirEngine([1.0], 1, 3)
        [(f0, gain, readings)] = tones.run_tones(engine, 48000, 16000, [20000.0])
        self.assertIsNone(gain)
        [alias] = [r for r in readings if r[0] == 20000.0]
        self.assertAlmostEqual(alias[1], 4000.0)
        self.assertAlmostEqual(alias[2], 0.0, delta=0.01)

    def _check_engine(self, fir, up, down, in_rate, out_rate):
        engine = FirEngine(fir, up, down)
        res = tones.measure_tones(engine, in_rate, out_rate)
        grid = in_rate * up
        b = min(in_rate, out_rate) / 2.0
        freqs, h = measure.spectrum(fir, grid, 1 << 18)
        gain = measure.db(h)
        f3 = measure.first_crossing(freqs, gain, -3.0)
        self.assertAlmostEqual(res["f3"] / b, f3 / b, delta=0.003)
        # The worst alias inside the band is the filter's peak beyond the
        # mirror of the -3 dB point.
        expected = np.max(gain[freqs >= 2 * b - f3])
        self.assertAlmostEqual(res["alias_in_band_db"], expected, delta=1.5)
        # The pass band at 997 Hz is flat and the images are far down: THD+N
        # is the 16-bit rounding of the input (-97.1 dB over the input band)
        # in the part of that band the filter passes.
        expected = -97.1 + 10 * np.log10(f3 / (in_rate / 2.0))
        self.assertAlmostEqual(res["thdn_db"], expected, delta=1.0)
        self.assertEqual(res["silence_peak"], 0.0)

    def test_filtered_decimation(self):
        self._check_engine(windowed_sinc(383, 0.25 / 3 * 2 * 0.9, 10.0), 1, 3, 48000, 16000)

    def test_filtered_interpolation(self):
        self._check_engine(windowed_sinc(383, 0.25 / 3 * 2 * 0.9, 10.0), 3, 1, 16000, 48000)


@unittest.skipUnless(os.environ.get("VELMODSP_LIB"), "VELMODSP_LIB not set")
class LibraryReadout(unittest.TestCase):
    """The impulse read-out of the library's filter, on cheap settings."""

    @classmethod
    def setUpClass(cls):
        import velmo
        cls.velmo = velmo
        cls.lib = velmo.Library(os.environ["VELMODSP_LIB"])

    def _check(self, in_rate, out_rate, q, expect_exact):
        g, grid_rate, den, exact = self.velmo.grid_filter(self.lib, in_rate, out_rate, q,
                                                          n_amplitudes=4)
        self.assertEqual(exact, expect_exact)
        # Linear phase: a wrong placement of any read-out breaks the symmetry
        # about the peak (or about a point half a grid step beside it).  The
        # last tap of the window edge has no mirror (1 LSB); read-outs of the
        # interpolated table carry their rounding besides.
        peak = int(np.argmax(g))
        tol = (1.0 if exact else 2.5) / 32768
        errors = []
        for twice_centre in (2 * peak - 1, 2 * peak, 2 * peak + 1):
            i = np.arange(max(0, twice_centre - len(g) + 1), min(len(g), twice_centre + 1))
            errors.append(np.max(np.abs(g[i] - g[twice_centre - i])))
        self.assertLessEqual(min(errors), tol)
        nz = np.nonzero(np.abs(g) > 2.0 / 32768)[0]
        self.assertAlmostEqual(measure.db(np.sum(g) / den), 0.0, delta=0.05)
        # The delay the latency call reports is where the filter's centre lies.
        centre = (nz[0] + nz[-1]) / 2.0 - 2 * den  # grid index of the centre
        with self.lib.open(in_rate, out_rate, q) as r:
            self.assertAlmostEqual(centre / den, r.input_latency, delta=1.0)
        # The tone route reads the same gain as the impulse route.
        import engines
        engine = engines.LibraryEngine(os.environ["VELMODSP_LIB"], q)
        f0 = 0.8 * min(in_rate, out_rate) / 2
        [(_, gain, _)] = tones.run_tones(engine, in_rate, out_rate, [f0])
        from_impulse = abs(measure.dtft(g, grid_rate, [f0])[0]) / den
        self.assertAlmostEqual(measure.db(gain), measure.db(from_impulse), delta=0.002)

    def test_direct_table(self):
        self._check(48000, 16000, 2, True)

    def test_interpolated_table(self):
        self._check(44100, 48000, 1, False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
