"""Converters under test, behind one face: convert(in_rate, out_rate, segments, out_len).

`segments` is a 2-D array of 16-bit words, one independent signal per row;
each row is converted by a fresh (or freshly reset) converter, flushed with
silence, and the first `out_len` output samples are returned on the 16-bit
scale as floats.  The library is driven through its C API with ctypes; the
peers (float converters) through the `quality_engines` helper, which receives
the same words scaled to +-1.0.
"""

import os
import subprocess

import numpy as np

import velmo

_libraries = {}


def _library(path):
    if path not in _libraries:
        _libraries[path] = velmo.Library(path)
    return _libraries[path]


class LibraryEngine:
    family = "velmodsp"

    def __init__(self, lib_path, quality):
        self.lib_path, self.quality = lib_path, quality
        self.name = "q%d" % quality
        self.key = ("velmo", str(quality))

    def convert(self, in_rate, out_rate, segments, out_len):
        out = np.empty((len(segments), out_len))
        with _library(self.lib_path).open(in_rate, out_rate, self.quality) as r:
            for i, seg in enumerate(segments):
                r.reset()
                out[i] = r.process(seg, out_len=out_len)[:out_len]
        return out


class HelperEngine:
    def __init__(self, exe, engine, setting, family, name):
        self.exe, self.engine, self.setting = exe, engine, setting
        self.family, self.name = family, name
        self.key = (engine, setting)

    def convert(self, in_rate, out_rate, segments, out_len):
        segments = np.asarray(segments)
        data = (segments.astype(np.float32) / np.float32(32768.0)).tobytes()
        cmd = [self.exe, "resample", self.engine, self.setting, str(in_rate), str(out_rate),
               str(segments.shape[1]), str(out_len)]
        p = subprocess.run(cmd, input=data, capture_output=True, check=True)
        out = np.frombuffer(p.stdout, dtype=np.float32).reshape(-1, out_len)
        if out.shape[0] != segments.shape[0]:
            raise RuntimeError("%s: %d of %d segments" % (cmd, out.shape[0], len(segments)))
        return out.astype(float) * 32768.0


def peers(exe):
    """The peers' settings the report compares against."""
    lsr = [("0", "sinc best"), ("1", "sinc medium"), ("2", "sinc fastest"), ("4", "linear")]
    soxr = ["QQ", "LQ", "MQ", "HQ", "VHQ"]
    zita = ["16", "32", "48", "64", "96"]
    out = [HelperEngine(exe, "lsr", s, "libsamplerate", n) for s, n in lsr]
    out += [HelperEngine(exe, "soxr", s, "soxr", s) for s in soxr]
    out += [HelperEngine(exe, "zita", s, "zita-resampler", "hlen %s" % s) for s in zita]
    return out
