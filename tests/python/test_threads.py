"""Threads: objects converting in parallel give their single-threaded
results, and one object shared by two threads is never corrupted."""

import threading

import numpy as np

import velmodsp
from conftest import exact_length, noise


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


def test_one_object_shared_by_two_threads_serialises_its_calls():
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
