"""A user's typed code over velmodsp, which `mypy --strict` must pass
(test_typing.py): the types follow the samples through."""

from fractions import Fraction

import numpy as np
from numpy.typing import NDArray

import velmodsp


def to_16k(x: NDArray[np.float32]) -> NDArray[np.float32]:
    return velmodsp.resample(x, 48000, 16000)


def words(x: NDArray[np.int16], rate: float) -> NDArray[np.int16]:
    return velmodsp.resample(x, rate, 8000.0, quality=3, axis=-1)


def exact(x: NDArray[np.float64]) -> NDArray[np.float64]:
    return velmodsp.resample(x, ratio=Fraction(160, 147))


def listed(x: list[float]) -> NDArray[np.float64]:
    y = velmodsp.resample(x, np.int64(44100), np.float64(16000))
    return y.astype(np.float64)


def stream_words(chunks: list[NDArray[np.int16]]) -> NDArray[np.int16]:
    # The stream's dtype types its output, the tail included.
    s = velmodsp.Resampler(44100, 48000, dtype=np.int16)
    parts = [s.process(c) for c in chunks]
    parts.append(s.process(None, last=True))
    return np.concatenate(parts)


def stream_floats(chunks: list[NDArray[np.float32]]) -> list[NDArray[np.float32]]:
    s = velmodsp.Resampler(48000, 16000, 2)
    return [s.process(c, axis=-1) for c in chunks] + [s.process(None, last=True)]


def batch(x: NDArray[np.float32]) -> NDArray[np.float32]:
    return velmodsp.resample(x, 44100, 16000, axis=-1, threads=4, clip="raise")


def rtp(payload: bytes) -> bytes:
    s = velmodsp.Resampler(8000, 16000, dtype="int16")
    return s.process_bytes(payload, byteorder="big")


def drifting(periods: list[NDArray[np.int16]], fills: list[float]) -> NDArray[np.int16]:
    s = velmodsp.Resampler(48000, 48000, dtype=np.int16)
    control = velmodsp.DriftController(1024.0)
    out = []
    for period, fill in zip(periods, fills):
        s.adjust_ppm(control.update(fill))
        out.append(s.process(period))
    drift: float = s.drift_ppm
    assert abs(drift) <= 10000
    return np.concatenate(out)


def voice(frames: list[bytes]) -> bytes:
    stream = velmodsp.Resampler(8000, 16000, quality=3, dtype="int16")
    out = b"".join(stream.process_bytes(f) for f in frames)
    latency: int = stream.input_latency
    clipped: int = stream.clipped
    assert latency >= 0 and clipped >= 0
    return out + stream.process_bytes(None, last=True)
