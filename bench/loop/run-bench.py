#!/usr/bin/python3
"""velmo-loop beside alsaloop (alsa-utils, drift corrected through
libsamplerate) on the same simulated devices (tests/loop/sim_pcm.c): a 997 Hz
tone at -6 dBFS from a capture clock drifting against the playback clock,
48 kHz stereo both sides, periods of 256 frames, 21.3 ms of latency.

For each program and setting:
  * CPU time: the process's own user + system time (os.wait4), best of
    PASSES runs, per second of audio: the difference between runs of SECONDS
    and of a fifth of it, so that what a program does once (velmo-loop's
    filters built before it starts) is left out.  The devices' time is
    virtual, so a run takes as long as its work; the simulated devices' own
    work is in the figure for both programs alike.
  * Instructions (with --callgrind): user-space instructions per second of
    audio under valgrind's callgrind (the difference between 40 and 10
    simulated seconds), by shared object, which no load on the
    machine changes: the converter's library (with the math library's sin of
    its filter rebuilds), alsa-lib, the simulated devices, the rest (the
    program, the C and C++ libraries).
  * The tone's residual: the sine-predictor residual y[n+1] + y[n-1] -
    c y[n] of what the playback device played, c fitted in every second (so
    that neither program's drift correction counts against it), from the
    30th second on: the median of the seconds' worst and the worst of all.

The host's load (uptime) is noted before and after.  With --write the
section goes into bench/RESULTS.md between its markers.

Usage: bench/loop/run-bench.py [--build DIR] [--seconds S] [--passes N]
       [--cpu CORE] [--callgrind] [--write]
Needs the build's velmo-loop and simulated devices, alsaloop (alsa-utils),
python3-numpy, and valgrind for --callgrind.
"""

import argparse
import collections
import datetime
import os
import platform
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
RATE, CHANNELS, PERIOD, LATENCY_MS = 48000, 2, 256, 21.333
SETTLE_S = 30


def drift_devices(seconds, out_file, drift):
    capture = (f'sim_capture:DRIFT="0:{drift}",JITTER=0.3,GRAIN=48,SEED=11,'
               f'STOP="{seconds}:TERM"')
    playback = f"sim_playback:JITTER=0.3,GRAIN=1,SEED=12,FILE={out_file}"
    return capture, playback


def velmo_loop(build, quality):
    def command(capture, playback):
        return [str(build / "cli/loop/velmo-loop"), "-C", capture, "-P", playback,
                "-r", str(RATE), "-c", str(CHANNELS), "-q", str(quality),
                "--period", str(PERIOD), "--latency", str(LATENCY_MS)]
    return command


def alsaloop(converter):
    def command(capture, playback):
        return ["alsaloop", "-C", capture, "-P", playback, "-r", str(RATE), "-c", str(CHANNELS),
                "-f", "S16_LE", "-t", str(int(LATENCY_MS * 1000)), "-S", "4", "-A",
                str(converter)]
    return command


# What is compared.  libsamplerate's sinc best is at least as good as
# velmodsp's q4 and q8 in passband edge and worst alias (docs/quality.md);
# its sinc fastest has the narrower passband (-3 dB at 0.80 of Nyquist
# against 0.92 at q4) and is shown for its speed.
PROGRAMS = [
    ("velmo-loop", "q0", lambda b: velmo_loop(b, 0)),
    ("velmo-loop", "q4 (default)", lambda b: velmo_loop(b, 4)),
    ("velmo-loop", "q8", lambda b: velmo_loop(b, 8)),
    ("velmo-loop", "q10", lambda b: velmo_loop(b, 10)),
    ("alsaloop", "sinc fastest", lambda b: alsaloop(2)),
    ("alsaloop", "sinc medium", lambda b: alsaloop(1)),
    ("alsaloop", "sinc best", lambda b: alsaloop(0)),
]


def environment(build):
    env = dict(os.environ)
    env["HOME"] = str(build / "tests/loop/home")
    return env


def run_once(command, env, cpu):
    """Runs the command pinned to `cpu`; returns its user + system seconds."""
    proc = subprocess.Popen(["taskset", "-c", str(cpu), *command], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(command)}: exit {code}\n{err}")
    return usage.ru_utime + usage.ru_stime


def residual(path, skip_s):
    """The median of the seconds' worst residual and the worst of all, in
    LSB, on channel 0 of the played frames."""
    y = np.fromfile(path, dtype="<i2").reshape(-1, CHANNELS)[:, 0].astype(np.float64)
    worst = []
    for start in range(skip_s * RATE, len(y) - RATE, RATE):
        w = y[start:start + RATE + 2]
        mid, around = w[1:-1], w[2:] + w[:-2]
        c = np.dot(mid, around) / np.dot(mid, mid)
        worst.append(float(np.max(np.abs(around - c * mid))))
    return float(np.median(worst)), float(np.max(worst))


def instructions(command, env, work):
    """Callgrind's instruction count per shared object, over a run."""
    out = work / "callgrind.out"
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=no", str(out)],
                          check=True, capture_output=True, text=True).stdout
    by = collections.Counter()
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+\S+:\S+ \[(.+)\]$", line)
        if m:
            by[Path(m.group(2)).name] += int(m.group(1).replace(",", ""))
    out.unlink()
    groups = collections.Counter()
    for name, count in by.items():
        # The library's filter rebuilds call the C library's sin.
        if name.startswith(("libvelmodsp", "libsamplerate", "libm.so")):
            groups["converter"] += count
        elif name.startswith("libasound.so"):
            groups["alsa-lib"] += count
        elif "velmo_sim" in name:
            groups["devices"] += count
        else:
            groups["rest"] += count
    return groups


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=None, help="build directory (build/default or build/ci)")
    ap.add_argument("--seconds", type=int, default=300)
    ap.add_argument("--passes", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=8, help="the core the runs are pinned to")
    ap.add_argument("--drift", type=float, default=120.0, help="the capture clock's ppm")
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--write", action="store_true")
    args = ap.parse_args()
    candidates = [Path(args.build)] if args.build else [ROOT / "build/default", ROOT / "build/ci"]
    build = next((b for b in candidates if (b / "cli/loop/velmo-loop").exists()
                  and (b / "tests/loop/home/.asoundrc").exists()), None)
    if build is None:
        sys.exit("run-bench: no velmo-loop and loop tests built; cmake --preset ci && "
                 "cmake --build --preset ci")
    env = environment(build)
    load_before = uptime()
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        played = work / "played.raw"
        short = args.seconds // 5
        for program, setting, make in PROGRAMS:
            command = make(build)
            best = {}
            for _ in range(args.passes):
                for seconds in (short, args.seconds):
                    cmd = command(*drift_devices(seconds, played, args.drift))
                    cpu = run_once(cmd, env, args.cpu)
                    best[seconds] = min(best.get(seconds, cpu), cpu)
            ms = 1000 * (best[args.seconds] - best[short]) / (args.seconds - short)
            median, worst = residual(played, SETTLE_S)
            counts = {}
            if args.callgrind:
                runs = [instructions(command(*drift_devices(s, work / "cg.raw", args.drift)),
                                     env, work) for s in (10, 40)]
                counts = {k: (runs[1].get(k, 0) - runs[0].get(k, 0)) / 30 for k in runs[1]}
            rows.append((program, setting, ms, median, worst, counts))
            print(f"{program} {setting}: {ms:.2f} ms/s, residual {median:.2f} / {worst:.2f} LSB "
                  f"{counts}", flush=True)
    load_after = uptime()
    section = report(rows, args, load_before, load_after)
    print(section)
    if args.write:
        path = ROOT / "bench/RESULTS.md"
        text = path.read_text()
        pattern = re.compile(r"<!-- velmo-loop: begin -->.*?<!-- velmo-loop: end -->", re.S)
        text = (pattern.sub(lambda m: section, text) if pattern.search(text)
                else text.rstrip("\n") + "\n\n" + section)
        path.write_text(text.rstrip("\n") + "\n")


def report(rows, args, load_before, load_after):
    counted = any(r[5] for r in rows)
    head = ("| program | converter | CPU, ms per s of audio | residual, median of the seconds' "
            "worst, LSB | residual, worst, LSB |")
    rule = "|---|---|---|---|---|"
    if counted:
        head += (" converter, M instructions per s | alsa-lib, M/s | simulated devices, M/s |"
                 " rest, M/s |")
        rule += "---|---|---|---|"
    lines = [head, rule]
    for program, setting, ms, median, worst, counts in rows:
        line = f"| {program} | {setting} | {ms:.2f} | {median:.2f} | {worst:.2f} |"
        if counted:
            line += "".join(f" {counts.get(k, 0) / 1e6:.2f} |"
                            for k in ("converter", "alsa-lib", "devices", "rest"))
        lines.append(line)
    table = "\n".join(lines)
    return f"""<!-- velmo-loop: begin -->
## velmo-loop beside alsaloop

`bench/loop/run-bench.py{' --callgrind' if counted else ''}` on {datetime.date.today()}: a
997 Hz tone at -6 dBFS from a simulated capture device {args.drift:+.0f} ppm fast against
the simulated playback device (tests/loop/sim_pcm.c: its position by the millisecond
against a DMA position, interrupts late by up to 30 % of a period), 48 kHz stereo on
both sides, periods of 256 frames, 21.3 ms of latency, {args.seconds} simulated seconds
less a run of {args.seconds // 5} (what a program does once left out).
alsaloop corrects the drift through libsamplerate (`-S 4`). CPU: the process's own user
+ system time, best of {args.passes} runs, pinned to core {args.cpu} of a host shared
with other work (no core of its own); the simulated devices' work is in it for both.
Residual: y[n+1] + y[n-1] - c y[n] with c fitted in every second, from the
{SETTLE_S}th second on. Machine: {platform.machine()}, {os.cpu_count()} cores. Load
before: `{load_before}`; after: `{load_after}`.

libsamplerate's sinc best is at least as good as velmodsp's q4 and q8 in passband edge
and worst alias; sinc medium and fastest have a narrower passband than q4
([quality](../docs/quality.md)). velmodsp's floor is its 16-bit words: a residual of a
few LSB is its Q15 rounding, where libsamplerate works in floats.

{table}
<!-- velmo-loop: end -->"""


if __name__ == "__main__":
    main()
