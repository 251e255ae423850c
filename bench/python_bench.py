#!/usr/bin/python3
"""Speed of the Python package velmodsp beside the Python resamplers, in one
process: scipy.signal.resample_poly, resampy (kaiser_fast) and
torchaudio.functional.resample (one thread) on 10 s of 48 kHz float32; the
voice-agent stream (8 -> 16 kHz mono int16 in 20 ms chunks); the binding's
cost over the C library; a batch (16, 1, 160000) with axis=-1 against
torchaudio on the same tensor; channels first against time first; a batch
(16, 441000) on 1 and 4 threads against torchaudio's cached transforms; and
threads: one-shot calls, and eight independent streams of 20 ms and of 1 s
chunks on 1, 2, 4 and 8 threads.

Run it pinned to idle cores of its own (the thread figures go up to as many
as it is given, eight at most; pick them with `mpstat -P ALL 1 3`):

    PYTHONPATH=build/ci/python taskset -c 9-12 /usr/bin/python3 bench/python_bench.py

With --gil it measures instead where releasing the GIL starts to pay: the
same streams with chunks from 5 ms to 640 ms, the GIL always held and
always released, on 4 and 8 threads.

Each figure is the best of --passes passes over the whole list (each the
best of a few calls), so a passing load elsewhere on the host spoils none.
The report goes to stdout and, with --write, into bench/RESULTS.md between
its markers.
"""

import argparse
import datetime
import functools
import os
import platform
import re
import threading
import time
from pathlib import Path

import numpy as np

import velmodsp
from velmodsp import _velmodsp

RATE = 48000
SECONDS = 10
CHUNK = 160  # 20 ms at 8 kHz
MARK_BEGIN = "<!-- python_bench: begin -->"
MARK_END = "<!-- python_bench: end -->"

TORCH_PRESETS = {
    "torchaudio kaiser best (width 64)": dict(resampling_method="kaiser_window",
                                             lowpass_filter_width=64,
                                             rolloff=0.9475937167399596,
                                             beta=14.769656459379492),
    "torchaudio kaiser fast (width 16)": dict(resampling_method="kaiser_window",
                                             lowpass_filter_width=16, rolloff=0.85,
                                             beta=8.555504641634386),
}


def best_time(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def signal(channels):
    rng = np.random.default_rng(1)
    n = np.arange(RATE * SECONDS)
    tone = 0.4 * np.sin(2 * np.pi * 997 * n / RATE)
    x = np.stack([tone + 0.05 * rng.standard_normal(len(n)) for _ in range(channels)], axis=1)
    return x.astype(np.float32)


def peers(out_rate):
    """name -> function of a (frames, channels) float32 array."""
    from math import gcd

    import resampy
    import scipy.signal
    import torch
    import torchaudio.functional as taf
    torch.set_num_threads(1)
    g = gcd(RATE, out_rate)
    up, down = out_rate // g, RATE // g
    fns = {
        "velmodsp q%d (default)" % velmodsp.DEFAULT_QUALITY:
            lambda x: velmodsp.resample(x, RATE, out_rate, threads=1),
        "scipy resample_poly": lambda x: scipy.signal.resample_poly(x, up, down, axis=0),
        "resampy kaiser_fast": lambda x: resampy.resample(x, RATE, out_rate, axis=0,
                                                          filter="kaiser_fast"),
    }
    for name, kw in TORCH_PRESETS.items():
        fns[name] = (lambda kw: lambda x: taf.resample(torch.from_numpy(x.T.copy()), RATE,
                                                        out_rate, **kw))(kw)
    fns["velmodsp q0"] = lambda x: velmodsp.resample(x, RATE, out_rate, quality=0, threads=1)
    fns["torchaudio default (hann, width 6)"] = \
        lambda x: taf.resample(torch.from_numpy(x.T.copy()), RATE, out_rate)
    return fns


def one_shot_table(passes, repeats):
    rows = {}
    for channels in (1, 2):
        x = signal(channels)
        for out_rate in (44100, 16000):
            fns = peers(out_rate)
            for p in range(passes):
                for name, fn in fns.items():
                    t = best_time(lambda: fn(x), repeats)
                    key = (channels, out_rate, name)
                    rows[key] = min(rows.get(key, t), t)
    return rows


def binding_overhead(passes, repeats):
    """(case, binding seconds, library seconds) for the same conversions."""
    out = []
    for channels, out_rate in ((1, 16000), (2, 44100)):
        x = signal(channels)
        words = np.round(x * 32767).astype(np.int16)
        scaled = words.astype(np.float32)  # the C float entry's 16-bit scale
        from math import gcd
        g = gcd(RATE, out_rate)
        ratio = (RATE // g, out_rate // g)
        q = velmodsp.DEFAULT_QUALITY
        cases = [
            ("int16", lambda: velmodsp.resample(words, RATE, out_rate, threads=1),
             lambda: _velmodsp._time_library(words, ratio, q)),
            ("float32", lambda: velmodsp.resample(x, RATE, out_rate, threads=1),
             lambda: _velmodsp._time_library(scaled, ratio, q)),
        ]
        for name, py_fn, c_fn in cases:
            # Alternating calls, so that both sides see the same load.
            tp = tc = float("inf")
            for _ in range(passes * repeats * 3):
                tp = min(tp, best_time(py_fn, 1))
                tc = min(tc, c_fn())
            out.append((f"48000->{out_rate} {'mono' if channels == 1 else 'stereo'} {name}",
                        tp, tc))
    return out


def streaming(passes, quality):
    """Seconds per 20 ms call: process(array), process_bytes(bytes) and the
    library's own chunk loop."""
    rng = np.random.default_rng(2)
    x = np.round(rng.standard_normal(8000 * SECONDS) * 3000).astype(np.int16)
    arrays = [x[i:i + CHUNK] for i in range(0, len(x), CHUNK)]
    frames = [a.tobytes() for a in arrays]
    calls = len(arrays)
    best = {"array": float("inf"), "bytes": float("inf"), "library": float("inf")}
    for _ in range(passes):
        for _ in range(3):
            s = velmodsp.Resampler(8000, 16000, quality=quality, dtype=np.int16)
            t0 = time.perf_counter()
            for a in arrays:
                s.process(a)
            best["array"] = min(best["array"], (time.perf_counter() - t0) / calls)
            s = velmodsp.Resampler(8000, 16000, quality=quality, dtype=np.int16)
            t0 = time.perf_counter()
            for f in frames:
                s.process_bytes(f)
            best["bytes"] = min(best["bytes"], (time.perf_counter() - t0) / calls)
            lib = _velmodsp._time_library(x.reshape(-1, 1), (1, 2), quality, CHUNK)
            best["library"] = min(best["library"], lib / calls)
    return best


def wall_time(targets):
    """Seconds from when every target thread is ready to when the last ends:
    each target's first act is `barrier.wait()` on the barrier passed."""
    barrier = threading.Barrier(len(targets) + 1)
    ts = [threading.Thread(target=t, args=(barrier,)) for t in targets]
    for t in ts:
        t.start()
    barrier.wait()
    t0 = time.perf_counter()
    for t in ts:
        t.join()
    return time.perf_counter() - t0


def threads(passes, counts=(1, 4)):
    """Audio seconds converted per wall second with N threads, each running
    its own one-shot conversions of 10 s stereo 48 -> 16 kHz; and the CPU
    time of one conversion, which stays the same when the threads truly run
    side by side (on a loaded host the wall time shows the competition)."""
    x = signal(2)
    per_thread = 24 * (10 // SECONDS)
    result = {}
    for n in counts:
        best, best_cpu = 0.0, float("inf")
        for _ in range(passes):
            cpu = [0.0] * n

            def work(i, barrier):
                barrier.wait()
                t = time.thread_time()
                for _ in range(per_thread):
                    velmodsp.resample(x, RATE, 16000, threads=1)
                cpu[i] = time.thread_time() - t

            wall = wall_time([functools.partial(work, i) for i in range(n)])
            best = max(best, n * per_thread * SECONDS / wall)
            best_cpu = min(best_cpu, sum(cpu) / (n * per_thread))
        result[n] = (best, best_cpu)
    return result


# The eight streams of the thread cases: (name, make a stream, a chunk of
# `seconds`, the call).
STREAMS = 8
STREAM_CASES = [
    ("int16 bytes 8 -> 16 kHz mono", lambda: velmodsp.Resampler(8000, 16000, dtype=np.int16),
     lambda seconds: bytes(2 * int(8000 * seconds)), "process_bytes"),
    ("float32 48 -> 16 kHz stereo", lambda: velmodsp.Resampler(48000, 16000, 2),
     lambda seconds: np.zeros((int(48000 * seconds), 2), np.float32), "process"),
]


def streams_rate(threads, make, chunk, call, seconds_each=0.3, passes=3):
    """Calls per second of STREAMS streams shared out among `threads`
    threads, each thread calling its streams in turn: best of `passes`."""
    probe = make()
    t0 = time.perf_counter()
    for _ in range(20):
        getattr(probe, call)(chunk)
    per_call = (time.perf_counter() - t0) / 20
    rounds = max(4, int(seconds_each / per_call / STREAMS))
    best = 0.0
    for _ in range(passes):
        streams = [make() for _ in range(STREAMS)]

        def work(mine, barrier):
            calls = [getattr(s, call) for s in mine]
            barrier.wait()
            for _ in range(rounds):
                for c in calls:
                    c(chunk)

        wall = wall_time([functools.partial(work, streams[i::threads])
                          for i in range(threads)])
        best = max(best, STREAMS * rounds / wall)
    return best


def stream_threads(seconds, counts, passes):
    """{case: {threads: calls per second}} for chunks of `seconds`, the
    thread counts measured in turn in every pass, so that a change of the
    host's load or clock falls on all of them alike."""
    table = {}
    for name, make, chunk_of, call in STREAM_CASES:
        chunk = chunk_of(seconds)
        rates = dict.fromkeys(counts, 0.0)
        for _ in range(passes):
            for n in counts:
                rates[n] = max(rates[n], streams_rate(n, make, chunk, call, passes=1))
        table[name] = rates
    return table


def library_threads(seconds, counts, passes, per_thread=0.3):
    """{case: {threads: chunks per second}} of the C library alone, each
    thread converting chunks of `seconds` through the library's
    interleaved entry with the GIL released throughout (_time_library): the
    ceiling of what threads can give on this host."""
    table = {}
    for name, rate, channels, kind in (("int16 bytes 8 -> 16 kHz mono", 8000, 1, np.int16),
                                       ("float32 48 -> 16 kHz stereo", 48000, 2, np.float32)):
        frames = int(rate * seconds)
        ratio = (3, 1) if rate == 48000 else (1, 2)
        chunks = max(1, int(per_thread / (_velmodsp._time_library(
            np.zeros((frames, channels), kind), ratio, velmodsp.DEFAULT_QUALITY, frames) + 1e-6)))
        x = np.zeros((frames * chunks, channels), kind)
        rates = dict.fromkeys(counts, 0.0)
        for _ in range(passes):
            for n in counts:
                def work(barrier):
                    barrier.wait()
                    _velmodsp._time_library(x, ratio, velmodsp.DEFAULT_QUALITY, frames)

                rates[n] = max(rates[n], n * chunks / wall_time([work] * n))
        table[name] = rates
    return table


def batch_case(passes, repeats):
    """(velmodsp, torchaudio) seconds for a (16, 1, 160000) float32 batch,
    48 -> 16 kHz along the last axis, one thread each, on the same tensor."""
    import torch
    import torchaudio.functional as taf
    torch.set_num_threads(1)
    rng = np.random.default_rng(3)
    t = torch.from_numpy((0.3 * rng.standard_normal((16, 1, 160000))).astype(np.float32))
    kw = TORCH_PRESETS["torchaudio kaiser fast (width 16)"]
    ours = lambda: velmodsp.resample(t, 48000, 16000, axis=-1, threads=1)
    theirs = lambda: taf.resample(t, 48000, 16000, **kw)
    # torchaudio rounds the length up (53334 frames), velmodsp to the nearest.
    assert ours().shape[:2] == theirs().shape[:2]
    tv = tt = float("inf")
    for _ in range(passes):  # alternating, so that both see the same load
        tv = min(tv, best_time(ours, repeats))
        tt = min(tt, best_time(theirs, repeats))
    return tv, tt


LAYOUT_CHANNELS = (2, 6, 16)
LAYOUT_RATES = ((44100, 16000), (48000, 44100))


def layout_case(passes, repeats):
    """{(in_rate, out_rate, channels): (time-first s, channels-first s)} for
    5 s of float32, one thread, the same samples in both layouts; the two
    alternate, so that both see the same load."""
    rng = np.random.default_rng(4)
    rows = {}
    for in_rate, out_rate in LAYOUT_RATES:
        for channels in LAYOUT_CHANNELS:
            tc = (0.3 * rng.standard_normal((5 * in_rate, channels))).astype(np.float32)
            tc = np.clip(tc, -1, 1)
            ct = np.ascontiguousarray(tc.T)
            first = lambda: velmodsp.resample(tc, in_rate, out_rate, threads=1)  # noqa: E731
            last = lambda: velmodsp.resample(ct, in_rate, out_rate, axis=-1,  # noqa: E731
                                             threads=1)
            a = b = float("inf")
            for _ in range(passes):
                a = min(a, best_time(first, repeats))
                b = min(b, best_time(last, repeats))
            rows[(in_rate, out_rate, channels)] = (a, b)
    return rows


# torchaudio's cached transforms (transforms.Resample builds its kernel once):
# the default (Hann window, width 6) and the kaiser_best parameters.
CACHED = {
    "torchaudio Resample default": {},
    "torchaudio Resample kaiser_best": dict(resampling_method="kaiser_window",
                                            lowpass_filter_width=64,
                                            rolloff=0.9475937167399596,
                                            beta=14.769656459379492),
}


def batch_threads_case(passes, repeats, counts=(1, 4)):
    """{(name, threads): seconds} for a (16, 441000) float32 batch, 44.1 ->
    16 kHz along the last axis: velmodsp q0 and q4 with threads=N, and
    torchaudio's cached transforms with torch.set_num_threads(N)."""
    import torch
    import torchaudio
    rng = np.random.default_rng(5)
    t = torch.from_numpy(np.clip(0.3 * rng.standard_normal((16, 441000)), -1, 1)
                         .astype(np.float32))
    transforms = {name: torchaudio.transforms.Resample(44100, 16000, **kw)
                  for name, kw in CACHED.items()}
    before = torch.get_num_threads()
    rows = {}
    try:
        for _ in range(passes):
            for n in counts:
                torch.set_num_threads(n)
                fns = {f"velmodsp q{q}": (lambda q: lambda: velmodsp.resample(
                    t, 44100, 16000, axis=-1, quality=q, threads=n))(q) for q in (0, 4)}
                fns.update({name: (lambda tr: lambda: tr(t))(tr)
                            for name, tr in transforms.items()})
                for name, fn in fns.items():
                    took = best_time(fn, repeats)
                    rows[(name, n)] = min(rows.get((name, n), took), took)
    finally:
        torch.set_num_threads(before)
    return rows


def release_ns():
    before = _velmodsp._set_release_ns(0.0)
    _velmodsp._set_release_ns(before)
    return before


def gil_crossover(passes):
    """Rows (case, ms, estimated work in ns, {threads: (held, released)}):
    calls per second with the GIL always held and always released."""
    rows = []
    chosen = release_ns()
    try:
        for name, make, chunk_of, call in STREAM_CASES:
            for ms in (5, 10, 20, 40, 80, 160, 320, 640):
                chunk = chunk_of(ms / 1000)
                frames = len(chunk) // 2 if isinstance(chunk, bytes) else len(chunk)
                work = make()._estimate_ns(frames)
                rates = {}
                for n in (4, 8):
                    pair = []
                    for ns in (float("inf"), 0.0):
                        _velmodsp._set_release_ns(ns)
                        pair.append(streams_rate(n, make, chunk, call, passes=passes))
                    rates[n] = tuple(pair)
                rows.append((name, ms, work, rates))
    finally:
        _velmodsp._set_release_ns(chosen)
    return rows


def gil_report(args):
    lines = [header(args), ""]
    put = lines.append
    rows = gil_crossover(args.passes)
    put("### Where releasing the GIL pays: eight streams, calls per second, GIL held / "
        "released")
    put("")
    put("| case | chunk | estimated work µs | 4 threads held / released | "
        "8 threads held / released |")
    put("|---|---|---|---|---|")
    for name, ms, work, rates in rows:
        cells = [f"{h:.0f} / {r:.0f} ({r / h:.2f}x)" for h, r in (rates[4], rates[8])]
        put(f"| {name} | {ms} ms | {work / 1e3:.1f} | " + " | ".join(cells) + " |")
    put("")
    put(f"The module releases the GIL from {release_ns() / 1e3:.0f} µs of estimated work.")
    put("")
    put(load_line())
    return "\n".join(lines)


def load_line():
    one, five, fifteen = os.getloadavg()
    return f"Load average at the end: {one:.2f}, {five:.2f}, {fifteen:.2f}."


def header(args):
    cpus = sorted(os.sched_getaffinity(0))
    one, five, fifteen = os.getloadavg()
    return (f"Written by `bench/python_bench.py` on {datetime.date.today()}. Machine: "
            f"{platform.processor() or platform.machine()}, Linux {platform.release()}, "
            f"Python {platform.python_version()}, numpy {np.__version__}; velmodsp "
            f"{velmodsp.__version__}. Pinned to CPUs {cpus}; best of {args.passes} passes. "
            f"The host ({os.cpu_count()} CPUs) was shared with other developers' builds "
            f"and tests: load average {one:.2f}, {five:.2f}, {fifteen:.2f} at the start.")


def report(args):
    lines = []
    put = lines.append
    cpus = sorted(os.sched_getaffinity(0))
    put(header(args))
    put("")

    rows = one_shot_table(args.passes, args.repeats)
    put("### One-shot, 10 s of 48 kHz float32 (ms per call, speed-up of velmodsp)")
    put("")
    put("| converter | mono -> 44.1k | mono -> 16k | stereo -> 44.1k | stereo -> 16k |")
    put("|---|---|---|---|---|")
    names = list(dict.fromkeys(k[2] for k in rows))
    default = "velmodsp q%d (default)" % velmodsp.DEFAULT_QUALITY
    for name in names:
        cells = []
        for channels in (1, 2):
            for out_rate in (44100, 16000):
                t = rows[(channels, out_rate, name)]
                ref = default if not name.startswith("torchaudio default") else "velmodsp q0"
                if name.startswith("velmodsp"):
                    cells.append(f"{t * 1e3:.2f}")
                else:
                    cells.append(f"{t * 1e3:.2f} ({t / rows[(channels, out_rate, ref)]:.1f}x)")
        put(f"| {name} | " + " | ".join(cells) + " |")
    put("")
    put(f"(x: the peer's time over velmodsp's: q{velmodsp.DEFAULT_QUALITY} against "
        "the Kaiser peers, q0 against torchaudio's default.)")
    put("")

    overhead = binding_overhead(args.passes, args.repeats)
    put("### The binding over the C library (same conversion, ms per call)")
    put("")
    put("| conversion (default quality) | velmodsp.resample | library | binding's share |")
    put("|---|---|---|---|")
    for case, tp, tc in overhead:
        put(f"| {case} | {tp * 1e3:.3f} | {tc * 1e3:.3f} | {(tp / tc - 1) * 100:+.1f}% |")
    put("")

    put("### Streaming 8 -> 16 kHz mono int16, 20 ms chunks (160 frames in, 320 out)")
    put("")
    put("| quality | process(array) µs/call | process_bytes(bytes) µs/call | library µs/call "
        "| overhead µs (array, bytes) | streams per core (array) |")
    put("|---|---|---|---|---|---|")
    stream_rows = {}
    for q in sorted({3, velmodsp.DEFAULT_QUALITY}):
        s = streaming(args.passes, q)
        stream_rows[q] = s
        put(f"| {q} | {s['array'] * 1e6:.2f} | {s['bytes'] * 1e6:.2f} | "
            f"{s['library'] * 1e6:.2f} | {(s['array'] - s['library']) * 1e6:.2f}, "
            f"{(s['bytes'] - s['library']) * 1e6:.2f} | {0.020 / s['array']:.0f} |")
    put("")

    if len(cpus) >= 4:
        th = threads(3 * args.passes)
        put("### Threads: one-shot 10 s stereo 48 -> 16 kHz, audio seconds per second")
        put("")
        put("| threads | audio s / s | vs 1 thread | CPU ms per conversion |")
        put("|---|---|---|---|")
        for n, (v, c) in th.items():
            put(f"| {n} | {v:.0f} | {v / th[1][0]:.2f}x | {c * 1e3:.2f} |")
        put("")
    else:
        th = None
        put("(Thread scaling not measured: fewer than four CPUs in the affinity set.)")
        put("")

    counts = [n for n in (1, 2, 4, 8) if n <= len(cpus)]
    small = stream_threads(0.020, counts, args.passes)
    large = stream_threads(1.0, counts, args.passes)
    ceiling = library_threads(1.0, counts, args.passes)
    for title, table in (("eight independent streams of 20 ms chunks", small),
                         ("eight independent streams of 1 s chunks", large),
                         ("1 s chunks through the C library alone, no Python", ceiling)):
        put(f"### Threads: {title}, calls per second")
        put("")
        put("| case | " + " | ".join(f"{n} thread{'s' if n > 1 else ''}" for n in counts) + " |")
        put("|---|" + "---|" * len(counts))
        for name, rates in table.items():
            put(f"| {name} | " + " | ".join(
                f"{rates[n]:.0f} ({rates[n] / rates[1]:.2f}x)" for n in counts) + " |")
        put("")
    put(f"(Calls release the GIL from {release_ns() / 1e3:.0f} µs of estimated work: "
        "a 20 ms chunk runs with it held, a 1 s chunk releases it.)")
    put("")

    tv, tt = batch_case(args.passes, args.repeats)
    put("### Batch: (16, 1, 160000) float32, 48 -> 16 kHz, axis=-1, one thread each")
    put("")
    put("| converter | ms per call |")
    put("|---|---|")
    put(f"| velmodsp q{velmodsp.DEFAULT_QUALITY} | {tv * 1e3:.2f} |")
    put(f"| torchaudio kaiser fast (width 16), same tensor | {tt * 1e3:.2f} ({tt / tv:.1f}x) |")
    put("")

    layouts = layout_case(args.passes, args.repeats)
    put("### Channels first against time first: 5 s of float32, one thread (ms per call)")
    put("")
    put("| conversion | channels | (T, C) | (C, T), axis=-1 | (C, T) / (T, C) |")
    put("|---|---|---|---|---|")
    for (in_rate, out_rate, channels), (tc, ct) in layouts.items():
        put(f"| {in_rate} -> {out_rate} | {channels} | {tc * 1e3:.2f} | {ct * 1e3:.2f} | "
            f"{ct / tc:.3f} |")
    put("")

    counts = [n for n in (1, 4) if n <= len(cpus)]
    batch = batch_threads_case(args.passes, args.repeats, counts)
    put("### Batch (16, 441000) float32, 44.1 -> 16 kHz, axis=-1: threads (ms per call)")
    put("")
    put("| converter | " + " | ".join(f"{n} thread{'s' if n > 1 else ''}" for n in counts) + " |")
    put("|---|" + "---|" * len(counts))
    for name in dict.fromkeys(k[0] for k in batch):
        put(f"| {name} | " + " | ".join(f"{batch[(name, n)] * 1e3:.2f}" for n in counts) + " |")
    put("")
    put("(velmodsp with threads=N; torchaudio's cached transforms.Resample with "
        "torch.set_num_threads(N). q0 is set beside torchaudio's default and q4 beside its "
        "kaiser_best, as in the one-shot table.)")
    put("")

    put("### Targets")
    put("")
    put("| target | measured | met |")
    put("|---|---|---|")
    worst = min((rates[n] / rates[1], n, name) for name, rates in small.items()
                for n in counts)
    put(f"| 20 ms calls: N threads deliver at least 0.9x one thread's calls per second, "
        f"N up to {counts[-1]} | lowest {worst[0]:.2f}x ({worst[2]}, {worst[1]} threads) | "
        f"{'yes' if worst[0] >= 0.9 else '**no**'} |")
    if 4 in counts:
        low = min((rates[4] / rates[1], name) for name, rates in large.items())
        put(f"| 1 s calls: 4 threads at least 3.5x one thread | lowest {low[0]:.2f}x "
            f"({low[1]}); the C library alone, same chunks: "
            + ", ".join(f"{r[4] / r[1]:.2f}x" for r in ceiling.values())
            + f" | {'yes' if low[0] >= 3.5 else '**no**'} |")
    put(f"| batch at least as fast as torchaudio's kaiser fast preset | {tt / tv:.2f}x "
        f"| {'yes' if tt >= tv else '**no**'} |")
    worst = max((ct / tc, ch, f"{a} -> {b}") for (a, b, ch), (tc, ct) in layouts.items())
    put(f"| (C, T) within 10% of (T, C) at 2, 6 and 16 channels | at most {worst[0]:.3f} "
        f"({worst[1]} channels, {worst[2]}) | {'yes' if worst[0] <= 1.10 else '**no**'} |")
    if 4 in counts:
        for ours, theirs, want in (("velmodsp q0", "torchaudio Resample default", 1.5),
                                   ("velmodsp q4", "torchaudio Resample kaiser_best", 3.0)):
            k = batch[(theirs, 4)] / batch[(ours, 4)]
            put(f"| batch on 4 threads: {ours} at least {want}x as fast as {theirs} on 4 "
                f"threads | {k:.2f}x | {'yes' if k >= want else '**no**'} |")

    def lowest_ratio(against, peers):
        worst = None
        for (channels, out_rate, name), t in rows.items():
            if name in peers:
                r = t / rows[(channels, out_rate, against)]
                case = f"{name}, {'mono' if channels == 1 else 'stereo'} -> {out_rate}"
                worst = min(worst, (r, case)) if worst else (r, case)
        return worst

    kaiser = {"scipy resample_poly", "resampy kaiser_fast", *TORCH_PRESETS}
    r, case = lowest_ratio(default, kaiser)
    put(f"| one-shot q{velmodsp.DEFAULT_QUALITY} faster than scipy, resampy kaiser_fast and "
        f"torchaudio's Kaiser presets | slowest peer {r:.2f}x velmodsp's time ({case}) | "
        f"{'yes' if r > 1 else '**no**'} |")
    r, case = lowest_ratio("velmodsp q0", {"torchaudio default (hann, width 6)"})
    put(f"| q0 faster than torchaudio's default | {r:.2f}x ({case}) | "
        f"{'yes' if r > 1 else '**no**'} |")
    share, case = max(((tp / tc - 1) * 100, c) for c, tp, tc in overhead)
    put(f"| the binding adds at most 10% to the library's time | at most {share:+.1f}% ({case}) "
        f"| {'yes' if share <= 10 else '**no**'} |")
    extra = max(max(s_["array"], s_["bytes"]) - s_["library"] for s_ in stream_rows.values())
    put(f"| a 20 ms streaming call costs at most 3 µs beyond the library's work | at most "
        f"{extra * 1e6:.2f} µs | {'yes' if extra <= 3e-6 else '**no**'} |")
    if th:
        k = th[4][0] / th[1][0]
        put(f"| 4 threads convert at least 3x as much as 1 | {k:.2f}x | "
            f"{'yes' if k >= 3 else '**no**'} |")
    put("")
    put(load_line())
    return "\n".join(lines), rows, overhead, stream_rows, th


def write_results(text, begin=MARK_BEGIN, end=MARK_END, title="Python package"):
    path = Path(__file__).resolve().parent / "RESULTS.md"
    body = path.read_text() if path.exists() else "# Benchmark results\n"
    section = f"{begin}\n## {title}\n\n{text}\n{end}\n"
    if begin in body:
        body = re.sub(re.escape(begin) + ".*?" + re.escape(end) + "\n?", lambda m: section,
                      body, flags=re.S)
    else:
        body = body.rstrip("\n") + "\n\n" + section
    path.write_text(body)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--passes", type=int, default=3)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--write", action="store_true", help="update bench/RESULTS.md")
    ap.add_argument("--gil", action="store_true",
                    help="measure where releasing the GIL pays, instead of the report")
    args = ap.parse_args()
    if args.gil:
        text = gil_report(args)
        print(text)
        if args.write:
            write_results(text, "<!-- python_gil: begin -->", "<!-- python_gil: end -->",
                          "Python package: where releasing the GIL pays")
        return
    text = report(args)[0]
    print(text)
    if args.write:
        write_results(text)


if __name__ == "__main__":
    main()
