"""Threads: objects converting in parallel give their single-threaded
results, and one object shared by two threads is never corrupted."""

import contextlib
import functools
import io
import operator
import sys
import threading

import numpy as np
import pytest

import velmodsp
from conftest import exact_length, noise
from velmodsp import _velmodsp


def run_threads(targets):
    barrier = threading.Barrier(len(targets))
    errors = []

    def wrap(target):
        barrier.wait()
        try:
            target()
        except BaseException as e:  # reported in the main thread
            errors.append(e)

    threads = [threading.Thread(target=wrap, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors


def test_two_threads_two_objects_give_their_single_threaded_results():
    jobs = [(noise(200_000, 2, np.float32, seed=1), 44100, 48000, 8),
            (noise(200_000, 1, np.int16, seed=2)[:, 0], 48000, 16000, 3)]
    expected = [velmodsp.resample(x, a, b, quality=q) for x, a, b, q in jobs]
    results = [None, None]
    streamed = [None, None]

    def one_shot(i):
        x, a, b, q = jobs[i]
        results[i] = velmodsp.resample(x, a, b, quality=q)

    def stream(i):
        x, a, b, q = jobs[i]
        s = velmodsp.Resampler(a, b, x.shape[1] if x.ndim == 2 else 1, quality=q, dtype=x.dtype)
        streamed[i] = np.concatenate([s.process(x[k:k + 960]) for k in range(0, len(x), 960)]
                                     + [s.process(None, last=True)])

    run_threads([lambda: one_shot(0), lambda: one_shot(1), lambda: stream(0), lambda: stream(1)])
    for i in range(2):
        np.testing.assert_array_equal(results[i], expected[i])
        np.testing.assert_array_equal(streamed[i], expected[i])


@contextlib.contextmanager
def release_policy(ns):
    """Calls release the GIL from `ns` of estimated work (0: always, inf: never)."""
    before = _velmodsp._set_release_ns(ns)
    try:
        yield
    finally:
        _velmodsp._set_release_ns(before)


@pytest.fixture(params=[0.0, float("inf")], ids=["released", "held"])
def policy(request):
    with release_policy(request.param):
        yield


def test_one_object_shared_by_two_threads_serialises_its_calls(policy):
    # Every chunk is the same, so whatever order the calls take the input is
    # the same stream: the output must be its one-shot conversion.
    chunk = noise(160, 1, np.int16, seed=4)[:, 0]
    period = np.tile(chunk, 2 * 400)
    s = velmodsp.Resampler(8000, 16000, dtype=np.int16)
    outputs = []
    order = threading.Lock()

    def feed():
        for _ in range(400):
            with order:  # keeps call order and output order the same
                outputs.append(s.process(chunk))
            s.input_latency  # getters in between, unlocked
            s.frames_out

    def feed_unordered():
        for _ in range(400):
            s.process(chunk)

    run_threads([feed, feed])
    outputs.append(s.process(None, last=True))
    np.testing.assert_array_equal(np.concatenate(outputs),
                                  velmodsp.resample(period, 8000, 16000))

    # Without any ordering by the callers the counts still add up exactly.
    s.reset()
    run_threads([feed_unordered, feed_unordered, feed_unordered])
    s.process(None, last=True)
    assert s.frames_in == 3 * 400 * 160
    assert s.frames_out == exact_length(3 * 400 * 160, 1, 2)


def test_a_large_call_and_small_ones_on_one_object_take_turns():
    # A 1 s chunk releases the GIL while holding the object's lock; 20 ms
    # chunks from other threads meanwhile find the lock taken and wait for
    # it with the GIL released.  Nothing deadlocks and the counts add up.
    s = velmodsp.Resampler(48000, 16000, 2)
    big, small = noise(48000, 2, np.float32), noise(960, 2, np.float32, seed=2)

    def large():
        for _ in range(20):
            s.process(big)

    def smalls():
        for _ in range(300):
            s.process(small)
            s.frames_in

    run_threads([large, smalls, smalls])
    s.process(None, last=True)
    frames = 20 * 48000 + 2 * 300 * 960
    assert (s.frames_in, s.frames_out) == (frames, exact_length(frames, 3, 1))


def released_the_gil(fn, *args):
    """Whether a thread waiting for the GIL ran while the builtin fn(*args)
    ran.  The profiler, itself a builtin (print into a buffer) so that no
    bytecode runs in it, writes down the builtin's start and end, with no
    bytecode between them and the call; the waiting thread takes the GIL at
    every bytecode boundary (the switch interval is a microsecond), so it
    finds the start without the end only if the call let go of the GIL."""
    # A method is called as its builtin with the object first: the profiler
    # sees builtins only.
    if hasattr(fn, "__func__"):
        fn, args = fn.__func__, (fn.__self__, *args)
    events = io.StringIO()
    start, end = f" c_call {fn!r}", f" c_return {fn!r}"
    seen = []

    def watcher():
        while start not in events.getvalue():
            pass
        seen.append(end not in events.getvalue())

    before = sys.getswitchinterval()
    t = threading.Thread(target=watcher)
    t.start()
    sys.setswitchinterval(1e-6)
    sys.setprofile(functools.partial(print, file=events))
    try:
        fn(*args)
    finally:
        sys.setprofile(None)
        events.write(start + end)  # the watcher goes, whatever happened
        t.join()
        sys.setswitchinterval(before)
    return seen == [True]


def small_calls(repeats=200):
    """Calls below the crossover: a 20 ms streaming chunk costs a few
    microseconds, less than handing the GIL over.  Each is made `repeats`
    times inside one builtin (sum or any over a map), for the profiler to
    mark and the watcher to have every chance to slip in."""
    mono = velmodsp.Resampler(8000, 16000, dtype=np.int16)
    stereo = velmodsp.Resampler(48000, 16000, 2)
    for s in (mono, stereo):
        s.process(None)  # the first call of a stream places its start

    def each(fn, *args):
        return map(fn, *[[a] * repeats for a in args])

    # The extension's own call: resample() is a Python function around it,
    # whose bytecode would let the watcher in whatever the call did.
    one_shot = functools.partial(_velmodsp._resample, in_rate=8000, out_rate=16000, quality=4,
                                 ratio=None, axis=None, threads=None)
    return [
        ("20 ms int16 chunk", sum, map(len, each(mono.process, np.zeros(160, np.int16)))),
        ("20 ms PCM16 bytes", sum, map(len, each(mono.process_bytes, bytes(320)))),
        ("20 ms float32 stereo", sum,
         map(len, each(stereo.process, np.zeros((960, 2), np.float32)))),
        ("a getter", sum, each(operator.attrgetter("frames_out"), stereo)),
        ("a quality change", any,
         map(setattr, [mono] * repeats, ["quality"] * repeats, [3, 4] * (repeats // 2))),
        ("20 ms one-shot", sum, map(len, each(one_shot, np.zeros(160, np.int16)))),
    ]


@pytest.mark.parametrize("index", range(6), ids=[c[0] for c in small_calls(0)])
def test_small_calls_keep_the_gil(index):
    name, fn, calls = small_calls()[index]
    assert not released_the_gil(fn, calls)
