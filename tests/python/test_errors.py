"""Every class of bad input raises the exception docs/python.md names for it,
with a message that says what is wrong, and leaves the interpreter (and the
stream) usable."""

from fractions import Fraction

import numpy as np
import pytest

import velmodsp
from velmodsp import InvalidArgumentError, StreamError

X = np.zeros(100, np.float32)


def stream(**kw):
    return velmodsp.Resampler(8000, 16000, **kw)


def ended(dtype=np.float32):
    s = stream(dtype=dtype)
    s.process(np.zeros(10, dtype), last=True)
    return s


# (call, exception, words the message must contain), in the order of the
# table of errors in docs/python.md.
BAD = [
    # rates, ratios, levels
    (lambda: velmodsp.resample(X, 0, 16000), InvalidArgumentError, "in_rate"),
    (lambda: velmodsp.resample(X, 8000, 2**32), InvalidArgumentError, "out_rate"),
    (lambda: velmodsp.resample(X, -1, 8000), InvalidArgumentError, "in_rate"),
    (lambda: velmodsp.resample(X, 22050.5, 16000), InvalidArgumentError, "ratio=(44101, 32000)"),
    (lambda: velmodsp.resample(X, 44100, np.float32(1e-3)), InvalidArgumentError, "ratio="),
    (lambda: velmodsp.resample(X, float("nan"), 8000), InvalidArgumentError, "whole number"),
    (lambda: velmodsp.resample(X, "44100", 8000), InvalidArgumentError, "whole number"),
    (lambda: velmodsp.resample(X, 8000), InvalidArgumentError, "out_rate"),
    (lambda: velmodsp.resample(X, ratio=Fraction(0)), InvalidArgumentError, "ratio"),
    (lambda: velmodsp.resample(X, ratio=(1, 2, 3)), InvalidArgumentError, "pair"),
    (lambda: velmodsp.resample(X, ratio=1.5), InvalidArgumentError, "Fraction"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=11), InvalidArgumentError, "quality"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=-1), InvalidArgumentError, "quality"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=4.5), InvalidArgumentError, "quality"),
    # booleans are flags, never numbers
    (lambda: velmodsp.resample(X, True, 16000), InvalidArgumentError, "in_rate"),
    (lambda: velmodsp.resample(X, 8000, 16000, quality=True), InvalidArgumentError,
     "got True"),
    (lambda: stream(channels=True), InvalidArgumentError, "channels"),
    (lambda: velmodsp.resample(X, 8000, 16000, threads=False), InvalidArgumentError,
     "threads"),
    (lambda: velmodsp.resample(X, 8000, 16000, threads=0), InvalidArgumentError, "threads"),
    # a ratio that says another conversion than the rates
    (lambda: velmodsp.resample(X, 44100, 16000, ratio=(1, 1)), InvalidArgumentError,
     "contradicts in_rate=44100 and out_rate=16000"),
    (lambda: stream().set_ratio((1, 3), 8000, 16000), InvalidArgumentError, "contradicts"),
    # an output larger than memory: the size it could not allocate
    (lambda: velmodsp.resample(np.zeros(100, np.float32), 1, 2**32 - 1),
     velmodsp.AllocationError, "cannot allocate the output: 429496729500 frames of 1 channel"),
    (lambda: stream(dtype=np.int16).process_bytes(b"", byteorder="middle"),
     InvalidArgumentError, "byteorder"),
    # filters the level cannot build: the taps asked for and the limit
    (lambda: velmodsp.resample(X, 2**31 - 1, 1), InvalidArgumentError,
     "137438953408 taps"),
    (lambda: stream().set_rate(268435459, 268435457), InvalidArgumentError,
     "64 x 268435459 exceeds 4294967295"),
    (lambda: stream().set_rate(2**31 - 1, 1), InvalidArgumentError, "needs a filter of"),
    (lambda: stream().set_ratio((2**24, 1)), InvalidArgumentError,
     "holds at most 1073741815 taps"),
    (lambda: velmodsp.Resampler(ratio=(2**24 + 1, 2**24), quality=0).__setattr__("quality", 10),
     InvalidArgumentError, "at quality 10"),
    (lambda: stream(channels=2**31), InvalidArgumentError, "2147483648 channels"),
    # arrays
    (lambda: velmodsp.resample(np.zeros(10, np.uint8), 8000, 16000), InvalidArgumentError,
     "uint8"),
    (lambda: velmodsp.resample(np.zeros(10, complex), 8000, 16000), InvalidArgumentError,
     "complex"),
    (lambda: velmodsp.resample(np.array(["a"]), 8000, 16000), InvalidArgumentError, "<U1"),
    (lambda: velmodsp.resample(np.float32(1), 8000, 16000), InvalidArgumentError, "0-D"),
    (lambda: velmodsp.resample(np.zeros((5, 0), np.float32), 8000, 16000),
     InvalidArgumentError, "no channels"),
    (lambda: velmodsp.resample(np.zeros((0, 5), np.float32), 8000, 16000, axis=1),
     InvalidArgumentError, "no channels"),
    (lambda: velmodsp.resample(X, 8000, 16000, axis=1), InvalidArgumentError,
     "out of range for a 1-D"),
    (lambda: velmodsp.resample(X, 8000, 16000, axis=-2), InvalidArgumentError, "out of range"),
    (lambda: velmodsp.resample(X, 8000, 16000, axis=0.0), InvalidArgumentError, "axis"),
    (lambda: velmodsp.resample(object(), 8000, 16000), InvalidArgumentError, "object"),
    # streams: settings
    (lambda: stream(channels=0), InvalidArgumentError, "channels"),
    (lambda: stream(dtype=np.uint16), InvalidArgumentError, "dtype"),
    (lambda: stream(dtype=None), InvalidArgumentError, "got None"),
    (lambda: stream(dtype="no such type"), TypeError, "data type"),
    (lambda: stream().set_rate(8000, 0), InvalidArgumentError, "out_rate"),
    (lambda: setattr(stream(), "quality", 12), InvalidArgumentError, "quality"),
    # streams: chunks
    (lambda: stream().process(np.zeros(10, np.float64)), InvalidArgumentError, "float32"),
    (lambda: stream().process(np.zeros((10, 2), np.float32)), InvalidArgumentError,
     "1 channel, got 2"),
    (lambda: stream(channels=2).process(X), InvalidArgumentError, "1-D array is one channel"),
    (lambda: stream().process(np.zeros((2, 2, 2), np.float32)), InvalidArgumentError, "3-D"),
    (lambda: stream().process(b"\0\0"), InvalidArgumentError, "int16 streams"),
    (lambda: stream().process_bytes(X), InvalidArgumentError, "int16 streams"),
    (lambda: stream().process_bytes(b"\0\0"), InvalidArgumentError, "int16 streams"),
    (lambda: stream(dtype=np.int16).process(b"\0\0\0"), InvalidArgumentError, "3 bytes"),
    (lambda: stream(dtype=np.int16, channels=2).process(b"\0\0"), InvalidArgumentError,
     "2-channel"),
    (lambda: stream(dtype=np.int16).process(memoryview(X)), InvalidArgumentError, "'f' items"),
    (lambda: stream(dtype=np.int16).process(memoryview(np.zeros(10, np.int16))[::2]),
     InvalidArgumentError, "contiguous"),
    (lambda: stream(dtype=np.int16).process_bytes(memoryview(b"\0" * 8)[::2]),
     InvalidArgumentError, "contiguous"),
    # streams: state
    (lambda: ended().process(X), StreamError, "reset()"),
    (lambda: ended().process(np.zeros(0, np.float32)), StreamError, "ended"),
    (lambda: ended().process(None), StreamError, "ended"),
    (lambda: ended().process(None, last=True), StreamError, "ended"),
    (lambda: ended(np.int16).process(b""), StreamError, "ended"),
    (lambda: ended(np.int16).process_bytes(b""), StreamError, "ended"),
    (lambda: ended(np.int16).process_bytes(None, last=True), StreamError, "ended"),
]


@pytest.mark.parametrize("call,error,words", BAD)
def test_bad_input_raises(call, error, words):
    with pytest.raises(error) as info:
        call()
    assert words in str(info.value)
    if error is not TypeError:
        assert isinstance(info.value, velmodsp.Error)


@pytest.mark.parametrize("call,words", [
    (lambda: velmodsp.resample(X, 8000, 16000, 4), "positional"),
    (lambda: velmodsp.resample(X, 8000, 16000, qualty=4), "qualty"),
    (lambda: stream().process(X, False, None, 1), "process() takes chunk=None"),
    (lambda: stream().process(X, lst=True), "lst"),
    (lambda: stream(dtype=np.int16).process_bytes(b"", False, "big"), "byteorder"),
    (lambda: velmodsp.Resampler(8000, 16000, 1, 4), "Resampler() takes"),
])
def test_a_call_of_other_arguments_says_what_the_call_takes(call, words):
    with pytest.raises(TypeError) as info:
        call()
    text = str(info.value)
    assert words in text
    assert "array(" not in text and "handle" not in text


def test_exception_classes():
    assert issubclass(InvalidArgumentError, ValueError)
    assert issubclass(velmodsp.AllocationError, MemoryError)
    assert issubclass(StreamError, velmodsp.Error)
    assert issubclass(velmodsp.StreamOverflowError, OverflowError)


@pytest.mark.parametrize("change", [
    lambda s: s.set_ratio((2**31, 1)),              # 2^31 input frames per output frame
    lambda s: s.set_rate(268435459, 268435457),     # length not computable in 32 bits
    lambda s: s.set_rate(2**31 - 1, 1),
    lambda s: setattr(s, "quality", 11),
])
def test_a_rejected_change_leaves_the_stream_working(change):
    s = velmodsp.Resampler(8000, 16000, dtype=np.int16)
    x = np.arange(-800, 800, dtype=np.int16)
    first = s.process(x[:800])
    with pytest.raises(InvalidArgumentError):
        change(s)
    assert (s.in_rate, s.out_rate, s.quality) == (8000, 16000, 4)
    rest = s.process(x[800:], last=True)
    np.testing.assert_array_equal(np.concatenate([first, rest]),
                                  velmodsp.resample(x, 8000, 16000))


@pytest.mark.parametrize("level,taps", [(0, 8), (4, 64), (10, 256)])
def test_the_ratios_each_level_builds_end_where_the_docs_say(level, taps):
    # Down-sampling by num/den with num up to 2**32 // taps builds (den > taps
    # here, so the filter is short); one more does not.
    edge = (2**32 - 1) // taps
    velmodsp.Resampler(ratio=(edge, edge - 1), quality=level)
    with pytest.raises(InvalidArgumentError, match=f"at quality {level} .* {taps} taps"):
        velmodsp.Resampler(ratio=(edge + 1, edge), quality=level)
