"""A torch Dataset as a data pipeline writes one, for test_processes.py: it
holds a partial of resample() and a Resampler part way through a stream,
which every DataLoader worker receives pickled under the spawn start
method."""

import copy
import functools

import numpy as np

import velmodsp


def clip_of(index, frames=4410):
    rng = np.random.default_rng(index + 10)
    return (0.3 * rng.standard_normal(frames)).astype(np.float32)


class Clips:
    """Item i: clip i converted 44.1 -> 16 kHz by the partial, and clip i
    continuing the stream (a copy of it, so that items are independent)."""

    def __init__(self, count):
        self.count = count
        self.to_16k = functools.partial(velmodsp.resample, in_rate=44100, out_rate=16000)
        self.stream = velmodsp.Resampler(44100, 48000)
        self.stream.process(clip_of(-1))

    def __len__(self):
        return self.count

    def __getitem__(self, index):
        stream = copy.copy(self.stream)
        return self.to_16k(clip_of(index)), stream.process(clip_of(index), last=True)
