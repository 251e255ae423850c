"""Shared helpers of the velmo-resample end-to-end tests.

The tests run the built binary (VELMO_RESAMPLE) on files they generate, and
read the results back through libsndfile (python3-soundfile).  A reference
stream can be computed through the shared library itself (VELMODSP_LIBRARY)
with ctypes.
"""

import ctypes
import errno
import fcntl
import io
import os
import signal
import subprocess
import tempfile
import unittest

import numpy as np
import soundfile as sf

TOOL = os.environ.get("VELMO_RESAMPLE", "velmo-resample")
# Empty where the tool is built for another machine: its library does not
# load into this interpreter.
LIBRARY = os.environ.get("VELMODSP_LIBRARY", "libvelmodsp.so.1")


def run_tool(*args, cwd=None, stdin=None, input_bytes=None, **kwargs):
    """Runs the tool; returns the CompletedProcess (stdout as bytes)."""
    return subprocess.run(
        [TOOL, *map(str, args)],
        cwd=cwd,
        stdin=stdin,
        input=input_bytes,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        **kwargs,
    )


def exact_length(frames, num, den):
    """frames * den / num rounded to the nearest integer, half-way up."""
    return (2 * frames * den + num) // (2 * num)


def tone(frames, rate, freq, amplitude=0.5, phase=0.0):
    n = np.arange(frames)
    return amplitude * np.sin(2 * np.pi * freq * n / rate + phase)


def write(path, data, rate, subtype="PCM_16", fmt=None):
    sf.write(str(path), data, rate, subtype=subtype, format=fmt)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_words(source):
    """The samples of a file (a path, or the bytes of one) as 16-bit words,
    frames x channels.  Float files hold full scale as 1.0."""
    def open_source():
        return io.BytesIO(source) if isinstance(source, bytes) else str(source)

    if sf.info(open_source()).subtype in ("FLOAT", "DOUBLE"):
        data, _ = sf.read(open_source(), dtype="float64", always_2d=True)
        return np.rint(data * 32768).astype(np.int16)
    data, _ = sf.read(open_source(), dtype="int16", always_2d=True)
    return data


def dominant_frequency(signal, rate):
    """Frequency of the strongest component, interpolated between bins."""
    window = np.hanning(len(signal))
    spectrum = np.abs(np.fft.rfft(signal * window))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1 : k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * rate / len(signal)


def fit_sine(signal, rate, freq):
    """Amplitude and phase of `freq` in `signal` (least squares)."""
    n = np.arange(len(signal))
    basis = np.stack(
        [np.sin(2 * np.pi * freq * n / rate), np.cos(2 * np.pi * freq * n / rate)], 1
    )
    (s, c), *_ = np.linalg.lstsq(basis, signal, rcond=None)
    return np.hypot(s, c), np.arctan2(c, s)


class HeldInput:
    """A file that another program is still writing, as a test can make one:
    a write lease on it makes every open() of it by another process wait
    until release() (or until the kernel's lease-break time, some tens of
    seconds, has passed).  A tool converting it really waits on its input,
    however fast the machine; `waited` turns true once it does."""

    def __init__(self, test, path):
        self.waited = False
        self._fd = os.open(path, os.O_RDWR)
        # The kernel tells the lease holder of each open() with SIGIO.
        self._old_handler = signal.signal(signal.SIGIO, self._opened)
        try:
            fcntl.fcntl(self._fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        except OSError as e:
            self.release()
            if e.errno in (errno.EINVAL, errno.EAGAIN, errno.EACCES):
                test.skipTest(f"no file leases here: {e}")
            raise
        test.addCleanup(self.release)

    def _opened(self, *_):
        self.waited = True

    def release(self):
        if self._fd < 0:
            return
        os.close(self._fd)  # gives up the lease
        self._fd = -1
        signal.signal(signal.SIGIO, self._old_handler)


class Library:
    """The shared library's public entries, for reference streams."""

    def __init__(self):
        lib = ctypes.CDLL(LIBRARY)
        u32 = ctypes.c_uint32
        p_u32 = ctypes.POINTER(u32)
        lib.velmo_resampler_init_frac.restype = ctypes.c_void_p
        lib.velmo_resampler_init_frac.argtypes = [
            u32, u32, u32, u32, u32, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.velmo_resampler_destroy.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_skip_zeros.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_get_input_latency.argtypes = [ctypes.c_void_p]
        for name, kind in (("int", ctypes.c_int16), ("float", ctypes.c_float)):
            f = getattr(lib, "velmo_resampler_process_interleaved_" + name)
            f.argtypes = [ctypes.c_void_p, ctypes.c_void_p, p_u32, ctypes.c_void_p, p_u32]
        self.lib = lib

    def _create(self, channels, num, den, quality):
        err = ctypes.c_int(0)
        st = self.lib.velmo_resampler_init_frac(channels, num, den, num, den, quality,
                                                ctypes.byref(err))
        assert st, err.value
        return st

    def input_latency(self, num, den, quality):
        """Half the filter length, in input frames."""
        st = self._create(1, num, den, quality)
        try:
            return self.lib.velmo_resampler_get_input_latency(st)
        finally:
            self.lib.velmo_resampler_destroy(st)

    def stream(self, frames, num, den, quality, out_frames, trim=True):
        """Converts `frames` (int16 or float32, frames x channels) in one
        call, then feeds zeros until `out_frames` frames have come out."""
        lib = self.lib
        st = self._create(frames.shape[1], num, den, quality)
        try:
            if trim:
                lib.velmo_resampler_skip_zeros(st)
            is_int = frames.dtype == np.int16
            entry = (lib.velmo_resampler_process_interleaved_int if is_int
                     else lib.velmo_resampler_process_interleaved_float)
            src = np.ascontiguousarray(frames)
            out = np.zeros((out_frames + 1, frames.shape[1]), dtype=src.dtype)
            in_len = ctypes.c_uint32(len(src))
            out_len = ctypes.c_uint32(out_frames)
            entry(st, src.ctypes.data, ctypes.byref(in_len), out.ctypes.data,
                  ctypes.byref(out_len))
            assert in_len.value == len(src)
            done = out_len.value
            while done < out_frames:
                in_len = ctypes.c_uint32(1 << 16)
                out_len = ctypes.c_uint32(out_frames - done)
                entry(st, None, ctypes.byref(in_len),
                      out[done:].ctypes.data, ctypes.byref(out_len))
                assert out_len.value > 0
                done += out_len.value
            return out[:out_frames]
        finally:
            lib.velmo_resampler_destroy(st)


class ToolTestCase(unittest.TestCase):
    """A test with its own scratch folder."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="velmo-cli-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def convert(self, *args, expect_ok=True, **kwargs):
        result = run_tool(*args, cwd=self.dir, **kwargs)
        if expect_ok:
            self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def listing(self):
        return sorted(os.listdir(self.dir))

    def other_user(self):
        """Keyword arguments that run the tool as a user whom permissions
        bind: this one, or "nobody" when the tests run as root."""
        if os.geteuid() != 0:
            return {}

        def drop():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        os.chmod(self.dir, 0o777)
        probe = run_tool("--version", preexec_fn=drop)
        if probe.returncode != 0:
            self.skipTest("the tool cannot run as nobody here")
        return {"preexec_fn": drop}

