"""The table of streams with changes on the way (tests/stream_cases.txt),
through the package: the words are the library's for any chunking, and the
end shows on signals as at the end of a new stream with the final settings.
The end's exact frame is checked against the library's own positions by
tests/stream_test.cpp; here the faults that were seen from Python."""

import os
from dataclasses import dataclass, field
from typing import List, Tuple

import numpy as np
import pytest

import velmodsp
from conftest import noise

TABLE = os.path.join(os.path.dirname(__file__), "..", "stream_cases.txt")


@dataclass
class Case:
    name: str
    channels: int
    quality: int
    ratio: Tuple[int, int]
    frames: int
    chunks: List[int]
    # (input frame, ("ratio", num, den) or ("quality", q))
    changes: List[Tuple[int, tuple]] = field(default_factory=list)


def read_table():
    cases = []
    with open(TABLE) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            name, ch, q, ratio, frames, chunks, *changes = words
            parsed = []
            for change in changes:
                at, setting = change.split(":", 1)
                key, value = setting.split("=")
                parsed.append((int(at), ("ratio", *map(int, value.split(":"))) if key == "rate"
                               else ("quality", int(value))))
            cases.append(Case(name, int(ch), int(q), tuple(map(int, ratio.split(":"))),
                              int(frames), [int(c) for c in chunks.split(",")], parsed))
    return cases


CASES = read_table()


def apply(stream, change):
    if change[0] == "ratio":
        stream.set_rate(change[1], change[2])
    else:
        stream.quality = change[1]


def run(case, x, chunks=None):
    """Streams `x` ((frames, channels)) as the case says, in its chunks or
    in `chunks`; returns the whole output."""
    stream = velmodsp.Resampler(*case.ratio, case.channels, quality=case.quality,
                                dtype=x.dtype)
    out, pos, k, changes = [], 0, 0, list(case.changes)
    sizes = chunks or case.chunks
    while True:
        while changes and changes[0][0] == pos:
            apply(stream, changes.pop(0)[1])
        if pos == len(x):
            break
        n = min(sizes[k % len(sizes)], len(x) - pos)
        if changes:
            n = min(n, changes[0][0] - pos)
        out.append(stream.process(x[pos:pos + n]))
        pos, k = pos + n, k + 1
    out.append(stream.process(x[:0], last=True))
    assert stream.frames_in == len(x) and stream.finished
    return np.concatenate(out)


def segments(case, x):
    """The case's input cut at its changes, for the library's own calls."""
    cuts = [0] + [at for at, _ in case.changes] + [len(x)]
    changes = [("ratio", *case.ratio)] + [c for _, c in case.changes]
    return [(x[a:b], c) for a, b, c in zip(cuts, cuts[1:], changes)]


def final(case):
    ratio, quality = case.ratio, case.quality
    for _, change in case.changes:
        if change[0] == "ratio":
            ratio = change[1:]
        else:
            quality = change[1]
    return ratio, quality


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_words_are_the_library_s_in_any_chunks(clib, case):
    x = noise(case.frames, case.channels, np.int16, seed=case.frames)
    got = run(case, x)
    np.testing.assert_array_equal(got, clib.stream(segments(case, x), case.channels,
                                                   case.quality, len(got)))
    np.testing.assert_array_equal(run(case, x, chunks=[case.frames]), got)


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_end_looks_like_a_new_stream_s_end(case):
    (num, den), quality = final(case)
    filter_frames = 2 * velmodsp.Resampler(num, den, quality=quality).input_latency
    last_change = case.changes[-1][0] if case.changes else 0
    if case.frames - last_change < 3 * filter_frames + 64:
        pytest.skip("the end is inside the change")
    r = num / den
    near_end = num // den + 10
    fresh_frames = 4 * filter_frames + 2 * near_end + 1000

    # A constant holds its level until the end's own step, and the last
    # frame lies no later than half a step before the end.
    level = run(case, np.full((case.frames, case.channels), 0.5, np.float32))
    settled = int(3 / r) + 2
    assert np.all(level[-1 - settled] >= 0.47)
    assert np.all(level[-1] >= 0.5 * (0.45 - 0.5 * max(0.0, 1 - r)))

    # An impulse near the end: its height depends on where the frames fall
    # around it, its energy does not.
    def spike(frames):
        x = np.zeros((frames, case.channels), np.float32)
        x[frames - near_end] = 0.9
        return x
    got = run(case, spike(case.frames))
    # A new stream at the final setting (a stream: at equal rates resample()
    # gives its input back unfiltered).
    fresh = velmodsp.Resampler(ratio=(num, den), channels=case.channels, quality=quality,
                               dtype=np.float32).process(spike(fresh_frames), last=True)
    assert 0.6 * np.abs(fresh).max() < np.abs(got).max() < 1.4 * np.abs(fresh).max()
    assert np.sum(got.astype(np.float64) ** 2) == pytest.approx(
        np.sum(fresh.astype(np.float64) ** 2), rel=0.05)


def test_impulse_after_a_change_comes_out():
    """48 to 12 kHz, then 12 to 48 kHz: the impulse 10 frames before the
    end was lost (a peak of 0.0013)."""
    x = np.zeros(30000, np.float32)
    x[-10] = 0.9
    r = velmodsp.Resampler(48000, 12000)
    a = r.process(x[:24000])
    r.set_rate(12000, 48000)
    b = r.process(x[24000:], last=True)
    fresh = np.zeros(6000, np.float32)
    fresh[-10] = 0.9
    peak = np.abs(velmodsp.resample(fresh, 12000, 48000)).max()
    assert peak > 0.8
    assert np.abs(b).max() == pytest.approx(peak, rel=0.1)
    assert r.frames_out == len(a) + len(b)


def test_no_tail_after_the_end():
    """44.1 to 48 kHz stereo in 480-frame chunks, then 44.1 to 32 kHz: the
    last 29 frames were the filter's tail after the signal had ended."""
    x = np.full((200000, 2), 0.5, np.float32)
    r = velmodsp.Resampler(44100, 48000, 2, quality=8)
    out = []
    for start in range(0, len(x), 480):
        if start == 110400:
            r.set_rate(44100, 32000)
        out.append(r.process(x[start:start + 480]))
    out.append(r.process(None, last=True))
    y = np.concatenate(out)
    # Level (within the filter's ripple) up to the end's own step, and no frame past it.
    assert np.all(y[-60:-3] > 0.45) and np.all(y[-3:] > 0.25)


def test_tail_after_a_change_to_strong_down_sampling():
    """8 to 192 kHz, then 192 to 8 kHz with 30 frames to go: this raised
    "the resampler's tail did not come out" and lost the output."""
    r = velmodsp.Resampler(8000, 192000)
    first = r.process(np.full(4800, .5, np.float32))
    assert len(first) == 24 * (4800 - r.input_latency)
    r.set_rate(192000, 8000)
    rest = r.process(np.full(30, .5, np.float32), last=True)
    assert r.finished and r.frames_out == len(first) + len(rest)


@pytest.mark.parametrize("quality", range(11))
def test_zero_frames_are_a_result(quality):
    """One frame at 48 to 16 kHz and 1 to 11 frames at 192 to 8 kHz make
    no frame; resample() raised "the resampler made no progress"."""
    shorts = [(np.zeros(1, np.float32), 48000, 16000)] + [
        (np.zeros((n, 2), np.int16), 192000, 8000) for n in range(1, 12)]
    for x, in_rate, out_rate in shorts:
        y = velmodsp.resample(x, in_rate, out_rate, quality=quality)
        assert y.shape == (0,) + x.shape[1:] and y.dtype == x.dtype
        r = velmodsp.Resampler(in_rate, out_rate, x.shape[1] if x.ndim == 2 else 1,
                               quality=quality, dtype=x.dtype)
        assert len(r.process(x, last=True)) == 0 and r.frames_out == 0


def test_clipped_samples_are_counted():
    x = np.zeros(4000, np.float32)
    x[1000:1010] = 1.5     # limited on the way in: 10
    x[2000] = -1.0         # full scale, not beyond it
    r = velmodsp.Resampler(48000, 48000, quality=3)
    y = r.process(x, last=True)
    words = np.round(y * 32768).astype(np.int32)
    at_full_scale = int(np.sum((words == 32767) | (words == -32768)))
    assert at_full_scale > 0
    assert r.clipped == 10 + at_full_scale
    r.reset()
    assert r.clipped == 0
    quiet = velmodsp.Resampler(48000, 16000, dtype=np.int16)
    quiet.process(np.full(1000, 1000, np.int16), last=True)
    assert quiet.clipped == 0
