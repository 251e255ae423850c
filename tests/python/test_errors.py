"""Every class of bad input raises a clear exception and leaves the
interpreter (and the stream) usable."""

from fractions import Fraction

import numpy as np
import pytest

import velmodsp
from velmodsp import AllocationError, InvalidArgumentError, StreamError

X = np.zeros(100, np.float32)


def stream(**kw):
    return velmodsp.Resampler(8000, 16000, **kw)


def after_last():
    s = stream()
    s.process(X, last=True)
    s.process(X)


# (call, exception, words the message must contain)
BAD = [
    (lambda: velmodsp.resample(X, 0, 16000), InvalidArgumentError, "in_rate"),
    (lambda: velmodsp.resample(X, 8000, 2**32), InvalidArgumentError, "out_rate"),
    (lambda: velmodsp.resample(X, -1, 8000), InvalidArgumentError, "in_rate"),
    (lambda: velmodsp.resample(X, 44100.0, 8000), InvalidArgumentError, "integer"),
    (lambda: velmodsp.resample(X, "44100", 8000), InvalidArgumentError, "integer"),
    (lambda: velmodsp.resample(X, 8000), InvalidArgumentError, "out_rate"),
    (lambda: velmodsp.resample(X, ratio=Fraction(0)), InvalidArgumentError, "ratio"),
    (lambda: velmodsp.resample(X, ratio=(1, 2, 3)), InvalidArgumentError, "pair"),
    (lambda: velmodsp.resample(X, ratio=1.5), InvalidArgumentError, "Fraction"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=11), InvalidArgumentError, "quality"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=-1), InvalidArgumentError, "quality"),
    (lambda: velmodsp.resample(np.zeros(10, np.uint8), 8000, 16000), InvalidArgumentError,
     "uint8"),
    (lambda: velmodsp.resample(np.zeros(10, complex), 8000, 16000), InvalidArgumentError,
     "complex"),
    (lambda: velmodsp.resample(np.array(["a"]), 8000, 16000), InvalidArgumentError, "<U1"),
    (lambda: velmodsp.resample(np.zeros((4, 2, 2), np.float32), 8000, 16000),
     InvalidArgumentError, "3-D"),
    (lambda: velmodsp.resample(np.float32(1), 8000, 16000), InvalidArgumentError, "0-D"),
    (lambda: velmodsp.resample(np.zeros((5, 0), np.float32), 8000, 16000),
     InvalidArgumentError, "no channels"),
    (lambda: velmodsp.resample(object(), 8000, 16000), InvalidArgumentError, "object"),
    (lambda: stream(channels=0), InvalidArgumentError, "channels"),
    (lambda: stream(dtype=np.uint16), InvalidArgumentError, "dtype"),
    (lambda: stream(dtype="no such type"), TypeError, "data type"),
    (lambda: stream(channels=2**31), AllocationError, "Memory allocation"),
    (lambda: stream().process(np.zeros(10, np.float64)), InvalidArgumentError, "float32"),
    (lambda: stream().process(np.zeros((10, 2), np.float32)), InvalidArgumentError,
     "1 channel, got 2"),
    (lambda: stream(channels=2).process(X), InvalidArgumentError, "1-D array is one channel"),
    (lambda: stream().process(b"\0\0"), InvalidArgumentError, "int16 streams"),
    (lambda: stream(dtype=np.int16).process(b"\0\0\0"), InvalidArgumentError, "3 bytes"),
    (lambda: stream(dtype=np.int16, channels=2).process(b"\0\0"), InvalidArgumentError,
     "2-channel"),
    (lambda: stream().process_bytes(X), StreamError, "int16 stream"),
    (lambda: stream(dtype=np.int16).process(memoryview(X)), InvalidArgumentError, "'f' items"),
    (after_last, StreamError, "reset()"),
    (lambda: stream().set_rate(8000, 0), InvalidArgumentError, "out_rate"),
    (lambda: setattr(stream(), "quality", 12), InvalidArgumentError, "quality"),
]


@pytest.mark.parametrize("call,error,words", BAD)
def test_bad_input_raises(call, error, words):
    with pytest.raises(error) as info:
        call()
    assert words in str(info.value)
    if error is not TypeError:
        assert isinstance(info.value, velmodsp.Error)


def test_exception_classes():
    assert issubclass(InvalidArgumentError, ValueError)
    assert issubclass(AllocationError, MemoryError)
    assert issubclass(StreamError, velmodsp.Error)
    assert issubclass(velmodsp.StreamOverflowError, OverflowError)


def test_a_rejected_change_leaves_the_stream_working():
    s = velmodsp.Resampler(8000, 16000, dtype=np.int16)
    x = np.arange(-800, 800, dtype=np.int16)
    first = s.process(x[:800])
    with pytest.raises(InvalidArgumentError):
        s.set_ratio((2**31, 1))  # 2^31 input frames per output frame
    with pytest.raises(InvalidArgumentError):
        s.quality = 11
    rest = s.process(x[800:], last=True)
    np.testing.assert_array_equal(np.concatenate([first, rest]),
                                  velmodsp.resample(x, 8000, 16000))
