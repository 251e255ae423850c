"""Clock drift from Python: Resampler.adjust_ppm() never fails nor loses
frames where a fine set_ratio() overflows, a DriftController holds a
buffer's fill, and the overflow of a raw ratio change says what happened
and what to do."""

import math
from fractions import Fraction

import numpy as np
import pytest

import velmodsp
from conftest import noise


def test_a_ppm_walk_that_overflowed_as_ratios_runs_as_drift():
    # The repro: 48 -> 48 kHz, level 4, a drift walking by +-1 ppm within
    # +-50, changed before every 256-frame period.  As exact ratios most of
    # the changes overflow; as drift none does, and the counts follow.
    rng = np.random.default_rng(7)
    x = noise(256 * 2000, 1, np.int16)[:, 0]
    ratios = velmodsp.Resampler(48000, 48000, dtype=np.int16)
    drift = velmodsp.Resampler(48000, 48000, dtype=np.int16)
    ppm, refused, expected = 0, 0, 0.0
    for k in range(2000):
        ppm = int(np.clip(ppm + rng.choice([-1, 1]), -50, 50))
        try:
            ratios.set_ratio(Fraction(1000000 + ppm, 1000000))
        except velmodsp.StreamOverflowError:
            refused += 1
        drift.adjust_ppm(ppm)
        assert drift.drift_ppm == ppm
        chunk = x[256 * k:256 * (k + 1)]
        ratios.process(chunk)
        drift.process(chunk)
        expected += 256 / (1 + ppm * 1e-6)
    assert refused > 100
    assert drift.nominal_ratio == 1
    assert abs(drift.frames_out - expected) < 64  # the filter's delay and a step
    assert drift.frames_in == len(x)


def test_the_overflow_of_a_raw_ratio_change_has_a_message_of_its_own():
    s = velmodsp.Resampler(48000, 48000, dtype=np.int16)
    x = noise(256, 1, np.int16)[:, 0]
    with pytest.raises(velmodsp.StreamOverflowError) as info:
        for ppm in range(1, 200):
            s.set_ratio(Fraction(1000000 + ppm % 7 - 3, 1000000))
            s.process(x)
    text = str(info.value)
    assert "32-bit" in text and "adjust_ppm()" in text and "Unknown error" not in text
    s.process(x, last=True)  # the stream goes on at the ratio before


@pytest.mark.parametrize("make,ppm,words", [
    (lambda: velmodsp.Resampler(48000, 48000), float("nan"), "from -10000 to 10000"),
    (lambda: velmodsp.Resampler(48000, 48000), 20000, "from -10000 to 10000"),
    (lambda: velmodsp.Resampler(48000, 48000), True, "number of ppm"),
    (lambda: velmodsp.Resampler(48000, 48000), "5", "number of ppm"),
    (lambda: velmodsp.Resampler(ratio=(100003, 100019)), 5, "above 65536"),
])
def test_a_drift_the_stream_does_not_take_is_refused(make, ppm, words):
    s = make()
    with pytest.raises(velmodsp.InvalidArgumentError, match=words):
        s.adjust_ppm(ppm)
    s.process(np.zeros(100, np.float32), last=True)


def test_going_back_to_nominal_keeps_the_stream_click_free():
    # A 997 Hz tone at -6 dBFS, 48001/48000 for a while and back to 0 ppm:
    # the sine predictor's residual stays at its steady level.
    rate, f = 48000, 997
    n = np.arange(48000)
    x = np.round(16384 * np.sin(2 * np.pi * f * n / rate)).astype(np.int16)
    s = velmodsp.Resampler(rate, rate, dtype=np.int16)
    out = []
    for k in range(0, len(x), 256):
        s.adjust_ppm(20.8 if 40 <= k // 256 < 80 else 0)
        out.append(s.process(x[k:k + 256]))
    y = np.concatenate(out).astype(np.float64)
    c = 2 * math.cos(2 * math.pi * f / rate)
    residual = np.abs(y[2:] + y[:-2] - c * y[1:-1])[2000:]
    assert residual.max() < 2 * np.percentile(residual, 99.9) + 8


def test_a_controller_holds_the_fill_between_two_clocks():
    # A buffer filled by a clock 2000 ppm faster than the stream's output
    # and drained by the stream, read with 0.5 ms of timing jitter (24
    # frames); counts only, two simulated minutes.
    rng = np.random.default_rng(3)
    control = velmodsp.DriftController(1024)
    fill, ppm, seen = 1024.0, 0.0, []
    for period in range(48000 * 120 // 256):
        fill += 256 * (1 + 2000e-6) - 256 * (1 + ppm * 1e-6)
        ppm = control.update(fill + rng.normal(0, 24))
        seen.append(fill)
    settled = np.array(seen[len(seen) // 2:])
    assert abs(settled.mean() - 1024) < 8 and np.abs(settled - 1024).max() < 64
    assert abs(control.ppm - 2000) < 50
    assert math.isnan(float("nan")) and control.update(float("nan")) == control.ppm
    with pytest.raises(velmodsp.InvalidArgumentError, match="limit_ppm"):
        velmodsp.DriftController(1024, limit_ppm=20000)
    control.reset()
    assert control.ppm == 0 and control.smoothed_fill == control.target_fill == 1024
