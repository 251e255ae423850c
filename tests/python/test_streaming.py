"""Streams against one-shot conversions and against the library's own calls."""

from fractions import Fraction
from math import gcd

import numpy as np
import pytest

import velmodsp
from conftest import exact_length, noise

# (in_rate, out_rate or ratio, quality, channels, dtype)
CASES = [
    (8000, 16000, 3, 1, np.int16),
    (44100, 48000, 4, 2, np.float32),
    (48000, 16000, 7, 1, np.float64),
    (48000, 44100, 0, 3, np.int32),
    (16000, 48000, 10, 2, np.int16),
    (None, Fraction(160, 147), 5, 1, np.float32),
]


def one_shot(x, in_rate, out, quality):
    if in_rate is None:
        return velmodsp.resample(x, ratio=out, quality=quality)
    return velmodsp.resample(x, in_rate, out, quality=quality)


def make_stream(in_rate, out, quality, channels, dtype):
    if in_rate is None:
        return velmodsp.Resampler(ratio=out, channels=channels, quality=quality, dtype=dtype)
    return velmodsp.Resampler(in_rate, out, channels, quality=quality, dtype=dtype)


def random_chunks(frames, rng):
    """Chunk sizes with plenty of 0- and 1-frame chunks among longer ones."""
    sizes = []
    while sum(sizes) < frames:
        sizes.append(int(rng.choice([0, 1, 1, 2, 7, 64, 333, 1000, 4097])))
    return sizes


@pytest.mark.parametrize("in_rate,out,quality,channels,dtype", CASES)
def test_chunked_stream_equals_one_shot(in_rate, out, quality, channels, dtype):
    x = noise(9000, channels, dtype)
    if channels == 1:
        x = x[:, 0]
    expected = one_shot(x, in_rate, out, quality)
    rng = np.random.default_rng(channels * 100 + quality)
    for _ in range(3):
        stream = make_stream(in_rate, out, quality, channels, dtype)
        pieces, pos = [], 0
        for size in random_chunks(len(x), rng):
            pieces.append(stream.process(x[pos:pos + size]))
            pos += size
        pieces.append(stream.process(x[pos:pos], last=True))
        got = np.concatenate(pieces)
        assert got.dtype == expected.dtype and got.shape == expected.shape
        np.testing.assert_array_equal(got, expected)
        assert stream.frames_in == len(x) and stream.frames_out == len(expected)


def test_one_shot_length_and_shape():
    for frames in (0, 1, 2, 3, 159, 160, 161):
        x = noise(frames, 2, np.float32)
        y = velmodsp.resample(x, 44100, 48000)
        assert y.shape == (exact_length(frames, 147, 160), 2) and y.dtype == np.float32
    assert velmodsp.resample(np.zeros(441, np.int16), 44100, 48000).shape == (480,)


def test_strided_and_transposed_views_convert_as_copies():
    base = noise(4000, 3, np.float32)
    views = [base[::2, 1], base[:, ::2], np.asfortranarray(base), base.T.copy().T,
             base.astype(">f4")]
    for view in views:
        np.testing.assert_array_equal(velmodsp.resample(view, 48000, 16000),
                                      velmodsp.resample(np.ascontiguousarray(view, np.float32),
                                                        48000, 16000))


def test_pcm16_bytes_in_and_out():
    """8 kHz telephony frames of 20 ms as bytes, 16 kHz bytes back."""
    x = noise(8000, 1, np.int16)[:, 0]
    stream = velmodsp.Resampler(8000, 16000, quality=3, dtype=np.int16)
    frames = [x[i:i + 160].tobytes() for i in range(0, len(x), 160)]
    kinds = [bytes, bytearray, memoryview]
    out = [stream.process_bytes(kinds[i % 3](f)) for i, f in enumerate(frames)]
    out.append(stream.process_bytes(b"", last=True))
    assert all(isinstance(o, bytes) for o in out)
    np.testing.assert_array_equal(np.frombuffer(b"".join(out), np.int16),
                                  velmodsp.resample(x, 8000, 16000, quality=3))
    # Stereo bytes come back as (frames, channels) arrays from process().
    stereo = velmodsp.Resampler(8000, 16000, channels=2, dtype="int16")
    assert stereo.process(noise(160, 2, np.int16).tobytes()).shape[1] == 2


def test_big_endian_pcm16_as_rtp_carries_it():
    x = noise(1600, 2, np.int16)
    native = velmodsp.Resampler(8000, 16000, 2, dtype=np.int16)
    big = velmodsp.Resampler(8000, 16000, 2, dtype=np.int16)
    want = [native.process_bytes(x[i:i + 160].tobytes()) for i in range(0, 1600, 160)]
    got = [big.process_bytes(x[i:i + 160].astype(">i2").tobytes(), byteorder="big")
           for i in range(0, 1600, 160)]
    assert [np.frombuffer(g, ">i2").tobytes() for g in got] == \
        [np.frombuffer(w, np.int16).astype(">i2").tobytes() for w in want]
    assert big.process_bytes(None, True, byteorder="little") == \
        np.frombuffer(native.process_bytes(None, True), np.int16).astype("<i2").tobytes()


@pytest.mark.parametrize("chunks,tail_shape", [
    # The repro: (frames, 1) chunks, and a tail of the same form.
    ([np.zeros((1000, 1), np.float32)], (34, 1)),
    ([np.zeros(1000, np.float32)], (34,)),
    ([], (0,)),
])
def test_the_tail_has_the_form_of_the_chunks_before_it(chunks, tail_shape):
    s = velmodsp.Resampler(44100, 48000)
    parts = [s.process(c) for c in chunks] + [s.process(None, last=True)]
    assert parts[-1].shape == tail_shape
    assert np.concatenate(parts).ndim == len(tail_shape)


@pytest.mark.parametrize("dtype", [np.int16, np.float32])
def test_channels_first_chunks_are_the_stream_of_their_frames(dtype):
    x = noise(9000, 3, dtype)
    s = velmodsp.Resampler(48000, 16000, 3, dtype=dtype)
    cuts = [0, 1, 700, 4000, 9000]
    parts = [s.process(np.ascontiguousarray(x[a:b].T), axis=-1) for a, b in zip(cuts, cuts[1:])]
    parts.append(s.process(None, last=True))
    assert all(p.shape[0] == 3 for p in parts)
    np.testing.assert_array_equal(np.concatenate(parts, axis=1),
                                  velmodsp.resample(x, 48000, 16000).T)
    # Non-contiguous rows and a view with the time axis first.
    t = velmodsp.Resampler(48000, 16000, 3, dtype=dtype)
    got = [t.process(x[:4000].T, axis=1), t.process(x[4000:], axis=0),
           t.process(None, last=True, axis=-1)]
    np.testing.assert_array_equal(np.concatenate([got[0].T, got[1], got[2].T]),
                                  velmodsp.resample(x, 48000, 16000))


@pytest.mark.parametrize("changes", [
    [("ratio", 1, 2), ("ratio", 1, 3)],              # 8 -> 16 kHz, then 8 -> 24 kHz
    [("ratio", 160, 147), ("ratio", 147, 160)],      # 48 -> 44.1, then 44.1 -> 48
    [("ratio", 3, 1), ("quality", 9), ("quality", 1)],
])
def test_changes_on_a_running_stream_match_the_library(clib, changes):
    channels, quality = 2, 4
    x = noise(6000, channels, np.int16, seed=5)
    blocks = np.array_split(x, len(changes))
    stream = velmodsp.Resampler(ratio=changes[0][1:], channels=channels, quality=quality,
                                dtype=np.int16)
    got = []
    for i, (block, change) in enumerate(zip(blocks, changes)):
        if i > 0 and change[0] == "ratio":
            stream.set_ratio(change[1:])
        if change[0] == "quality":
            stream.quality = change[1]
        got.append(stream.process(block))
    got.append(stream.process(None, last=True))
    got = np.concatenate(got)
    # The words are the library's; where the end lies is the table's to
    # check (test_stream_cases.py).
    np.testing.assert_array_equal(got, clib.stream(list(zip(blocks, changes)), channels,
                                                   quality, len(got)))


def test_set_rate_records_rates_and_ratio():
    stream = velmodsp.Resampler(8000, 16000, dtype=np.int16)
    first = stream.process(noise(800, 1, np.int16)[:, 0])
    stream.set_rate(8000, 24000)
    assert (stream.in_rate, stream.out_rate, stream.ratio) == (8000, 24000, Fraction(1, 3))
    out = stream.process(noise(800, 1, np.int16)[:, 0], last=True)
    # The new ratio applies half a filter before the input fed so far.
    half = stream.input_latency
    assert len(first) == 2 * (800 - half)
    assert stream.frames_out == len(first) + len(out) == len(first) + 3 * (800 + half)


def test_reset_starts_a_new_stream():
    x = noise(3000, 2, np.float32)
    stream = velmodsp.Resampler(44100, 16000, 2)
    first = stream.process(x, last=True)
    stream.reset()
    assert not stream.finished and stream.frames_in == 0
    np.testing.assert_array_equal(stream.process(x, last=True), first)


def test_latency_is_the_library_s(clib):
    for in_rate, out_rate, quality in [(8000, 16000, 3), (48000, 16000, 10), (44100, 48000, 0)]:
        stream = velmodsp.Resampler(in_rate, out_rate, quality=quality)
        g = gcd(in_rate, out_rate)
        assert stream.input_latency == clib.input_latency(in_rate // g, out_rate // g, quality)
        num, den = in_rate // g, out_rate // g
        assert stream.output_latency == (stream.input_latency * den + num // 2) // num
        # Nothing comes out until the delay's worth of input is in.
        assert len(stream.process(np.zeros(stream.input_latency, np.float32))) == 0


def test_clipped_counts_what_was_limited_whatever_the_chunking():
    # Three input samples beyond full scale are limited on the way in; a
    # full-scale square wave also clips words on the way out.
    x = np.full(4000, 0.25, np.float32)
    x[[10, 2000, 3000]] = [1.5, -3.0, np.inf]
    square = np.where(np.arange(4000) % 40 < 20, 1.0, -1.0).astype(np.float32)
    for signal, low in ((x, 3), (square, 1)):
        counts = set()
        for chunk in (4000, 333, 1):
            s = velmodsp.Resampler(16000, 8000)
            for k in range(0, len(signal), chunk):
                s.process(signal[k:k + chunk])
            s.process(None, last=True)
            counts.add(s.clipped)
        assert len(counts) == 1 and counts.pop() >= low
    s.reset()
    assert s.clipped == 0
    s.process(np.full(100, 0.25, np.float32), last=True)
    assert s.clipped == 0


@pytest.mark.parametrize("make,words", [
    (lambda: velmodsp.Resampler(48000, 16000, 2),
     "<velmodsp.Resampler 48000 -> 16000 Hz, 2 channels, quality 4, float32, 960 frames in,"),
    (lambda: velmodsp.Resampler(ratio=(160, 147), in_rate=48000, out_rate=44100, quality=7,
                                dtype="int16"),
     "48000 -> 44100 Hz, 1 channel, quality 7, int16"),
    (lambda: velmodsp.Resampler(ratio=(160, 147), dtype="int16"), "160 -> 147 Hz, 1 channel"),
    (lambda: velmodsp.Resampler(ratio=(44101, 32000), in_rate=22050),
     "22050 -> 32000 Hz (ratio 44101/32000)"),
])
def test_repr_says_what_the_stream_is_and_where(make, words):
    s = make()
    s.process(np.zeros((960, s.channels) if s.channels > 1 else 960, s.dtype))
    text = repr(s)
    assert words in text and text.endswith(f"{s.frames_out} out>")
    s.process(None, last=True)
    assert repr(s).endswith(", finished>")
