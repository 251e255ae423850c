"""The module's words against the library's and velmo-resample's, the sample
scaling at the edges, and length and alignment on a real recording."""

import os

import numpy as np
import pytest
import soundfile as sf

import velmodsp
from conftest import exact_length, noise, run_tool

RECORDING = "/usr/share/sounds/alsa/Front_Center.wav"


@pytest.mark.parametrize("num,den,quality,channels", [
    (147, 160, 4, 1), (160, 147, 8, 2), (3, 1, 3, 2), (1, 6, 0, 1), (2, 1, 10, 5),
])
def test_int16_words_equal_the_library_s(clib, num, den, quality, channels):
    x = noise(5000, channels, np.int16, seed=num + den)
    got = velmodsp.resample(x, ratio=(num, den), quality=quality)
    np.testing.assert_array_equal(got, clib.convert(x, num, den, quality))


# (soundfile subtype, numpy dtype) of the files velmo-resample converts through
# its float path and writes back in the same format.
FILE_FORMATS = [("PCM_16", np.int16), ("PCM_32", np.int32), ("FLOAT", np.float32),
                ("DOUBLE", np.float64)]


@pytest.mark.parametrize("subtype,dtype", FILE_FORMATS)
def test_samples_equal_velmo_resample_s(tool, tmp_path, subtype, dtype):
    rate, out_rate, quality = 44100, 16000, 6
    x = noise(7000, 2, np.float64, seed=3, level=0.5)
    x[100:110] = [[1.2, -1.7]] * 10  # beyond full scale: limited on the way in
    src, dst = tmp_path / "in.wav", tmp_path / "out.wav"
    sf.write(src, x, rate, subtype=subtype)
    run_tool(tool, "-q", quality, "-r", out_rate, src, dst)
    expected, _ = sf.read(dst, dtype=dtype, always_2d=True)
    data, _ = sf.read(src, dtype=dtype, always_2d=True)
    np.testing.assert_array_equal(velmodsp.resample(data, rate, out_rate, quality=quality),
                                  expected)


# Float samples at full scale +-1.0 and the 16-bit word each one becomes.
EDGES = [
    (0.0, 0), (1.0, 32767), (-1.0, -32768), (32767 / 32768, 32767), (1.0000001, 32767),
    (-1.5, -32768), (np.inf, 32767), (-np.inf, -32768), (np.nan, 0), (0.5 / 32768, 0),
    (1.5 / 32768, 2), (-2.5 / 32768, -2), (100.4 / 32768, 100), (-100.6 / 32768, -101),
]


def strided(values, layout):
    """The same samples contiguous, or as every other element of a larger
    array: the two take different conversion loops (the contiguous one has
    vector variants)."""
    if layout == "contiguous":
        return values
    spread = np.zeros(2 * len(values), values.dtype)
    spread[::2] = values
    return spread[::2]


@pytest.mark.parametrize("layout", ["contiguous", "strided"])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_float_scaling_and_limits(dtype, layout):
    values = strided(np.array([v for v, _ in EDGES] * 40, dtype), layout)
    words = np.array([w for _, w in EDGES] * 40, np.int16)
    got = velmodsp.resample(values, 48000, 44100)
    np.testing.assert_array_equal(got, velmodsp.resample(words, 48000, 44100) / dtype(32768))
    assert got.dtype == dtype and np.all(np.abs(got) <= 1.0)


@pytest.mark.parametrize("layout", ["contiguous", "strided"])
def test_int32_scaling(layout):
    # x / 65536 rounded (half-way to even) and limited, after the float32
    # rounding libsndfile applies when it reads 32-bit files.
    values = strided(np.array([0, 32768, 98304, -32768, -98304, 65535, 2**31 - 1, -2**31,
                               65536 * 1000 + 32767] * 40, np.int32), layout)
    words = np.array([0, 0, 2, 0, -2, 1, 32767, -32768, 1000] * 40, np.int16)
    got = velmodsp.resample(values, 16000, 8000)
    np.testing.assert_array_equal(got, velmodsp.resample(words, 16000, 8000).astype(np.int32)
                                  * 65536)


def test_float_round_trip_is_exact_on_16_bit_values():
    words = noise(4000, 2, np.int16)
    for dtype in (np.float32, np.float64):
        y = velmodsp.resample(words.astype(dtype) / 32768, 48000, 32000)
        np.testing.assert_array_equal(np.round(y * 32768).astype(np.int16),
                                      velmodsp.resample(words, 48000, 32000))


@pytest.mark.skipif(not os.path.exists(RECORDING), reason="alsa-utils sounds not installed")
@pytest.mark.parametrize("out_rate,up,down", [(16000, 1, 3), (44100, 147, 160)])
def test_length_and_alignment_on_a_recording(out_rate, up, down):
    from scipy.signal import resample_poly
    x, rate = sf.read(RECORDING, dtype="float32")
    assert rate == 48000
    y = velmodsp.resample(x, rate, out_rate, quality=7)
    ref = resample_poly(x.astype(np.float64), up, down)
    # resample_poly gives ceil(N * up / down) frames, this module the nearest.
    assert len(y) == exact_length(len(x), rate, out_rate)
    assert len(ref) == -(-len(x) * up // down)
    ref = ref[:len(y)]
    # Aligned: the cross-correlation peaks at lag 0, and the two agree to
    # within what their filters' band edges differ by (a few per cent of the
    # signal for this recording, which has energy up to the new Nyquist).
    lags = np.arange(-8, 9)
    corr = [np.dot(y[max(0, k):len(y) + min(0, k)], ref[max(0, -k):len(ref) - max(0, k)])
            for k in lags]
    assert lags[int(np.argmax(corr))] == 0
    err = np.sqrt(np.mean((y - ref) ** 2) / np.mean(ref ** 2))
    assert err < 0.1
