"""Clipping that speaks: resample() reports what it limited (input beyond
full scale +-1.0, NaN read as 0, output at full scale) as a ClippingWarning
with the counts, raises ClippingError with clip="raise", or says nothing with
clip="ignore"; the input's rule is the same at every rate, equal rates
included."""

import warnings

import numpy as np
import pytest

import velmodsp
from velmodsp import ClippingError, ClippingWarning


def sine(amplitude, frames=16000, rate=16000, dtype=np.float32):
    return (amplitude * np.sin(2 * np.pi * 440 * np.arange(frames) / rate)).astype(dtype)


def report(x, *rates, **kw):
    """The array resample() returns and the counts of its warning (or None)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        y = velmodsp.resample(x, *rates, **kw)
    found = [w for w in caught if issubclass(w.category, ClippingWarning)]
    assert len(found) <= 1
    if not found:
        return y, None
    w = found[0].message
    assert found[0].filename == __file__  # points at the caller's line
    return y, (w.input, w.nan, w.output)


LOUD = (np.random.default_rng(1).standard_normal(16000) * 3000).astype(np.float32)
NAN = np.where(np.arange(1000) % 100 == 0, np.nan, 0.1).astype(np.float32)


@pytest.mark.parametrize("x,rates,counts", [
    # The repro: randn * 3000 as floats, every sample beyond +-1.0.
    (LOUD, (16000, 8000), (int(np.sum(np.abs(LOUD) > 1)), 0, None)),
    # A gain of 1.5 on a sine: flat-topped output, no longer in silence.
    (sine(1.5), (16000, 8000), (int(np.sum(np.abs(sine(1.5)) > 1)), 0, None)),
    (sine(1.5), (16000, 16000), (int(np.sum(np.abs(sine(1.5)) > 1)), 0, 0)),
    (NAN, (16000, 8000), (0, 10, 0)),
    (NAN, (16000, 16000), (0, 10, 0)),
    # Within full scale, full scale itself included: nothing to say.
    (sine(1.0), (16000, 16000), None),
    (sine(0.5), (16000, 8000), None),
    (sine(0.5, dtype=np.float64), (16000, 44100), None),
    # int16 cannot be beyond full scale, but its output can be: a square
    # wave at full scale overshoots where the filter rings.
    (np.tile(np.r_[np.full(20, 32767), np.full(20, -32768)].astype(np.int16), 100),
     (16000, 8000), (0, 0, None)),
])
def test_the_warning_counts_what_was_limited(x, rates, counts):
    y, got = report(x, *rates)
    if counts is None:
        assert got is None
        return
    assert got is not None
    for want, value in zip(counts, got):
        if want is None:  # the output's count: some, at full scale
            words = y if y.dtype == np.int16 else np.round(y * 32768)
            assert value > 0
            assert value == np.sum((words == 32767) | (words == -32768))
        else:
            assert value == want


def test_the_input_rule_is_the_same_at_every_rate():
    x = np.concatenate([sine(1.5, 4000), NAN])
    seen = {report(x, 16000, out)[1][:2] for out in (8000, 16000, 44100, 96000)}
    assert seen == {(int(np.sum(np.abs(sine(1.5, 4000)) > 1)), 10)}


def test_raise_and_ignore():
    with pytest.raises(ClippingError, match="beyond full scale") as info:
        velmodsp.resample(sine(1.5), 16000, 8000, clip="raise")
    assert isinstance(info.value, velmodsp.Error) and isinstance(info.value, ValueError)
    assert info.value.input > 0 and info.value.output > 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quiet = velmodsp.resample(sine(1.5), 16000, 8000, clip="ignore")
    _, counts = report(sine(1.5), 16000, 8000)
    assert counts is not None
    np.testing.assert_array_equal(quiet, report(sine(1.5), 16000, 8000)[0])
    with pytest.raises(velmodsp.InvalidArgumentError, match="clip must be"):
        velmodsp.resample(sine(0.5), 16000, 8000, clip="loud")


def test_the_message_says_what_and_what_to_do():
    with pytest.warns(ClippingWarning) as caught:
        velmodsp.resample(np.r_[sine(1.5, 1000), np.nan], 16000, 8000)
    text = str(caught[0].message)
    for words in ("input samples beyond full scale", "output samples at full scale",
                  "1 NaN input sample read as 0", "clip='ignore'"):
        assert words in text
