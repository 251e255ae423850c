"""The library seen from Python through its C API (ctypes on libvelmodsp.so).

Samples go in and out as 16-bit words: the library's native format, so the
measurements see exactly what a caller gets.
"""

import ctypes
import os

import numpy as np

_u32 = ctypes.c_uint32
_i16p = ctypes.POINTER(ctypes.c_int16)


class Library:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        lib = ctypes.CDLL(self.path)
        lib.velmo_resampler_init.restype = ctypes.c_void_p
        lib.velmo_resampler_init.argtypes = [_u32, _u32, _u32, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int)]
        lib.velmo_resampler_destroy.argtypes = [ctypes.c_void_p]
        lib.velmo_resampler_destroy.restype = None
        lib.velmo_resampler_process_int.argtypes = [
            ctypes.c_void_p, _u32, _i16p, ctypes.POINTER(_u32), _i16p, ctypes.POINTER(_u32)]
        lib.velmo_resampler_process_int.restype = ctypes.c_int
        for name in ("velmo_resampler_get_input_latency", "velmo_resampler_get_output_latency",
                     "velmo_resampler_skip_zeros", "velmo_resampler_reset_mem"):
            getattr(lib, name).argtypes = [ctypes.c_void_p]
            getattr(lib, name).restype = ctypes.c_int
        lib.velmo_resampler_get_ratio.argtypes = [ctypes.c_void_p, ctypes.POINTER(_u32),
                                                  ctypes.POINTER(_u32)]
        lib.velmo_resampler_get_ratio.restype = None
        lib.velmo_resampler_strerror.argtypes = [ctypes.c_int]
        lib.velmo_resampler_strerror.restype = ctypes.c_char_p
        self.lib = lib

    def open(self, in_rate, out_rate, quality):
        return Resampler(self, in_rate, out_rate, quality)


class Resampler:
    """One mono converter; a context manager that destroys the object."""

    def __init__(self, library, in_rate, out_rate, quality):
        self._lib = library.lib
        err = ctypes.c_int(0)
        self._st = self._lib.velmo_resampler_init(1, in_rate, out_rate, quality,
                                                  ctypes.byref(err))
        if not self._st:
            raise RuntimeError("velmo_resampler_init(%d, %d, q%d): %s" % (
                in_rate, out_rate, quality,
                self._lib.velmo_resampler_strerror(err.value).decode()))
        self.in_rate, self.out_rate, self.quality = in_rate, out_rate, quality

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._st:
            self._lib.velmo_resampler_destroy(self._st)
            self._st = None

    @property
    def input_latency(self):
        return self._lib.velmo_resampler_get_input_latency(self._st)

    @property
    def output_latency(self):
        return self._lib.velmo_resampler_get_output_latency(self._st)

    @property
    def ratio(self):
        num, den = _u32(0), _u32(0)
        self._lib.velmo_resampler_get_ratio(self._st, ctypes.byref(num), ctypes.byref(den))
        return num.value, den.value

    def reset(self):
        self._lib.velmo_resampler_reset_mem(self._st)

    def process(self, x, out_len=None):
        """Converts the 16-bit words `x` (all of them) and returns the output.

        Without `out_len` the output is whatever the input yields; with it,
        silence is fed after `x` until `out_len` words have come out.
        """
        x = np.ascontiguousarray(x, dtype=np.int16)
        room = int(len(x) * self.out_rate // self.in_rate) + 2
        if out_len is not None:
            room = max(room, out_len)
        out = np.zeros(room, dtype=np.int16)
        written = self._run(x, out, 0)
        while out_len is not None and written < out_len:
            written = self._run(None, out, written, n_zeros=4096)
        n = written if out_len is None else out_len
        return out[:n]

    def _run(self, x, out, written, n_zeros=0):
        outp = out[written:].ctypes.data_as(_i16p)
        in_len = _u32(len(x) if x is not None else n_zeros)
        out_room = _u32(len(out) - written)
        inp = x.ctypes.data_as(_i16p) if x is not None else None
        rc = self._lib.velmo_resampler_process_int(self._st, 0, inp, ctypes.byref(in_len),
                                                   outp, ctypes.byref(out_room))
        if rc != 0:
            raise RuntimeError("velmo_resampler_process_int: %s" %
                               self._lib.velmo_resampler_strerror(rc).decode())
        if x is not None and in_len.value != len(x):
            raise RuntimeError("input not consumed: %d of %d" % (in_len.value, len(x)))
        return written + out_room.value


def find_library(root):
    """The built shared object under `root`/build, newest first."""
    candidates = []
    for preset in ("default", "ci"):
        p = os.path.join(root, "build", preset, "src", "libvelmodsp.so")
        if os.path.exists(p):
            candidates.append((os.path.getmtime(p), p))
    if not candidates:
        raise FileNotFoundError("libvelmodsp.so not built under %s/build" % root)
    return max(candidates)[1]


def _q15_round(v):
    """The output rule on a Q30 sum: round half up, shift by 15."""
    return np.floor((v + 16384.0) / 32768.0)


def grid_filter(library, in_rate, out_rate, quality, n_amplitudes=16):
    """The converter's filter as one FIR on the common grid of both rates.

    With the ratio num/den in lowest terms, output n and input k meet at the
    offset m = n*num - k*den on a grid of in_rate*den points per second, and
    the converter is: insert den-1 zeros after each input sample, filter with
    g(m) at that rate, keep every num-th sample.  An impulse at k reads one
    residue class of m; num impulses, far enough apart not to overlap, read
    them all.  Returns (g, grid_rate, den, exact) with g scaled so that the
    response at frequency f is DTFT(g)(f) / den.

    Each read-out is rounded to a word.  An impulse of -32768 makes that
    rounding exact for a table of plain coefficients (`exact` True); a
    filter whose coefficients carry fractions (the interpolated table) is
    read with `n_amplitudes` impulse heights and averaged, which shrinks the
    rounding error of the read-out by sqrt(n_amplitudes).
    """
    with library.open(in_rate, out_rate, quality) as r:
        num, den = r.ratio
        length = 2 * r.input_latency
        # Impulses: k_j = base + j*(spacing + 1), spacing a multiple of num,
        # so k_j mod num runs through every residue.
        spacing = num * -(-(length + 8) // num)
        base = length + 8
        ks = base + np.arange(num, dtype=np.int64) * (spacing + 1)
        n_in = int(ks[-1] + length + 16)
        # Output n reads inputs up to a filter length behind n*num/den.
        m_lo, m_hi = -2 * den, (length + 2) * den
        width = m_hi - m_lo

        def read(amplitude):
            x = np.zeros(n_in, dtype=np.int16)
            x[ks] = amplitude
            r.reset()
            y = r.process(x, out_len=(n_in * den) // num + 2).astype(np.int64)
            g = np.full(width, np.nan)
            for k in ks:
                n0 = -(-(m_lo + k * den) // num)
                n1 = -(-(m_hi + k * den) // num)
                n = np.arange(n0, n1)
                g[n * num - k * den - m_lo] = y[n0:n1]
            if np.isnan(g).any():
                raise RuntimeError("grid not covered")
            # Everything outside the impulses' windows must be silent.
            mask = np.ones(len(y), dtype=bool)
            for k in ks:
                n0 = -(-(m_lo + k * den) // num)
                n1 = -(-(m_hi + k * den) // num)
                mask[n0:n1] = False
            if np.any(y[mask] != 0):
                raise RuntimeError("response outside the expected support")
            return g

        words = read(-32768)
        coef = -words  # exact Q15 coefficients if the table is plain
        amplitudes = [32767 - 61 * i for i in range(1, n_amplitudes)]
        readings = [read(a) for a in amplitudes[:2]]
        exact = all(np.array_equal(rd, np.clip(_q15_round(a * coef), -32767, 32767))
                    for a, rd in zip(amplitudes[:2], readings))
        if exact:
            g = coef / 32768.0
        else:
            readings += [read(a) for a in amplitudes[2:]]
            est = [words / -32768.0] + [rd / a for a, rd in zip(amplitudes, readings)]
            g = np.mean(est, axis=0)
    return g, in_rate * den, den, exact
