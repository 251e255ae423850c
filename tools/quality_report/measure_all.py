"""Measures every figure of the quality report and saves the raw results
(results.json, sweeps.npz) for render.py, which draws and writes the docs.

Usage: measure_all.py --lib build/default/src/libvelmodsp.so \
                      --engines build/quality/quality_engines --work build/quality
Run through tools/quality_report/run.sh, which builds both first.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import platform
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import engines  # noqa: E402
import measure  # noqa: E402
import tones  # noqa: E402
import velmo  # noqa: E402
from figures import CONVERSIONS, LEVELS, PEER_CONVERSIONS, SWEEP_CONVERSION  # noqa: E402

SWEEP_LEVELS = [0, 4, 8, 10]
SWEEP_PEERS = [("soxr", "HQ"), ("soxr", "VHQ"), ("lsr", "0"), ("zita", "32")]


# ---------------------------------------------------------------- measuring

def library_response(lib_path, conv, q):
    """The library's filter read through impulses, and its figures."""
    lib = velmo.Library(lib_path)
    fin, fout = conv
    g, grid_rate, den, exact = velmo.grid_filter(lib, fin, fout, q)
    with lib.open(fin, fout, q) as r:
        in_lat, out_lat = r.input_latency, r.output_latency
    band = min(fin, fout) / 2.0
    nfft = 1 << int(np.clip(np.ceil(np.log2(max(grid_rate / 2.0, len(g)))), 16, 23))
    freqs, h = measure.spectrum(g, grid_rate, nfft)
    gain = measure.db(h / den)

    def exact_gain(f):
        return float(measure.db(measure.dtft(g, grid_rate, [f])[0] / den))

    f01 = measure.first_crossing(freqs, gain, -0.1, refine=exact_gain)
    f3 = measure.first_crossing(freqs, gain, -3.0, refine=exact_gain)
    mirror = 2.0 * band - f3
    stop = freqs >= mirror
    i_stop = int(np.argmax(np.where(stop, gain, -np.inf)))
    # Curves for the pictures: peak-hold over 0..3 lower Nyquists, and the
    # pass-band edge in full resolution.
    sel = freqs <= 3.0 * band
    fs, gs = freqs[sel], gain[sel]
    buckets = 3000
    edges = np.linspace(0, len(fs), buckets + 1).astype(int)
    curve_f = [float(fs[a]) for a, b in zip(edges[:-1], edges[1:]) if b > a]
    curve_g = [float(np.max(gs[a:b])) for a, b in zip(edges[:-1], edges[1:]) if b > a]
    zsel = (freqs >= 0.6 * band) & (freqs <= 1.05 * band)
    step = max(1, int(np.sum(zsel)) // 3000)
    return {
        "conv": conv, "q": q, "grid_rate": grid_rate, "den": den, "exact": exact,
        "filter_length": 2 * in_lat, "input_latency": in_lat, "output_latency": out_lat,
        "dc_gain_db": float(gain[0]),
        "ripple_db": measure.ripple(freqs, gain, f01) if f01 else None,
        "f01": f01, "f3": f3, "mirror": mirror,
        "stopband_db": float(gain[i_stop]), "stopband_at": float(freqs[i_stop]),
        "gain_at_nyquist_db": exact_gain(band),
        "curve": [curve_f, curve_g],
        "zoom": [[float(x) for x in freqs[zsel][::step]], [float(x) for x in gain[zsel][::step]]],
    }


def tone_job(kind, lib_path, exe, key, conv):
    if kind == "velmo":
        engine = engines.LibraryEngine(lib_path, int(key[1]))
    else:
        engine = next(p for p in engines.peers(exe) if p.key == tuple(key))
    res = tones.measure_tones(engine, *conv)
    res.update({"conv": conv, "key": list(key), "family": engine.family, "name": engine.name})
    return res


def sweep_job(kind, lib_path, exe, key, conv):
    fin, fout = conv
    x = tones.sweep_signal(fin)
    if kind == "velmo":
        engine = engines.LibraryEngine(lib_path, int(key[1]))
    else:
        engine = next(p for p in engines.peers(exe) if p.key == tuple(key))
    n_out = len(x) * fout // fin
    y = engine.convert(fin, fout, x[None, :], n_out)[0]
    t, f, level = tones.spectrogram(y, fout)
    # Stored as dB rounded to 0.5 to keep the data small.
    return {"key": list(key), "name": engine.name, "family": engine.family,
            "t": t, "f": f, "level": np.round(np.maximum(level, -200.0) * 2) / 2}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--engines", required=True)
    ap.add_argument("--work", default="build/quality", help="where the raw results go")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--no-peers", action="store_true")
    args = ap.parse_args()
    lib_path, exe = os.path.abspath(args.lib), os.path.abspath(args.engines)
    t0 = time.time()

    peer_list = [] if args.no_peers else engines.peers(exe)
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        fut_resp = {(c, q): pool.submit(library_response, lib_path, c, q)
                    for c in CONVERSIONS for q in LEVELS}
        fut_tone = [pool.submit(tone_job, "velmo", lib_path, exe, ("velmo", str(q)), c)
                    for c in CONVERSIONS for q in LEVELS]
        fut_tone += [pool.submit(tone_job, "peer", lib_path, exe, p.key, c)
                     for c in PEER_CONVERSIONS for p in peer_list]
        fut_sweep = [pool.submit(sweep_job, "velmo", lib_path, exe, ("velmo", str(q)),
                                 SWEEP_CONVERSION) for q in SWEEP_LEVELS]
        fut_sweep_peers = [pool.submit(sweep_job, "peer", lib_path, exe, k, SWEEP_CONVERSION)
                           for k in SWEEP_PEERS if not args.no_peers]
        resp = {k: f.result() for k, f in fut_resp.items()}
        tone_res = [f.result() for f in fut_tone]
        sweeps = [f.result() for f in fut_sweep]
        sweeps_peers = [f.result() for f in fut_sweep_peers]
    print("quality: measurements done in %.0f s" % (time.time() - t0), file=sys.stderr)

    data = {
        "generated": datetime.date.today().isoformat(),
        "machine": "%s, %s, %d cores" % (platform.machine(), _cpu_name(), os.cpu_count() or 0),
        "responses": list(resp.values()),
        "tones": tone_res,
    }
    os.makedirs(args.work, exist_ok=True)
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(data, f)
    np.savez_compressed(os.path.join(args.work, "sweeps.npz"), **{
        "%s_%s_%s" % (group, s["key"][0], s["key"][1]) + "_" + part: s[part]
        for group, lst in (("ours", sweeps), ("peers", sweeps_peers))
        for s in lst for part in ("t", "f", "level")})
    with open(os.path.join(args.work, "sweeps.json"), "w") as f:
        json.dump([{"group": g, "key": s["key"], "name": s["name"], "family": s["family"]}
                   for g, lst in (("ours", sweeps), ("peers", sweeps_peers)) for s in lst], f)
    print("quality: measurements saved in %s (%.0f s)" % (args.work, time.time() - t0),
          file=sys.stderr)


def _cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


if __name__ == "__main__":
    main()
