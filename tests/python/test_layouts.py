"""What ML users pass: the time axis anywhere, torch tensors, rates written
as floats or numpy numbers, equal rates.  Every layout gives, row by row, the
words of the frames-first conversion."""

import warnings
from fractions import Fraction

import numpy as np
import pytest

import velmodsp
from conftest import noise

try:
    import torch
except ImportError:  # torch is optional: its tests skip without it
    torch = None

needs_torch = pytest.mark.skipif(torch is None, reason="torch is not installed")


def per_channel(x, axis, *rates, **kw):
    """resample() of every 1-D line of x along `axis`, one at a time."""
    moved = np.moveaxis(x, axis, -1)
    lines = moved.reshape(-1, moved.shape[-1])
    out = np.stack([velmodsp.resample(np.ascontiguousarray(l), *rates, **kw) for l in lines])
    return np.moveaxis(out.reshape(moved.shape[:-1] + out.shape[-1:]), -1, axis)


# (shape, axis, view applied to a C-contiguous array of that shape)
LAYOUTS = [
    ((3000,), 0, None),
    ((3000, 2), 0, None),
    ((2, 3000), -1, None),
    ((2, 3000), 1, None),
    ((4, 1, 3000), -1, None),                            # (batch, channels, time)
    ((3, 3000, 2), 1, None),                             # time in the middle
    ((2, 3, 3000), -1, lambda a: a[:, ::-1, :]),         # reversed channels
    ((3000, 6), 0, lambda a: a[::2, ::3]),               # strided both ways
    ((2, 3000, 3), 1, lambda a: np.swapaxes(a, 0, 2)),   # not mergeable: copied
    ((6000,), -1, lambda a: a[::-2]),                    # backwards in time
]


@pytest.mark.parametrize("shape,axis,view", LAYOUTS)
@pytest.mark.parametrize("dtype", [np.int16, np.float32])
def test_any_axis_gives_every_line_its_own_conversion(shape, axis, view, dtype):
    x = noise(int(np.prod(shape)), 1, dtype, seed=len(shape)).reshape(shape)
    if view is not None:
        x = view(x)
    y = velmodsp.resample(x, 48000, 16000, axis=axis)
    expected = per_channel(x, axis, 48000, 16000)
    assert y.dtype == x.dtype and y.flags.c_contiguous
    np.testing.assert_array_equal(y, expected)


def test_many_channels_time_last_goes_in_groups():
    # More rows than one object takes at a time (64), time last.
    x = noise(300 * 70, 1, np.float32, seed=3).reshape(70, 300)
    np.testing.assert_array_equal(velmodsp.resample(x, 16000, 8000, axis=-1),
                                  per_channel(x, -1, 16000, 8000))


@pytest.mark.parametrize("shape,axis,warned", [
    ((2, 480), None, True),      # 480 "channels" of 2 frames: most likely (channels, time)
    ((2, 64), None, False),      # up to 64 channels is a plausible stream
    ((100, 80), None, False),    # more frames than channels
    ((2, 480), 0, False),        # the caller said so
    ((2, 480), -1, False),
])
def test_a_transposed_looking_array_is_warned_about(shape, axis, warned):
    x = np.zeros(shape, np.float32)
    kw = {} if axis is None else {"axis": axis}
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        velmodsp.resample(x, 48000, 16000, **kw)
    messages = [str(w.message) for w in seen if issubclass(w.category, UserWarning)]
    if warned:
        assert len(messages) == 1 and "axis=-1" in messages[0] and "x.T" in messages[0]
    else:
        assert messages == []


def test_the_warning_can_be_an_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            velmodsp.resample(np.zeros((2, 480), np.float32), 48000, 16000)


@pytest.mark.parametrize("in_rate,out_rate", [
    (44100.0, 16000), (np.float64(44100), np.int64(16000)), (np.int32(44100), np.float32(16000)),
    (np.uint16(44100), 16000.0), (Fraction(44100), 16000), (True * 44100, 16000),
])
def test_rates_as_users_write_them(in_rate, out_rate):
    x = noise(4410, 1, np.float32)[:, 0]
    np.testing.assert_array_equal(velmodsp.resample(x, in_rate, out_rate),
                                  velmodsp.resample(x, 44100, 16000))
    s = velmodsp.Resampler(in_rate, out_rate)
    assert (s.in_rate, s.out_rate) == (44100, 16000)
    s.set_rate(out_rate, in_rate)
    assert (s.in_rate, s.out_rate) == (16000, 44100)


@pytest.mark.parametrize("rate,ratio", [(22050.5, "ratio=(44101, 32000)"),
                                        (np.float32(7999.5), "ratio=(15999, 32000)")])
def test_a_rate_that_is_not_whole_points_to_ratio(rate, ratio):
    with pytest.raises(velmodsp.InvalidArgumentError, match=ratio.replace("(", r"\(")
                       .replace(")", r"\)")):
        velmodsp.resample(np.zeros(10, np.float32), rate, 16000)
    with pytest.raises(velmodsp.InvalidArgumentError, match="ratio="):
        velmodsp.Resampler(rate, 16000)


@pytest.mark.parametrize("x,limited", [
    # Nothing rounded: floats come back as they are, but beyond full scale
    # +-1.0 limited to it and NaN read as 0, as any rate does.
    (np.array([0.0, 0.3, -1.0, 1e-9, 1.0 - 2**-30], np.float64), None),
    (np.array([0.0, 1.5, -7.0, np.nan, np.inf, 1e-9], np.float32),
     np.array([0.0, 1.0, -1.0, 0.0, 1.0, 1e-9], np.float32)),
    (np.array([[1, -32768], [32767, 5]], np.int16), None),
    (np.arange(12, dtype=np.int32).reshape(3, 4)[:, ::2], None),
])
def test_equal_rates_give_the_input_back_limited_to_full_scale(x, limited):
    for kw in ({"in_rate": 16000, "out_rate": 16000}, {"ratio": (3, 3)}, {"ratio": Fraction(1)}):
        y = velmodsp.resample(x, **kw, clip="ignore")
        assert y.dtype == x.dtype and y.shape == x.shape
        np.testing.assert_array_equal(y, x if limited is None else limited)
        assert not np.shares_memory(y, x)


def test_a_stream_at_equal_rates_still_filters():
    # The history it keeps is what a later rate change goes on from.
    x = noise(2000, 1, np.int16)[:, 0]
    s = velmodsp.Resampler(16000, 16000, dtype=np.int16)
    y = np.concatenate([s.process(x[:1000]), s.process(x[1000:], last=True)])
    assert len(y) == len(x) and not np.array_equal(y, x)
    assert np.corrcoef(y, x)[0, 1] > 0.9


@needs_torch
@pytest.mark.parametrize("dtype", ["int16", "int32", "float32", "float64"])
def test_a_tensor_gives_a_tensor_of_its_dtype(dtype):
    t = torch.from_numpy(noise(3 * 4800, 1, getattr(np, dtype)).reshape(3, 4800))
    y = velmodsp.resample(t, 48000, 16000, axis=-1)
    assert isinstance(y, torch.Tensor) and y.dtype == t.dtype and y.device.type == "cpu"
    np.testing.assert_array_equal(y.numpy(), velmodsp.resample(t.numpy(), 48000, 16000, axis=-1))
    # Strided and transposed views go in without a copy of their own.
    np.testing.assert_array_equal(velmodsp.resample(t.T, 48000, 16000).numpy(), y.numpy().T)
    same = velmodsp.resample(t, 16000, 16000)
    assert isinstance(same, torch.Tensor) and torch.equal(same, t)
    assert same.data_ptr() != t.data_ptr()


@needs_torch
def test_a_stream_gives_tensors_for_tensors():
    t = torch.from_numpy(noise(4800, 2, np.float32))
    s = velmodsp.Resampler(48000, 16000, 2)
    # The tail, with no chunk of its own, is a tensor too: torch.cat takes
    # the parts as they come.
    parts = [s.process(t[:1000]), s.process(t[1000:]), s.process(None, last=True)]
    assert [type(p) for p in parts] == [torch.Tensor] * 3
    np.testing.assert_array_equal(torch.cat(parts).numpy(),
                                  velmodsp.resample(t.numpy(), 48000, 16000))


@needs_torch
@pytest.mark.parametrize("tensor,words", [
    (lambda: torch.zeros(100, requires_grad=True), "requires grad"),
    (lambda: torch.zeros(100, device="meta"), "on meta"),
    (lambda: torch.zeros(100, dtype=torch.bfloat16), "torch.bfloat16"),
    (lambda: torch.zeros(100, dtype=torch.float16), "torch.float16"),
    (lambda: torch.zeros(100, dtype=torch.complex64).conj(), "complex64"),
])
def test_tensors_that_cannot_be_read_are_refused(tensor, words):
    with pytest.raises(velmodsp.InvalidArgumentError, match=words):
        velmodsp.resample(tensor(), 48000, 16000)
    with pytest.raises(velmodsp.InvalidArgumentError, match=words):
        velmodsp.Resampler(48000, 16000).process(tensor())


@pytest.mark.parametrize("channels", [2, 3, 6, 7, 8, 9, 12, 16, 17, 20, 33])
@pytest.mark.parametrize("dtype", [np.int16, np.float32])
def test_channels_first_gives_the_words_of_time_first(channels, dtype):
    # Channels first is interleaved eight by eight, a group of fewer channels
    # and the frames past the last eight on their own: every count of
    # channels around those edges, frames that are no multiple of eight, up-
    # and down-sampling (whose output blocks are longer and shorter).
    x = noise(4099, channels, dtype, seed=channels)
    for rates in ((48000, 16000), (8000, 44100)):
        want = velmodsp.resample(x, *rates, threads=1, clip="ignore")
        got = velmodsp.resample(np.ascontiguousarray(x.T), *rates, axis=-1, threads=1,
                                clip="ignore")
        np.testing.assert_array_equal(got, want.T)
        np.testing.assert_array_equal(
            velmodsp.resample(x[:7], *rates, clip="ignore"),
            velmodsp.resample(np.ascontiguousarray(x[:7].T), *rates, axis=-1, clip="ignore").T)


@pytest.mark.parametrize("threads", [1, 2, 3, 4, None])
def test_threads_give_the_words_of_one(threads):
    x = noise(30000, 1, np.float32)[:, 0]
    batch = np.stack([x * (0.2 + 0.05 * k) for k in range(7)])[:, None, :]  # (7, 1, T)
    want = np.stack([velmodsp.resample(b[0], 44100, 16000, threads=1) for b in batch])
    got = velmodsp.resample(batch, 44100, 16000, axis=-1, threads=threads)
    np.testing.assert_array_equal(got[:, 0, :], want)
    frames_first = np.ascontiguousarray(batch[:, 0, :].T)  # (T, 7)
    np.testing.assert_array_equal(velmodsp.resample(frames_first, 44100, 16000, threads=threads),
                                  want.T)
