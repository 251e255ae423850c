"""Helpers of the Python module's tests: the C library through ctypes as the
reference, velmo-resample when it is built, and signals."""

import ctypes
import os
import shutil
import subprocess

import numpy as np
import pytest

LIBRARY = os.environ.get("VELMODSP_LIBRARY", "libvelmodsp.so.1")
TOOL = os.environ.get("VELMO_RESAMPLE") or shutil.which("velmo-resample")


def under_address_sanitizer():
    """Whether the tests run with the sanitizer's run time preloaded."""
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def exact_length(frames, num, den):
    """frames * den / num rounded to the nearest integer, half-way up."""
    return (2 * frames * den + num) // (2 * num)


class CLibrary:
    """The library's own 16-bit interleaved entry, called directly."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        u32, p_u32 = ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32)
        lib.velmo_resampler_init_frac.restype = ctypes.c_void_p
        lib.velmo_resampler_init_frac.argtypes = [u32, u32, u32, u32, u32, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_int)]
        lib.velmo_resampler_destroy.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_skip_zeros.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_set_rate_frac.argtypes = [ctypes.c_void_p, u32, u32, u32, u32]
        lib.velmo_resampler_set_quality.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.velmo_resampler_get_input_latency.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_process_interleaved_int.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, p_u32, ctypes.c_void_p, p_u32]
        lib.velmo_resampler_get_ratio.argtypes = [ctypes.c_void_p, p_u32, p_u32]
        self.lib = lib

    def ratio(self, st):
        num, den = ctypes.c_uint32(0), ctypes.c_uint32(0)
        self.lib.velmo_resampler_get_ratio(st, ctypes.byref(num), ctypes.byref(den))
        return num.value, den.value

    def stream(self, segments, channels, quality, tail_frames):
        """Converts `segments`, a list of (int16 (frames, channels) array or
        None, settings change or None), each block in one call after its
        change; then feeds zeros until `tail_frames` frames have come out in
        all.  A change is ("ratio", num, den) or ("quality", q).  The leading
        delay is skipped at the first call, after any changes before it."""
        lib = self.lib
        first = segments[0][1]
        err = ctypes.c_int(0)
        st = lib.velmo_resampler_init_frac(channels, first[1], first[2], first[1], first[2],
                                           quality, ctypes.byref(err))
        assert st, err.value
        try:
            started = False
            out = []
            for block, change in segments:
                if change and change[0] == "ratio" and change is not first:
                    assert lib.velmo_resampler_set_rate_frac(st, change[1], change[2],
                                                             change[1], change[2]) == 0
                if change and change[0] == "quality":
                    assert lib.velmo_resampler_set_quality(st, change[1]) == 0
                if block is not None and len(block) > 0:
                    if not started:
                        lib.velmo_resampler_skip_zeros(st)
                        started = True
                    num, den = self.ratio(st)
                    out.append(self._call(st, np.ascontiguousarray(block), len(block), channels,
                                          room=(len(block) + 2 * 8192) * den // num + 64))
            done = sum(len(o) for o in out)
            while done < tail_frames:
                o = self._call(st, None, 4096, channels, room=tail_frames - done)
                out.append(o)
                done += len(o)
            return np.concatenate(out) if out else np.zeros((0, channels), np.int16)
        finally:
            lib.velmo_resampler_destroy(st)

    def _call(self, st, block, frames, channels, room):
        out = np.zeros((room, channels), np.int16)
        in_len, out_len = ctypes.c_uint32(frames), ctypes.c_uint32(room)
        ptr = None if block is None else block.ctypes.data
        assert self.lib.velmo_resampler_process_interleaved_int(
            st, ptr, ctypes.byref(in_len), out.ctypes.data, ctypes.byref(out_len)) == 0
        assert block is None or in_len.value == frames
        return out[: out_len.value]

    def convert(self, x, num, den, quality):
        """resample() of an int16 (frames, channels) array, by the library."""
        return self.stream([(x, ("ratio", num, den))], x.shape[1], quality,
                           exact_length(len(x), num, den))

    def input_latency(self, num, den, quality):
        err = ctypes.c_int(0)
        st = self.lib.velmo_resampler_init_frac(1, num, den, num, den, quality,
                                                ctypes.byref(err))
        try:
            return self.lib.velmo_resampler_get_input_latency(st)
        finally:
            self.lib.velmo_resampler_destroy(st)


@pytest.fixture(scope="session")
def clib():
    try:
        return CLibrary(LIBRARY)
    except OSError as e:
        pytest.skip(f"the shared library is not available: {e}")


@pytest.fixture(scope="session")
def tool():
    if not TOOL:
        pytest.skip("velmo-resample is not built")
    return TOOL


def run_tool(tool, *args):
    subprocess.run([tool, "--quiet", *map(str, args)], check=True, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE)


def noise(frames, channels, dtype, seed=1, level=0.3):
    """Band-limited-ish random samples of `dtype` at about `level` of full
    scale, (frames, channels)."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((frames, channels)) * level
    x = np.clip(x, -1.0, 1.0)
    if dtype == np.int16:
        return np.round(x * 32767).astype(np.int16)
    if dtype == np.int32:
        return np.round(x * 2147483647.0).astype(np.int32)
    return x.astype(dtype)
