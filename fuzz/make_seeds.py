#!/usr/bin/env python3
"""Writes the seed corpus of the API fuzzer (fuzz/corpus/).

Each seed is a call sequence in the fuzzer's input format (see the Reader in
api_fuzzer.cpp): a creation, then operations.  The seeds start the fuzzer on
the paths that short random inputs rarely reach: long streams in odd blocks,
setting changes on running multi-channel streams, the overflow and failure
states, huge counts and the invalid calls.
"""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

HUGE = [0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0xC0000000]


def u8(x):
    return bytes([x & 0xFF])


def u16(x):
    return struct.pack("<H", x & 0xFFFF)


def u32(x):
    return struct.pack("<I", x & 0xFFFFFFFF)


def value(x):
    """A 32-bit setting, in its shortest form."""
    if 1 <= x <= 256:
        return u8(0) + u8(x - 1)
    if x <= 0xFFFF:
        return u8(2) + u16(x)
    return u8(3) + u32(x)


def count(x):
    if x == 0:
        return u8(3)
    if x == 1:
        return u8(6)
    if x <= 255:
        return u8(0) + u8(x)
    if x in HUGE:
        return u8(4) + u8(HUGE.index(x))
    if x < 4096:
        return u8(2) + u16(x)
    if x <= 0xFFFF:
        return u8(7) + u16(x)
    assert 0x80000000 <= x <= 0x8000FFFF
    return u8(5) + u16(x - 0x80000000)


def quality(q):
    assert 0 <= q <= 10
    return u8(q)


def create(channels, num, den, q, source=0, seed=1, rates=None):
    data = u8(1 if rates else 0) + u8(channels) + value(num) + value(den)
    if rates:
        data += value(rates[0]) + value(rates[1])
    return data + quality(q) + u8(source) + u32(seed)


def proc_int(ch, inl, outl, null=False):
    return u8(0) + u8(ch) + u8(0 if null else 1) + count(inl) + count(outl)


def proc_float(ch, inl, outl, null=False):
    return u8(3) + u8(ch) + u8(0 if null else 1) + count(inl) + count(outl)


def inter_int(inl, outl, null=False):
    return u8(5) + u8(0 if null else 1) + count(inl) + count(outl)


def inter_float(inl, outl, null=False):
    return u8(7) + u8(0 if null else 1) + count(inl) + count(outl)


def set_rate(num, den):
    return u8(8) + value(num) + value(den)


def set_rate_frac(num, den, in_rate, out_rate):
    return u8(8 | 0x10) + value(num) + value(den) + value(in_rate) + value(out_rate)


def set_quality(q):
    return u8(9) + quality(q)


def in_stride(s):
    return u8(10) + u8(s)


def out_stride(s):
    return u8(11) + u8(s)


SKIP_ZEROS = u8(12)
RESET = u8(13)
GETTERS = u8(14)


def invalid(sel, code=0):
    return u8(15) + u8(sel) + (u32(code) if sel % 12 == 11 else b"")


def seeds():
    yield "stream_44100_48000", create(1, 44100, 48000, 5) + b"".join(
        proc_int(0, n, m) for n, m in [(160, 200), (37, 1000), (500, 50), (1, 1), (0, 5), (300, 0),
                                       (1000, 2000)]) + GETTERS

    yield "interleaved_down", create(2, 48000, 44100, 8, source=3) + b"".join(
        inter_int(n, m) for n, m in [(441, 480), (17, 1000), (1000, 90)]) + b"".join(
        inter_float(n, m) for n, m in [(333, 4000), (2000, 2000)]) + GETTERS

    # Quality up on a running two-channel stream: the sample buffer regrows
    # and both histories move; then down-sampling and back down in quality.
    yield "changes_running_stereo", (
        create(2, 147, 160, 3, source=8, rates=(44100, 48000)) + inter_int(700, 800) +
        set_quality(9) + inter_int(700, 800) + set_rate(160, 147) + inter_float(600, 800) +
        set_quality(0) + proc_int(0, 300, 50) + proc_int(1, 20, 400) + set_quality(10) +
        proc_float(0, 900, 900) + proc_float(1, 900, 900) + GETTERS)

    yield "strides_skip_zeros", (
        create(1, 6, 1, 4, source=1) + SKIP_ZEROS + in_stride(2) + out_stride(3) +
        proc_int(0, 700, 200) + in_stride(0) + proc_float(0, 50, 5) + out_stride(4) +
        in_stride(1) + proc_float(0, 1200, 300) + GETTERS)

    yield "wide_phase_split", create(1, 4000000001, 4000000003, 10, source=3) + b"".join(
        proc_float(0, n, m) for n, m in [(700, 700), (1, 3), (2000, 2100)])

    # A position that does not rescale: RESAMPLER_ERR_OVERFLOW, silence, then
    # a quality change brings real output back.
    yield "overflow_then_recover", (
        create(2, 65536, 65537, 3) + proc_int(1, 1, 1) + set_rate_frac(1, 65536, 0, 0) +
        proc_int(0, 100, 100) + proc_int(1, 100, 100) + inter_int(50, 4000) + set_quality(4) +
        inter_int(300, 300) + GETTERS)

    # A live ratio with an advance of 2^31 - 1: its filter cannot be built.
    yield "silent_huge_advance", (
        create(1, 3, 2, 2) + proc_int(0, 300, 300) + set_rate(0x7FFFFFFF, 1) +
        proc_int(0, 0xFFFFFFFF, 3, null=True) + proc_float(0, 400, 10) + set_rate(0x80000000, 1) +
        set_quality(6) + set_rate(2, 3) + proc_int(0, 300, 500) + GETTERS)

    # A scaled length that rounds to 0 in 32 bits.
    yield "length_wraps", (
        create(1, 1, 1, 0) + proc_int(0, 100, 100) + set_rate(0xFFFFFFFF, 8) +
        proc_int(0, 200, 200) + set_rate(0xFFFFFFFF, 0xFFFFFFFF) + proc_int(0, 200, 200))

    yield "huge_counts", (
        create(2, 3, 7, 2, source=7) + proc_int(0, 0xFFFFFFFF, 40, null=True) +
        proc_int(1, 25, 0x80000000) + proc_float(0, 25, 0xFFFFFFFF) +
        inter_int(0x80000001, 100, null=True) + inter_float(30, 0xFFFFFFFE) + in_stride(0) +
        out_stride(0) + proc_int(0, 0xC0000000, 60) + proc_int(1, 10, 0xFFFFFFFF))

    yield "invalid_calls", create(3, 8000, 16000, 1) + proc_int(2, 100, 300) + b"".join(
        invalid(sel) for sel in list(range(11)) + [0x81, 0x94]) + invalid(11, 0xFFFFFFFF) + GETTERS

    yield "reset_mid_stream", (
        create(1, 22050, 44100, 7, source=4) + proc_float(0, 1000, 500) + RESET +
        proc_float(0, 500, 2000) + set_quality(2) + RESET + SKIP_ZEROS + proc_int(0, 800, 3000))

    yield "eight_channels", create(8, 96000, 8000, 6, source=9) + b"".join(
        inter_float(n, m) for n, m in [(1200, 100), (5, 5), (2400, 300)]) + proc_int(7, 100, 100)

    yield "leftover_drain", (
        create(1, 1, 1, 10, source=0) + proc_int(0, 600, 600) + set_quality(0) +
        proc_int(0, 0, 10) + proc_float(0, 0, 50) + proc_float(0, 10, 30) + proc_int(0, 40, 200) +
        set_quality(10) + proc_int(0, 10, 0) + proc_float(0, 2000, 2000))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
