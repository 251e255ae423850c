#!/usr/bin/env python3
"""Runs a table of scenarios through the reference model and through the
built shared library (via ctypes) and compares every returned code, every
count and every output word, including the words a call must leave alone.

Usage: compare_library.py LIBRARY_PATH [SCENARIO_SUBSTRING...]

Exits 0 when everything agrees, 1 on any mismatch (the first differing value
of each failing scenario is printed), 2 on a usage or model self-check
error.
"""

import ctypes
import os
import random
import sys
import time
import traceback

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as M  # noqa: E402

c_u32 = ctypes.c_uint32
c_int = ctypes.c_int
c_vp = ctypes.c_void_p
P_u32 = ctypes.POINTER(c_u32)
P_int = ctypes.POINTER(c_int)

INT16_SENTINEL = -32768  # a kernel never writes it
FLOAT_SENTINEL = np.float32(0.25)  # outputs are whole numbers
OUT_MARGIN = 64


class Mismatch(Exception):
    pass


class Library:
    """ctypes binding of the exported functions."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        self.lib = lib
        sig = {
            "velmo_resampler_init": (c_vp, [c_u32, c_u32, c_u32, c_int, P_int]),
            "velmo_resampler_init_frac": (c_vp, [c_u32, c_u32, c_u32, c_u32, c_u32, c_int, P_int]),
            "velmo_resampler_destroy": (None, [c_vp]),
            "velmo_resampler_process_int": (c_int, [c_vp, c_u32, c_vp, P_u32, c_vp, P_u32]),
            "velmo_resampler_process_float": (c_int, [c_vp, c_u32, c_vp, P_u32, c_vp, P_u32]),
            "velmo_resampler_process_interleaved_int": (c_int, [c_vp, c_vp, P_u32, c_vp, P_u32]),
            "velmo_resampler_process_interleaved_float": (c_int, [c_vp, c_vp, P_u32, c_vp, P_u32]),
            "velmo_resampler_set_rate": (c_int, [c_vp, c_u32, c_u32]),
            "velmo_resampler_get_rate": (None, [c_vp, P_u32, P_u32]),
            "velmo_resampler_set_rate_frac": (c_int, [c_vp, c_u32, c_u32, c_u32, c_u32]),
            "velmo_resampler_get_ratio": (None, [c_vp, P_u32, P_u32]),
            "velmo_resampler_set_quality": (c_int, [c_vp, c_int]),
            "velmo_resampler_get_quality": (None, [c_vp, P_int]),
            "velmo_resampler_set_input_stride": (None, [c_vp, c_u32]),
            "velmo_resampler_get_input_stride": (None, [c_vp, P_u32]),
            "velmo_resampler_set_output_stride": (None, [c_vp, c_u32]),
            "velmo_resampler_get_output_stride": (None, [c_vp, P_u32]),
            "velmo_resampler_get_input_latency": (c_int, [c_vp]),
            "velmo_resampler_get_output_latency": (c_int, [c_vp]),
            "velmo_resampler_skip_zeros": (c_int, [c_vp]),
            "velmo_resampler_reset_mem": (c_int, [c_vp]),
            "velmo_resampler_strerror": (ctypes.c_char_p, [c_int]),
        }
        for name, (restype, argtypes) in sig.items():
            fn = getattr(lib, name)
            fn.restype = restype
            fn.argtypes = argtypes
            setattr(self, name[len("velmo_resampler_") :], fn)


def ptr(arr, offset):
    if arr is None:
        return None
    return arr.ctypes.data + offset * arr.itemsize


def u32_ref(value):
    return None if value is None else ctypes.byref(c_u32(value))


class Scenario:
    def __init__(self, name):
        self.name = name
        self.ops = 0
        self.words = 0
        self.written = 0
        self.last_op = "(none)"

    def fail(self, what):
        raise Mismatch(f"{self.last_op}: {what}")

    def same(self, what, model_value, lib_value):
        if model_value != lib_value:
            self.fail(f"{what}: model {model_value!r} library {lib_value!r}")

    def same_buffer(self, what, model_buf, lib_buf):
        self.words += model_buf.size
        if model_buf.dtype == np.float32:
            a, b = model_buf.view(np.uint32), lib_buf.view(np.uint32)
        else:
            a, b = model_buf, lib_buf
        diff = np.nonzero(a != b)[0]
        if diff.size:
            i = int(diff[0])
            self.fail(
                f"{what}: {diff.size} words differ, first at index {i}: "
                f"model {model_buf[i]!r} library {lib_buf[i]!r}"
            )


class Pair:
    """A model object and a library object driven in lockstep."""

    def __init__(self, lib, sc, model_st, handle, nb_channels):
        self.lib = lib
        self.sc = sc
        self.m = model_st
        self.h = handle
        self.nb = nb_channels

    @classmethod
    def create(cls, lib, sc, nb, num, den, in_rate=None, out_rate=None, quality=5, frac=True):
        """Creates both objects; returns the pair or None when creation fails
        (after checking that both fail alike)."""
        err = c_int(-99)
        if frac:
            in_rate = num if in_rate is None else in_rate
            out_rate = den if out_rate is None else out_rate
            sc.last_op = f"init_frac({nb}, {num}, {den}, {in_rate}, {out_rate}, q{quality})"
            mst, merr = M.Resampler.init_frac(nb, num, den, in_rate, out_rate, quality)
            h = lib.init_frac(nb, num, den, in_rate, out_rate, quality, ctypes.byref(err))
        else:
            sc.last_op = f"init({nb}, {num}, {den}, q{quality})"
            mst, merr = M.Resampler.init(nb, num, den, quality)
            h = lib.init(nb, num, den, quality, ctypes.byref(err))
        sc.ops += 1
        try:
            sc.same("err", merr, err.value)
            sc.same("object is null", mst is None, not h)
        except Mismatch:
            if h:
                lib.destroy(h)
            raise
        if mst is None:
            return None
        pair = cls(lib, sc, mst, h, nb)
        pair.check_state()
        return pair

    def destroy(self):
        if self.h:
            self.lib.destroy(self.h)
            self.h = None

    # -- queries -----------------------------------------------------------

    def check_state(self):
        lib, h, m, sc = self.lib, self.h, self.m, self.sc
        a, b = c_u32(), c_u32()
        lib.get_rate(h, ctypes.byref(a), ctypes.byref(b))
        sc.same("get_rate", m.get_rate(), (a.value, b.value))
        lib.get_ratio(h, ctypes.byref(a), ctypes.byref(b))
        sc.same("get_ratio", m.get_ratio(), (a.value, b.value))
        q = c_int()
        lib.get_quality(h, ctypes.byref(q))
        sc.same("get_quality", m.get_quality(), q.value)
        lib.get_input_stride(h, ctypes.byref(a))
        lib.get_output_stride(h, ctypes.byref(b))
        sc.same("strides", (m.get_input_stride(), m.get_output_stride()), (a.value, b.value))
        sc.same("input latency", m.get_input_latency(), lib.get_input_latency(h))
        sc.same("output latency", m.get_output_latency(), lib.get_output_latency(h))

    # -- settings and controls ---------------------------------------------

    def _code_op(self, desc, model_fn, lib_fn, *args):
        self.sc.last_op = desc
        self.sc.ops += 1
        self.sc.same("result", model_fn(*args), lib_fn(self.h, *args))
        self.check_state()

    def set_rate_frac(self, num, den, in_rate=None, out_rate=None):
        in_rate = num if in_rate is None else in_rate
        out_rate = den if out_rate is None else out_rate
        self._code_op(
            f"set_rate_frac({num}, {den}, {in_rate}, {out_rate})",
            self.m.set_rate_frac, self.lib.set_rate_frac, num, den, in_rate, out_rate,
        )

    def set_rate(self, in_rate, out_rate):
        self._code_op(f"set_rate({in_rate}, {out_rate})", self.m.set_rate, self.lib.set_rate,
                      in_rate, out_rate)

    def set_quality(self, quality):
        self._code_op(f"set_quality({quality})", self.m.set_quality, self.lib.set_quality, quality)

    def skip_zeros(self):
        self._code_op("skip_zeros()", self.m.skip_zeros, self.lib.skip_zeros)

    def reset_mem(self):
        self._code_op("reset_mem()", self.m.reset_mem, self.lib.reset_mem)

    def set_strides(self, in_stride, out_stride):
        self.sc.last_op = f"set strides ({in_stride}, {out_stride})"
        self.m.set_input_stride(M.u32(in_stride))
        self.m.set_output_stride(M.u32(out_stride))
        self.lib.set_input_stride(self.h, M.u32(in_stride))
        self.lib.set_output_stride(self.h, M.u32(out_stride))
        self.check_state()

    # -- processing ----------------------------------------------------------

    def process(self, kind, inp, in_len, out_len, ch=0, in_off=0, out_off=0, out_cap=None,
                null_out=False):
        """kind: 'int', 'float', 'iint' or 'ifloat'.  inp is the caller's
        array (None feeds zeros), in_off the element the input pointer points
        at.  Returns (code, in_len, out_len) after comparing both sides."""
        sc, m = self.sc, self.m
        is_float = kind in ("float", "ifloat")
        interleaved = kind in ("iint", "ifloat")
        dtype = np.float32 if is_float else np.int16
        if inp is not None:
            inp = np.ascontiguousarray(inp, dtype=dtype)
        if null_out:
            mout = lout = None
        else:
            if out_cap is None:
                if out_len is None:
                    out_cap = 16
                elif interleaved:
                    out_cap = out_off + out_len * self.nb
                else:
                    out_cap = out_off + out_len * max(1, M.s32(m.out_stride))
            size = out_cap + OUT_MARGIN
            fill = FLOAT_SENTINEL if is_float else INT16_SENTINEL
            mout = np.full(size, fill, dtype=dtype)
            lout = mout.copy()
        sc.last_op = (
            f"op {sc.ops}: {kind} ch{ch} in_len={in_len} out_len={out_len}"
            f"{' null-in' if inp is None else ''}{' null-out' if null_out else ''}"
            f" strides=({M.s32(m.in_stride)},{M.s32(m.out_stride)})"
        )
        sc.ops += 1
        if kind == "int":
            mres = m.process_int(ch, inp, in_off, in_len, mout, out_off, out_len)
            fn = lambda a, b, c, d: self.lib.process_int(self.h, ch, a, b, c, d)  # noqa: E731
        elif kind == "float":
            mres = m.process_float(ch, inp, in_off, in_len, mout, out_off, out_len)
            fn = lambda a, b, c, d: self.lib.process_float(self.h, ch, a, b, c, d)  # noqa: E731
        elif kind == "iint":
            mres = m.process_interleaved_int(inp, in_off, in_len, mout, out_off, out_len)
            fn = lambda a, b, c, d: self.lib.process_interleaved_int(  # noqa: E731
                self.h, a, b, c, d)
        else:
            mres = m.process_interleaved_float(inp, in_off, in_len, mout, out_off, out_len)
            fn = lambda a, b, c, d: self.lib.process_interleaved_float(  # noqa: E731
                self.h, a, b, c, d)
        lin = None if in_len is None else c_u32(in_len)
        lon = None if out_len is None else c_u32(out_len)
        lres = fn(
            ptr(inp, in_off),
            None if lin is None else ctypes.byref(lin),
            ptr(lout, out_off),
            None if lon is None else ctypes.byref(lon),
        )
        sc.same("result", mres[0], lres)
        sc.same("*in_len", mres[1], None if lin is None else lin.value)
        sc.same("*out_len", mres[2], None if lon is None else lon.value)
        if mout is not None:
            sc.same_buffer("output buffer", mout, lout)
        sc.written += (mres[2] or 0) * (self.nb if interleaved else 1)
        self.check_state()
        return mres


# ---------------------------------------------------------------------------
# Signals and block plans


def make_signal(rng, n, loud=True):
    """Noise, tones and full-scale bursts, as int16."""
    t = np.arange(n)
    sig = 9000.0 * np.sin(2 * np.pi * t * rng.uniform(0.001, 0.45))
    sig += 6000.0 * np.sin(2 * np.pi * t * rng.uniform(0.001, 0.45) + 1.0)
    nr = np.random.default_rng(rng.getrandbits(32))
    sig += nr.normal(0, 4000, n)
    if loud:
        for _ in range(max(1, n // 3000)):
            a = rng.randrange(0, max(1, n - 400))
            w = rng.randrange(50, 400)
            period = rng.randrange(2, 40)
            sq = np.where((np.arange(w) // period) % 2 == 0, 32767.0, -32768.0)
            sig[a : a + w] = sq[: len(sig[a : a + w])]
    return np.clip(np.round(sig), -32768, 32767).astype(np.int16)


FLOAT_EDGES = np.array(
    [32767.0, 32767.5, 32767.99, 32768.0, -32767.0, -32767.5, -32768.0, -32768.9, 32766.0,
     32766.25, 32766.5, 32765.5, -32767.25, -32766.5, -0.5, 0.5, -1.9, 2.9, -0.0,
     np.inf, -np.inf, np.nan, 1e10, -1e10, 1e-40, -1e-40, 65536.0, -65536.0],
    dtype=np.float32,
)


def make_float_signal(rng, n):
    base = make_signal(rng, n).astype(np.float32)
    nr = np.random.default_rng(rng.getrandbits(32))
    base += nr.uniform(-1, 1, n).astype(np.float32)
    hits = nr.integers(0, n, max(1, n // 40))
    base[hits] = nr.choice(FLOAT_EDGES, hits.size)
    return base.astype(np.float32)


def block_sizes(rng, big_out=False):
    r = rng.random()
    if r < 0.06:
        in_len = 0
    elif r < 0.12:
        in_len = 1
    elif r < 0.35:
        in_len = rng.randrange(2, 60)
    elif r < 0.8:
        in_len = rng.randrange(60, 300)
    else:
        in_len = rng.randrange(300, 900)  # more than one pass of input room
    r = rng.random()
    if r < 0.06:
        out_len = 0
    elif r < 0.14:
        out_len = rng.randrange(1, 4)
    elif r < 0.35:
        out_len = rng.randrange(4, 80)
    elif r < 0.85 or not big_out:
        out_len = rng.randrange(80, 700)
    else:
        out_len = rng.randrange(1025, 3000)
    return in_len, out_len


class Streamer:
    """Feeds continuous per-channel signals through a pair."""

    def __init__(self, pair, rng, nb, length=60000, floats=False):
        self.pair = pair
        self.rng = rng
        self.nb = nb
        self.sig = [make_signal(rng, length) for _ in range(nb)]
        self.fsig = [make_float_signal(rng, length) for _ in range(nb)]
        self.pos = [0] * nb

    def _slice(self, ch, n, floats):
        src = self.fsig[ch] if floats else self.sig[ch]
        return np.take(src, np.arange(self.pos[ch], self.pos[ch] + n), mode="wrap")

    def call(self, kind, in_len, out_len, ch=0, null_in=False, **kw):
        p = self.pair
        floats = kind in ("float", "ifloat")
        if kind in ("iint", "ifloat"):
            if null_in:
                inp = None
            else:
                frames = [self._slice(c, in_len, floats) for c in range(self.nb)]
                inp = np.stack(frames, axis=1).reshape(-1) if in_len else np.zeros(
                    1, dtype=np.float32 if floats else np.int16)
            res = p.process(kind, inp, in_len, out_len, **kw)
            for c in range(self.nb):
                self.pos[c] += res[1] or 0
            return res
        stride = M.s32(p.m.in_stride)
        if null_in:
            inp, off = None, 0
        else:
            data = self._slice(ch, max(in_len, 1), floats)
            span = max(1, in_len)
            if stride == 0:
                inp, off = data[:1], 0
            elif stride > 0:
                inp = np.zeros(span * stride, dtype=data.dtype)
                inp[::stride] = data[:span]
                off = 0
            else:
                inp = np.zeros(span * -stride, dtype=data.dtype)
                inp[::stride] = data[:span]
                off = inp.size - 1
        res = p.process(kind, inp, in_len, out_len, ch=ch, in_off=off, **kw)
        self.pos[ch] += res[1] or 0
        return res

    def random_calls(self, count, kinds=("int",), big_out=False, null_prob=0.04):
        for _ in range(count):
            kind = self.rng.choice(kinds)
            in_len, out_len = block_sizes(self.rng, big_out or kind in ("float", "ifloat"))
            ch = self.rng.randrange(self.nb) if kind in ("int", "float") else 0
            self.call(kind, in_len, out_len, ch=ch, null_in=self.rng.random() < null_prob)


# ---------------------------------------------------------------------------
# Scenarios

SCENARIOS = []


def scenario(name):
    def register(fn):
        SCENARIOS.append((name, fn))
        return fn

    return register


GRID_RATIOS = [
    ("44100->48000", 44100, 48000),
    ("48000->44100", 48000, 44100),
    ("48000->16000", 48000, 16000),
    ("16000->48000", 16000, 48000),
    ("1:1", 48000, 48000),
    ("48000->8000", 48000, 8000),
    ("11025->44100", 11025, 44100),
    ("44100->44101", 44100, 44101),
    ("17:1", 17, 1),
    ("2:1", 48000, 24000),
    ("16:1", 16, 1),
]


def _grid(label, in_rate, out_rate, quality):
    def run(lib, sc):
        rng = random.Random(f"grid {label} {quality}")
        p = Pair.create(lib, sc, 1, in_rate, out_rate, quality=quality, frac=False)
        try:
            calls = 20 if in_rate > 4 * out_rate else 36
            Streamer(p, rng, 1).random_calls(calls)
        finally:
            p.destroy()

    return run


for _label, _i, _o in GRID_RATIOS:
    for _q in range(11):
        SCENARIOS.append((f"grid {_label} q{_q}", _grid(_label, _i, _o, _q)))


def _bias(num, den, qualities):
    def run(lib, sc):
        for q in qualities:
            rng = random.Random(f"bias {num} {den} {q}")
            p = Pair.create(lib, sc, 1, num, den, quality=q)
            if p is None:  # both refused it alike
                continue
            try:
                Streamer(p, rng, 1).random_calls(14, kinds=("int", "float"))
            finally:
                p.destroy()

    return run


# Small denominators (layout slack, exact multiples), denominators whose
# rounding bias is no longer half of them, wrapped oversampling tests, and a
# denominator above 2^31.
BIAS_RATIOS = [(4, 1), (3, 5), (1, 5), (268435459, 268435457), (402653189, 268435457), (32767, 32768), (39999, 40000),
               (65536, 65537), (44100, 96001), (96000, 96001), (100003, 65536), (96001, 44100),
               (131071, 96001), (4000000001, 4000000003)]
for _num, _den in BIAS_RATIOS:
    SCENARIOS.append((f"ratio {_num}:{_den} q0,4,10", _bias(_num, _den, (0, 4, 10))))


def _crafted_window_input(m, k, length):
    """Input whose window at output k follows the signs of the coefficients
    used for that output, so that the 32-bit sums wrap."""
    n = m.filt_len
    den, ia, fa = m.den_rate, m.int_advance, m.frac_advance
    ls = k * ia + (k * fa) // den
    frac = (k * fa) % den
    if m.resampler_ptr == M.KERNEL_DIRECT:
        coefs = m.sinc_table[frac * n : frac * n + n]
    else:
        offset, _ = M.split_phase(frac, den, m.oversample)
        j = np.arange(n)
        coefs = m.sinc_table[(j + 1) * m.oversample - offset + 2 + 2]
    sig = np.zeros(length, dtype=np.int16)
    start = ls - (n - 1)
    window = np.where(coefs >= 0, 32767, -32768).astype(np.int16)
    lo = max(0, start)
    sig[lo : start + n] = window[lo - start :]
    return sig


@scenario("sum wrap-around, crafted full-scale windows")
def crafted_wrap(lib, sc):
    for num, den, q, k in [(1, 1, 10, 700), (147, 160, 10, 900), (6, 1, 10, 150), (1, 1, 2, 300),
                           (160, 147, 9, 500)]:
        p = Pair.create(lib, sc, 1, num, den, quality=q)
        try:
            length = k * max(1, num // den + 1) + p.m.filt_len + 200
            sig = _crafted_window_input(p.m, k, length)
            res = p.process("int", sig, length, 100000)
            sc.same("crafted stream consumed", length, res[1])
        finally:
            p.destroy()


@scenario("strides: input 3/0/-1, output 2/3/0")
def strides(lib, sc):
    rng = random.Random("strides")
    p = Pair.create(lib, sc, 1, 44100, 48000, quality=6)
    try:
        s = Streamer(p, rng, 1, floats=True)
        for ins, outs in [(3, 2), (0, 3), (-1, 1), (2, 0), (1, 1), (5, 3)]:
            p.set_strides(ins, outs)
            s.random_calls(6, kinds=("int", "float"))
    finally:
        p.destroy()


@scenario("float entry: edge values, requests over 1024 words")
def float_entry(lib, sc):
    for num, den, q in [(147, 160, 5), (1, 6, 3), (1, 1, 10), (160, 147, 8), (6, 1, 4)]:
        rng = random.Random(f"float {num} {den}")
        p = Pair.create(lib, sc, 1, num, den, quality=q)
        try:
            s = Streamer(p, rng, 1, floats=True)
            s.random_calls(12, kinds=("float",), big_out=True)
            s.call("float", 900, 5000)
            s.call("float", 0, 5000)
            s.call("float", 500, 0)
            edges = np.resize(FLOAT_EDGES, 700)
            p.process("float", edges, 700, 4000)
        finally:
            p.destroy()


@scenario("interleaved int/float, 1..3 channels, out-of-step channels")
def interleaved(lib, sc):
    for nb in (1, 2, 3):
        for q in (3, 10):
            rng = random.Random(f"interleaved {nb} {q}")
            p = Pair.create(lib, sc, nb, 44100, 48000, quality=q, frac=False)
            try:
                s = Streamer(p, rng, nb, floats=True)
                s.random_calls(10, kinds=("iint", "ifloat"))
                p.set_strides(2, 3)
                s.random_calls(8, kinds=("iint", "ifloat", "int", "float"))
                s.call("iint", 300, 2, null_in=True)
                s.call("ifloat", 300, 1500)
            finally:
                p.destroy()


@scenario("quality changes mid-stream: grow, shrink, several before the drain")
def quality_changes(lib, sc):
    plans = [
        (1, 1, 1, [10, 0, 10, 3, 9, 0, 5]),
        (2, 147, 160, [10, 0, 0, 4, 10, 2, 1, 8]),
        (3, 160, 147, [2, 10, 0, 7, 10, 1]),
        (2, 6, 1, [0, 10, 4, 10, 0]),
        (1, 1, 10, [10, 0, 6, 0]),
    ]
    for nb, num, den, qualities in plans:
        rng = random.Random(f"quality {nb} {num} {den}")
        p = Pair.create(lib, sc, nb, num, den, quality=qualities[0])
        try:
            s = Streamer(p, rng, nb, floats=True)
            kinds = ("int", "float", "iint", "ifloat")
            s.random_calls(6, kinds=kinds)
            for q in qualities[1:]:
                p.set_quality(q)
                if rng.random() < 0.5:
                    # several changes in a row, leftovers still waiting
                    p.set_quality(rng.randrange(11))
                for _ in range(rng.randrange(1, 5)):
                    kind = rng.choice(kinds)
                    s.call(kind, rng.randrange(0, 200), rng.choice([0, 1, 2, 7, 30, 200, 1500]),
                           ch=rng.randrange(nb) if kind in ("int", "float") else 0)
            s.random_calls(8, kinds=kinds)
        finally:
            p.destroy()


@scenario("leftovers with zero counts and long drains")
def leftover_edges(lib, sc):
    rng = random.Random("leftover edges")
    for nb, num, den, kind in [(1, 6, 1, "int"), (2, 6, 1, "iint"), (1, 6, 1, "float"),
                               (2, 1, 10, "ifloat"), (1, 1, 10, "float"), (1, 13, 2, "int")]:
        p = Pair.create(lib, sc, nb, num, den, quality=10)
        try:
            s = Streamer(p, rng, nb)
            s.call(kind, 2001, 4000)
            # a position left beyond the consumed input, then a shorter filter
            s.call(kind, 100, 1000)
            p.set_quality(0)
            s.call(kind, 0, 0)
            p.set_quality(10)  # grows around what the zero-room call left
            s.call(kind, 40, 5)
            p.set_quality(0)
            s.call(kind, 50, 0)
            s.call(kind, 0, 3)
            p.set_quality(10)
            s.call(kind, 0, 5)
            p.set_quality(1)
            p.set_quality(6)
            p.set_quality(0)
            s.call(kind, 300, 3000)  # long drain, then new input in the same call
            s.call(kind, 300, 3000)
            p.set_quality(10)
            p.set_quality(2)
            for _ in range(6):
                s.call(kind, rng.choice([0, 40]), rng.choice([0, 1, 5, 1100]))
            s.random_calls(4, kinds=(kind,))
        finally:
            p.destroy()


@scenario("ratio changes mid-stream with position rescaling")
def ratio_changes(lib, sc):
    rng = random.Random("ratio changes")
    for nb in (1, 2):
        p = Pair.create(lib, sc, nb, 44100, 48000, quality=7, frac=False)
        try:
            s = Streamer(p, rng, nb, floats=True)
            kinds = ("int", "float", "iint")
            for in_rate, out_rate in [(48000, 44100), (48000, 8000), (8000, 48000), (96000, 96000),
                                      (44100, 44101), (17, 1), (44100, 48000), (88200, 96000),
                                      (88200, 96000), (32000, 96001)]:
                s.random_calls(4, kinds=kinds)
                p.set_rate(in_rate, out_rate)
                if rng.random() < 0.4:
                    p.set_quality(rng.randrange(11))
            s.random_calls(6, kinds=kinds)
            p.set_rate_frac(3, 2, 0, 0)
            p.set_rate_frac(6, 4, 0, 0)  # unreduced: identity rescaling, filter rebuilt
            p.set_rate_frac(3, 2, 0, 0)  # no change
            s.random_calls(4, kinds=kinds)
        finally:
            p.destroy()


@scenario("skip_zeros, reset_mem and latencies")
def controls(lib, sc):
    rng = random.Random("controls")
    for nb, num, den, q in [(1, 147, 160, 5), (3, 1, 1, 10), (2, 6, 1, 4), (2, 160, 147, 0)]:
        p = Pair.create(lib, sc, nb, num, den, quality=q)
        try:
            s = Streamer(p, rng, nb, floats=True)
            p.skip_zeros()
            s.random_calls(6, kinds=("int", "iint", "float"))
            p.skip_zeros()
            s.random_calls(3, kinds=("int", "ifloat"))
            p.reset_mem()
            s.random_calls(5, kinds=("int", "iint", "float"))
            p.set_quality((q + 5) % 11)  # shrink or grow with a cleared history
            p.reset_mem()  # drops pending leftovers
            s.random_calls(5, kinds=("int", "iint", "float"))
            p.set_quality(q)
            s.random_calls(3)
        finally:
            p.destroy()


MIX_RATIOS = [(147, 160), (160, 147), (1, 1), (3, 1), (1, 3), (6, 1), (1, 4), (17, 1), (2, 1),
              (32767, 32768), (39999, 40000), (65536, 65537), (96000, 96001), (100003, 65536),
              (44100, 44101), (44101, 44100), (4000000001, 4000000003), (5, 3), (1, 5)]


def _random_mix(seed):
    def run(lib, sc):
        rng = random.Random(f"mix {seed}")
        nb = rng.randrange(1, 4)
        num, den = rng.choice(MIX_RATIOS)
        p = Pair.create(lib, sc, nb, num, den, quality=rng.randrange(11))
        try:
            s = Streamer(p, rng, nb)
            kinds = ("int", "float", "iint", "ifloat")
            for _ in range(80):
                r = rng.random()
                if r < 0.10:
                    p.set_quality(rng.randrange(-1, 12))
                elif r < 0.17:
                    num, den = rng.choice(MIX_RATIOS)
                    scale = rng.choice([1, 1, 2, 3])  # unreduced terms now and then
                    if num * scale < 2**32 and den * scale < 2**32:
                        num, den = num * scale, den * scale
                    p.set_rate_frac(num, den)
                elif r < 0.19:
                    p.skip_zeros()
                elif r < 0.21:
                    p.reset_mem()
                elif r < 0.24:
                    p.set_strides(rng.choice([1, 1, 2, 3, 0, -1]), rng.choice([1, 1, 2, 3]))
                else:
                    s.random_calls(1, kinds=kinds)
        finally:
            p.destroy()

    return run


for _seed in range(40):
    SCENARIOS.append((f"random mix {_seed}", _random_mix(_seed)))


@scenario("creation: validation, reduction, failures")
def creation(lib, sc):
    cases = [
        (1, 44100, 48000, None, None, 5, False),
        (1, 44100, 48000, None, None, -1, False),
        (1, 44100, 48000, None, None, 11, False),
        (0, 44100, 48000, None, None, 5, False),
        (1, 0, 48000, None, None, 5, False),
        (1, 44100, 0, None, None, 5, False),
        (2, 2, 4, 0, 0, 3, True),
        (2, 1, 2, 0, 0, 3, True),
        (1, 0, 2, 0, 0, 3, True),
        (1, 4294967295, 1, 0, 0, 0, True),  # scaled length overflows
        (1, 4294967295, 256, 0, 0, 10, True),  # scaled length rounds to 0
        (1, 4000000003, 4000000001, 0, 0, 0, True),
        (1, 2147483648, 1, 0, 0, 0, True),
        (1, 1, 4294967295, 7, 9, 2, True),
        (5, 12, 18, 12, 18, 8, True),
    ]
    for nb, num, den, ir, orate, q, frac in cases:
        p = Pair.create(lib, sc, nb, num, den, ir, orate, quality=q, frac=frac)
        if p is not None:
            p.destroy()
    sc.last_op = "init_frac with err null"
    h = lib.init_frac(1, 1, 1, 1, 1, 11, None)
    sc.same("null err creation", None, h)
    for code in range(-2, 9):
        sc.last_op = f"strerror({code})"
        sc.same("strerror", M.strerror(code), lib.strerror(code).decode())


@scenario("setting changes: errors, no-change tests, silence after failed updates")
def setting_changes(lib, sc):
    rng = random.Random("settings")
    p = Pair.create(lib, sc, 2, 44100, 48000, quality=10, frac=False)
    try:
        s = Streamer(p, rng, 2)
        s.random_calls(4, kinds=("iint",))
        p.set_rate_frac(0, 5)
        p.set_rate_frac(5, 0)
        p.set_quality(11)
        p.set_quality(-1)
        p.set_quality(10)
        p.set_rate(44100, 48000)
        p.set_rate_frac(147, 160, 44100, 48000)
        p.set_rate_frac(1 << 31, 1)  # whole part does not fit the advance
        p.set_rate_frac(4294967295, 2)
        p.set_rate_frac(4294967295, 256)  # length rounds to 0: silent
        s.random_calls(6, kinds=("iint", "int", "float", "ifloat"))
        p.set_rate_frac(4294967295, 256)  # no change: stays silent
        s.random_calls(2, kinds=("iint",))
        p.set_rate(44100, 48000)  # real filter again
        s.random_calls(6, kinds=("iint", "int", "float"))
        p.set_rate_frac(2147483647, 1)  # scaled length overflows: silent, enormous advance
        s.random_calls(4, kinds=("iint", "int"))
        p.skip_zeros()
        s.call("iint", 300, 10)  # one output, then the position saturates
        s.random_calls(4, kinds=("iint", "int", "float"))
        p.set_quality(3)
        s.random_calls(3, kinds=("iint",))
    finally:
        p.destroy()


@scenario("position rescaling overflow and recovery")
def rescale_overflow(lib, sc):
    for nb in (1, 2):
        rng = random.Random(f"overflow {nb}")
        p = Pair.create(lib, sc, nb, 131073, 65537, quality=3)
        try:
            s = Streamer(p, rng, nb)
            # one output each: position 65536 of denominator 65537
            p.process("iint", s._slice(0, 20 * nb, False), 20, 1)
            p.set_rate_frac(3, 65536)
            s.random_calls(5, kinds=("iint", "int", "float"))
            p.set_rate_frac(3, 65536)  # no change: still silent
            s.call("iint", 30, 30)
            p.set_rate_frac(6, 131072, 3, 65536)  # the same ratio unreduced: a real filter again
            s.random_calls(3, kinds=("iint", "int", "float"))
            p.set_rate_frac(131073, 65537)
            s.call("iint", 20 * nb, 1)
            p.set_rate_frac(3, 65536)
            p.set_quality(5)  # a successful update leaves the silence too
            s.random_calls(5, kinds=("iint", "int", "float"))
            p.set_rate_frac(131073, 65537)
            s.random_calls(3, kinds=("iint",))
            p.set_rate_frac(7, 65536)
            s.random_calls(3, kinds=("iint",))
            p.set_rate(48000, 44100)
            s.random_calls(5, kinds=("iint", "int"))
        finally:
            p.destroy()


@scenario("huge denominator carry, 4000000001:4000000003")
def huge_den(lib, sc):
    rng = random.Random("huge den")
    for q in (0, 3, 8):
        p = Pair.create(lib, sc, 1, 4000000001, 4000000003, quality=q)
        try:
            s = Streamer(p, rng, 1)
            s.random_calls(10, kinds=("int", "float"))
            p.set_rate_frac(4000000003, 4000000001)  # its scaled length overflows
            s.random_calls(3)
            p.set_rate_frac(3999999999, 4000000001)
            s.random_calls(6)
        finally:
            p.destroy()


@scenario("argument checks, huge output counts")
def argument_checks(lib, sc):
    rng = random.Random("args")
    p = Pair.create(lib, sc, 2, 147, 160, quality=4)
    try:
        sig = make_signal(rng, 400)
        p.process("int", sig, 100, 50, ch=2)
        p.process("float", sig.astype(np.float32), 100, 50, ch=7)
        p.process("int", sig, None, 50)
        p.process("int", sig, 100, None)
        p.process("iint", sig, None, None)
        p.process("int", sig, 100, 50, null_out=True)
        p.process("int", sig, 100, 0, null_out=True)
        p.process("ifloat", sig.astype(np.float32), 100, 10, null_out=True)
        p.process("int", sig, 100, 1 << 31, out_cap=400)
        p.process("int", sig, 100, 0xFFFFFFFF, ch=1, out_cap=400)
        p.process("float", sig.astype(np.float32), 150, 0xFFFFFFFF, out_cap=400)
        p.set_quality(0)  # leftovers waiting
        p.process("int", sig, 100, 0x80000005, out_cap=400)
        p.process("iint", sig, 100, 0xFFFFFFF0, out_cap=1000)
    finally:
        p.destroy()
    sc.last_op = "null object"
    n = c_u32(5)
    sc.same("process_int(null)", M.RESAMPLER_ERR_INVALID_ARG,
            lib.process_int(None, 0, None, ctypes.byref(n), None, ctypes.byref(c_u32(0))))
    sc.same("process_int(null) *in_len", 0, n.value)
    sc.same("skip_zeros(null)", M.RESAMPLER_ERR_INVALID_ARG, lib.skip_zeros(None))
    sc.same("reset_mem(null)", M.RESAMPLER_ERR_INVALID_ARG, lib.reset_mem(None))
    sc.same("set_quality(null)", M.RESAMPLER_ERR_INVALID_ARG, lib.set_quality(None, 3))
    sc.same("latencies(null)", (0, 0), (lib.get_input_latency(None), lib.get_output_latency(None)))
    lib.destroy(None)


# ---------------------------------------------------------------------------


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        checks = M.self_check()
    except AssertionError as e:
        print(f"FAIL model self-check: {e}")
        return 2
    print(f"model self-check: {checks} known values reproduced")
    lib = Library(argv[1])
    filters = argv[2:]
    failures = 0
    total_words = 0
    total_written = 0
    t0 = time.time()
    for name, fn in SCENARIOS:
        if filters and not any(f in name for f in filters):
            continue
        sc = Scenario(name)
        t = time.time()
        try:
            fn(lib, sc)
            status = "ok  "
            detail = ""
        except Mismatch as e:
            failures += 1
            status = "FAIL"
            detail = f"\n      {e}"
        except Exception:  # a model or driver fault is a failure too
            failures += 1
            status = "FAIL"
            detail = "\n      " + traceback.format_exc().replace("\n", "\n      ")
        total_words += sc.words
        total_written += sc.written
        print(f"{status} {name}: {sc.ops} ops, {sc.written} words written, "
              f"{sc.words} buffer words compared, {time.time() - t:.2f}s{detail}", flush=True)
    print(f"{'FAILED' if failures else 'PASSED'}: {failures} failing scenario(s); "
          f"{total_written} output words written, {total_words} buffer words compared, "
          f"{time.time() - t0:.1f}s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
