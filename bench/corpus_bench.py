#!/usr/bin/python3
"""Corpus benchmark of velmo-resample's batch form.

Generates 64 stereo files of 30 s at 44.1 kHz (half FLAC, half WAV, 16-bit),
converts them to 16 kHz with `velmo-resample -o` on 1, 4, 8 and all cores,
and file by file with `sndfile-resample` (Debian samplerate-programs), and
reports files per second and audio hours converted per hour of wall time.
The section "Corpus conversion" of bench/RESULTS.md is replaced by the
figures; the rest of the file is kept.

  /usr/bin/python3 bench/corpus_bench.py --tool build/ci/cli/velmo-resample

Each row is the best of --passes runs, every run into an empty output
folder.  Runs on N cores are pinned to cores 0..N-1 with taskset; the load
average of the host is recorded beside the figures, since other work on the
machine lowers the many-core rows first.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import time

import numpy as np
import soundfile as sf

FILES = 64
SECONDS = 30
IN_RATE = 44100
OUT_RATE = 16000
AUDIO_HOURS = FILES * SECONDS / 3600.0
HERE = os.path.dirname(os.path.abspath(__file__))
SECTION = "## Corpus conversion"


def generate(folder):
    """A few tones over quiet noise, different in every file, so that FLAC
    compresses it as it would music rather than silence."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(16)
    n = np.arange(IN_RATE * SECONDS)
    for i in range(FILES):
        ext = "flac" if i % 2 == 0 else "wav"
        path = os.path.join(folder, f"take{i:02d}.{ext}")
        if os.path.exists(path):
            continue
        freqs = rng.uniform(100, 8000, (2, 3))
        data = np.stack([sum(0.2 * np.sin(2 * np.pi * f * n / IN_RATE) for f in freqs[c])
                         for c in range(2)], 1)
        data += rng.normal(0, 0.003, data.shape)
        sf.write(path, data, IN_RATE, subtype="PCM_16")
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def pinned(cores, cmd):
    return ["taskset", "-c", f"0-{cores - 1}", *cmd] if cores else cmd


def timed(run, out, passes):
    best = None
    for _ in range(passes):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    shutil.rmtree(out, ignore_errors=True)
    return best


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def measure_velmo(tool, corpus, out, quality, jobs, cores, passes):
    cmd = pinned(cores, [tool, "--quiet", "-r", str(OUT_RATE), "-q", str(quality),
                         *(["-j", str(jobs)] if jobs else []), "-o", out, corpus])
    return timed(lambda: subprocess.run(cmd, check=True), out, passes)


def measure_sndfile_resample(files, out, converter, passes):
    def run():
        for path in files:
            subprocess.run(pinned(1, ["sndfile-resample", "-to", str(OUT_RATE), "-c",
                                      str(converter), path,
                                      os.path.join(out, os.path.basename(path))]),
                           check=True, stdout=subprocess.DEVNULL)
    return timed(run, out, passes)


def row(name, setting, cores, seconds, loads):
    return (f"| {name} | {setting} | {cores} | {seconds:.2f} | {FILES / seconds:.1f} | "
            f"{AUDIO_HOURS * 3600 / seconds:.0f} | {loads} |")


def write_section(path, text):
    old = open(path).read() if os.path.exists(path) else ""
    start = old.find(SECTION)
    if start < 0:
        new = old.rstrip("\n") + "\n\n" + text
    else:
        following = re.search(r"^## ", old[start + len(SECTION):], re.M)
        end = len(old) if following is None else start + len(SECTION) + following.start()
        new = old[:start] + text + ("\n" + old[end:] if end < len(old) else "")
    with open(path, "w") as f:
        f.write(new)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", default=os.environ.get("VELMO_RESAMPLE"),
                        help="the velmo-resample binary")
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "corpus-bench"),
                        help="folder for the generated corpus and the outputs")
    parser.add_argument("--passes", type=int, default=3)
    parser.add_argument("--quality", type=int, default=8,
                        help="quality of the scaling rows (default 8, the tool's default)")
    parser.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"))
    parser.add_argument("--skip-best", action="store_true",
                        help="leave out sndfile-resample's slowest converter")
    args = parser.parse_args()
    if not args.tool:
        sys.exit("give --tool PATH or set VELMO_RESAMPLE")
    tool = os.path.abspath(args.tool)
    corpus = os.path.join(args.work, "corpus")
    out = os.path.join(args.work, "out")
    files = generate(corpus)
    cores = len(os.sched_getaffinity(0))

    rows = []

    def add(name, setting, ncores, measure):
        before = load()
        seconds = measure()
        rows.append(row(name, setting, ncores, seconds, f"{before} / {load()}"))
        print(rows[-1], flush=True)
        return seconds

    q = args.quality
    one = add("velmo-resample", f"-q {q} -j 1", 1,
              lambda: measure_velmo(tool, corpus, out, q, 1, 1, args.passes))
    four = add("velmo-resample", f"-q {q} -j 4", 4,
               lambda: measure_velmo(tool, corpus, out, q, 4, 4, args.passes))
    eight = add("velmo-resample", f"-q {q} -j 8", 8,
                lambda: measure_velmo(tool, corpus, out, q, 8, 8, args.passes))
    every = add("velmo-resample", f"-q {q} (-j default: {cores})", cores,
                lambda: measure_velmo(tool, corpus, out, q, 0, 0, args.passes))
    # Pass bands matched as closely as the levels allow (-3 dB points from
    # docs/quality.md): sinc fastest 0.80 ~ q1 0.83, sinc medium 0.91 ~ q4
    # 0.92, sinc best 0.96 ~ q9 0.96.
    pairs = [(2, "sinc fastest", 1), (1, "sinc medium (its default)", 4)]
    if not args.skip_best:
        pairs.append((0, "sinc best", 9))
    per_file = []
    for converter, label, level in pairs:
        ours = add("velmo-resample", f"-q {level} -j 1", 1,
                   lambda: measure_velmo(tool, corpus, out, level, 1, 1, args.passes))
        theirs = add("sndfile-resample", f"-c {converter}, {label}, one process per file", 1,
                     lambda: measure_sndfile_resample(files, out, converter,
                                                      1 if converter == 0 else args.passes))
        per_file.append((label, level, ours, theirs))

    stamp = datetime.date.today().isoformat()
    lines = [
        SECTION,
        "",
        f"Written by `bench/corpus_bench.py` on {stamp}. Machine: {platform.processor() or platform.machine()}, "
        f"{os.cpu_count()} cores, Linux {platform.release()}. {FILES} generated stereo files of "
        f"{SECONDS} s at 44.1 kHz, 16-bit, half FLAC and half WAV ({AUDIO_HOURS:.2f} h of audio), "
        f"converted to 16 kHz into an empty folder; best of {args.passes} runs "
        "(sndfile-resample's sinc best: one run). Runs on N cores are pinned to cores 0..N-1. "
        "The host's 1-minute load average before / after each row is shown, because the "
        "machine may be shared and the many-core rows suffer first from other work; it counts "
        "the benchmark's own processes too, so the figure before the first row is the load "
        "of the others.",
        "",
        "| converter | setting | cores | seconds | files/s | audio h per h | load before / after |",
        "|---|---|---|---|---|---|---|",
        *rows,
        "",
        "| target | measured | met |",
        "|---|---|---|",
        f"| -j 8 at least 6x -j 1 (8 free cores) | {one / eight:.2f}x (-j 4: {one / four:.2f}x, "
        f"all {cores}: {one / every:.2f}x) | {'yes' if one / eight >= 6 else '**no**'} |",
    ]
    for label, level, ours, theirs in per_file:
        lines.append(f"| -j 1 faster per file than sndfile-resample, q{level} vs {label} | "
                     f"{theirs / ours:.1f}x faster ({ours / FILES * 1000:.1f} vs "
                     f"{theirs / FILES * 1000:.1f} ms per file) | "
                     f"{'yes' if ours < theirs else '**no**'} |")
    lines += ["", "Alias rejection is not matched by any level: libsamplerate's sinc converters "
              "keep aliases near -100 dB, our levels between -60 and -80 dB (docs/quality.md).",
              ""]
    write_section(args.out, "\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
