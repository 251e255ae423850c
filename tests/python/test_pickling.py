"""Pickling and copying: the module's functions by reference, a Resampler
with its settings and its whole state, so that a copy made at any point of a
stream continues it word for word, rate and quality changes included."""

import copy
import functools
import pickle
from fractions import Fraction

import numpy as np
import pytest

import velmodsp
from conftest import noise


def script(seed, frames, chunk_sizes, changes):
    """A stream's calls: chunks of `frames` frames cut at random sizes from
    `chunk_sizes`, with `changes` (a list of (op, args)) between them at
    random points."""
    rng = np.random.default_rng(seed)
    calls = []
    done = 0
    pending = list(changes)
    while done < frames:
        n = min(int(rng.choice(chunk_sizes)), frames - done)
        calls.append(("chunk", done, n))
        done += n
        if pending and rng.random() < 0.3:
            calls.append(pending.pop(0))
    return calls + pending


def run(stream, x, calls, out, axis=None):
    for call in calls:
        if call[0] == "chunk":
            _, first, n = call
            part = x[first:first + n]
            if axis == -1:
                out.append(stream.process(np.ascontiguousarray(part.T), axis=-1))
            else:
                out.append(stream.process(part))
        else:
            getattr(stream, call[0])(*call[1])
    return out


def restored(stream, how):
    if how == "pickle":
        return pickle.loads(pickle.dumps(stream))
    return getattr(copy, how)(stream)


# (name, stream arguments, dtype, chunk sizes, changes)
CASES = [
    ("44.1 -> 48 kHz mono", dict(in_rate=44100, out_rate=48000), np.float32, [1, 7, 160, 999],
     []),
    ("48 -> 16 kHz stereo, level 8", dict(in_rate=48000, out_rate=16000, channels=2, quality=8),
     np.int16, [3, 480, 2000], []),
    ("rate and quality changes", dict(in_rate=44100, out_rate=48000, channels=2),
     np.float32, [50, 300, 1200],
     [("set_rate", (48000, 44100)), ("__setattr__", ("quality", 9)),
      ("set_ratio", (Fraction(7, 3),)), ("__setattr__", ("quality", 0)),
      ("set_rate", (8000, 8000))]),
    # A clock-drift controller's ratios, changed every 256 frames: changes
    # closer together than the long filters' windows.
    ("drift every period", dict(ratio=(48000, 48000), quality=10), np.int16, [256],
     [("set_ratio", ((48000 + step, 48000),)) for step in (3, 5, 2, -4, -9, 1, 0, 7)]),
    # Drift: its dither depends on every frame since the first drift, so the
    # whole history is carried, the reset in between included.
    ("drift, a reset and a quality change", dict(in_rate=44100, out_rate=48000, quality=6),
     np.int16, [256, 300],
     [("adjust_ppm", (ppm,)) for ppm in (3.5, -12, 40, 0, 17)]
     + [("reset", ()), ("adjust_ppm", (-30,)), ("__setattr__", ("quality", 8)),
        ("adjust_ppm", (5,)), ("set_rate", (48000, 44100)), ("adjust_ppm", (-2,))]),
    ("a change before any input", dict(in_rate=8000, out_rate=16000), np.float32, [64, 100],
     [("reset", ()), ("set_rate", (16000, 8000))]),
]


@pytest.mark.parametrize("how", ["pickle", "copy", "deepcopy"])
@pytest.mark.parametrize("name,kwargs,dtype,sizes,changes", CASES, ids=[c[0] for c in CASES])
def test_a_copy_at_every_call_continues_the_stream_word_for_word(how, name, kwargs, dtype,
                                                                 sizes, changes):
    channels = kwargs.get("channels", 1)
    frames = 12000
    x = noise(frames, channels, dtype, seed=len(name), level=0.6)
    if channels == 1:
        x = x[:, 0]
    if name.startswith("a change"):
        # The changes come first, before the stream has seen any input.
        calls = [c for c in changes] + script(1, frames, sizes, [])
    else:
        calls = script(len(name), frames, sizes, changes)
    make = lambda: velmodsp.Resampler(**kwargs, dtype=dtype)  # noqa: E731
    whole = run(make(), x, calls, [])
    for cut in range(len(calls) + 1):
        s = make()
        head = run(s, x, calls[:cut], [])
        c = restored(s, how)
        assert (c.frames_in, c.frames_out, c.clipped) == (s.frames_in, s.frames_out, s.clipped)
        tail = run(c, x, calls[cut:], [])
        tail.append(c.process(None, last=True))
        expected = whole[len(head):] + [None]
        for got, want in zip(tail[:-1], expected[:-1]):
            np.testing.assert_array_equal(got, want, err_msg=f"cut after call {cut}")
        s_tail = run(s, x, calls[cut:], [])
        s_tail.append(s.process(None, last=True))
        np.testing.assert_array_equal(tail[-1], s_tail[-1], err_msg=f"tail, cut {cut}")
        assert repr(c) == repr(s)


def test_channels_first_chunks_and_the_tail_keep_their_form_across_a_copy():
    x = noise(5000, 2, np.float32, seed=3)
    s = velmodsp.Resampler(48000, 44100, 2)
    s.process(np.ascontiguousarray(x[:3000].T), axis=-1)
    c = pickle.loads(pickle.dumps(s))
    a = c.process(np.ascontiguousarray(x[3000:].T), axis=-1)
    b = s.process(np.ascontiguousarray(x[3000:].T), axis=-1)
    np.testing.assert_array_equal(a, b)
    tail = c.process(None, last=True)
    assert tail.shape[0] == 2 and tail.ndim == 2
    np.testing.assert_array_equal(tail, s.process(None, last=True))


def test_an_ended_stream_copies_as_ended_and_resets_to_its_settings():
    s = velmodsp.Resampler(8000, 16000, quality=3)
    s.process(np.zeros(100, np.float32), last=True)
    s.set_rate(16000, 8000)  # for the stream after reset()
    c = pickle.loads(pickle.dumps(s))
    assert c.finished and c.frames_in == 100
    with pytest.raises(velmodsp.StreamError):
        c.process(np.zeros(10, np.float32))
    c.reset()
    s.reset()
    x = noise(3000, 1, np.float32)[:, 0]
    np.testing.assert_array_equal(c.process(x, last=True), s.process(x, last=True))


def test_functions_pickle_by_reference():
    for f in (velmodsp.resample, functools.partial(velmodsp.resample, out_rate=16000)):
        back = pickle.loads(pickle.dumps(f))
        x = noise(1000, 1, np.float32)[:, 0]
        np.testing.assert_array_equal(back(x, 48000, 16000) if back is velmodsp.resample
                                      else back(x, 48000), velmodsp.resample(x, 48000, 16000))
    assert pickle.loads(pickle.dumps(velmodsp.resample)) is velmodsp.resample
    assert pickle.loads(pickle.dumps(velmodsp.ClippingWarning)) is velmodsp.ClippingWarning


def test_a_state_of_another_kind_is_refused():
    s = velmodsp.Resampler(8000, 16000)
    state = s.__getstate__()
    with pytest.raises(velmodsp.InvalidArgumentError, match="another version"):
        velmodsp.Resampler.__new__(velmodsp.Resampler).__setstate__(((99,) + state[0][1:],
                                                                     state[1]))
    with pytest.raises(velmodsp.InvalidArgumentError, match="state"):
        velmodsp.Resampler.__new__(velmodsp.Resampler).__setstate__(("junk",))
