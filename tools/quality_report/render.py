"""Draws the pictures of the quality report from the raw results of
measure_all.py (docs/quality/*.png), keeps their figures without the curves
in docs/quality/results.json, and has doc_text.py write the texts from that
file: docs/quality.md and docs/quality-levels.txt.

Usage: render.py --work build/quality --root .
       render.py --scatter --root .   (only the speed picture, from
           docs/quality/results.json and the benchmark's run: after a new
           run of the speed benchmark)
"""

import argparse
import json
import os

import numpy as np

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import doc_text  # noqa: E402
import figures  # noqa: E402
import results  # noqa: E402  (tools/docs, on the path through doc_text)
from figures import (CONVERSIONS, LEVELS, PEER_CONVERSIONS, SWEEP_CONVERSION, band,  # noqa: E402
                     conv_label)

STYLES = {"velmodsp": ("o", "C3"), "libsamplerate": ("s", "C0"), "soxr": ("^", "C2"),
          "zita-resampler": ("D", "C1")}


class Results(figures.Figures):
    """The raw results of measure_all.py: the figures, with the curves of the
    responses and the sweeps' spectrograms that the pictures need."""

    def __init__(self, work):
        with open(os.path.join(work, "results.json")) as f:
            data = json.load(f)
        super().__init__(data["generated"], data["machine"], data["responses"], data["tones"])
        with open(os.path.join(work, "sweeps.json")) as f:
            self.sweep_index = json.load(f)
        self.sweep_data = np.load(os.path.join(work, "sweeps.npz"))

    def sweeps(self, group):
        out = []
        for s in self.sweep_index:
            if s["group"] != group:
                continue
            stem = "%s_%s_%s_" % (group, s["key"][0], s["key"][1])
            out.append(dict(s, **{p: self.sweep_data[stem + p] for p in ("t", "f", "level")}))
        return out


# ------------------------------------------------------------------ pictures

def plot_overlay(res, conv, path):
    b = band(conv)
    fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(13, 5.2), gridspec_kw={"width_ratios": [3, 2]})
    cmap = plt.get_cmap("turbo")
    for q in LEVELS:
        r = res.resp[(conv, q)]
        color = cmap(0.05 + 0.9 * q / 10.0)
        f, g = np.array(r["curve"][0]), np.array(r["curve"][1])
        ax1.plot(f / b, g, color=color, lw=0.8, label="q%d" % q)
        zf, zg = np.array(r["zoom"][0]), np.array(r["zoom"][1])
        ax2.plot(zf / b, zg, color=color, lw=1.0, label="q%d" % q)
    for ax in (ax1, ax2):
        ax.axvline(1.0, color="0.5", ls="--", lw=0.8)
        ax.grid(True, color="0.88", lw=0.5)
        ax.set_xlabel("frequency / lower Nyquist (%g kHz)" % (b / 1000.0))
    ax1.set_xlim(0, 3)
    ax1.set_ylim(-130, 5)
    ax1.set_ylabel("gain (dB)")
    ax1.set_title("Magnitude response, %s, every level (peak hold)" % conv_label(conv))
    ax1.legend(ncol=2, fontsize=8, loc="upper right")
    ax2.set_xlim(0.6, 1.05)
    ax2.set_ylim(-6, 0.5)
    for y in (-0.1, -3.0):
        ax2.axhline(y, color="0.6", lw=0.6)
    ax2.set_title("Pass-band edge (lines at −0.1 and −3 dB)")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def plot_sweeps(sweeps, conv, path, title):
    fig, axes = plt.subplots(2, 2, figsize=(13, 9), sharex=True, sharey=True)
    im = None
    for ax, s in zip(axes.flat, sweeps):
        extent = [float(s["t"][0]), float(s["t"][-1]), 0.0, float(s["f"][-1]) / 1000.0]
        im = ax.imshow(np.asarray(s["level"]).T, origin="lower", aspect="auto", extent=extent,
                       vmin=-150, vmax=0, cmap="inferno", interpolation="nearest")
        name = s["name"] if s["family"] == "velmodsp" else "%s %s" % (s["family"], s["name"])
        ax.set_title(name)
    for ax in axes[-1]:
        ax.set_xlabel("time (s); the input sweeps linearly from 1 Hz to %g kHz"
                      % (conv[0] / 2000.0))
    for ax in axes[:, 0]:
        ax.set_ylabel("output frequency (kHz)")
    fig.suptitle(title)
    fig.colorbar(im, ax=axes, label="level (dB re full scale)", shrink=0.8)
    fig.savefig(path, dpi=75)
    plt.close(fig)


def scatter_points(res, speeds, conv):
    """Every setting measured at `conv` with a speed in the benchmark's run:
    ours through the 16-bit entry, the peers through float."""
    pts = []
    for (key, c), t in res.tones.items():
        if c != conv or t["alias_in_band_db"] is None:
            continue
        if key[0] == "velmo":
            sp = speeds.library(int(key[1]), conv)
        else:
            sp = speeds.peer("%s %s" % (t["family"], t["name"]), conv)
        if sp is None:
            continue
        pts.append({"family": t["family"], "name": t["name"], "speed": sp,
                    "rejection": -t["alias_in_band_db"], "key": key})
    return pts


def plot_scatter(res, speeds, path):
    panels = [(c, scatter_points(res, speeds, c)) for c in PEER_CONVERSIONS]
    panels = [(c, pts) for c, pts in panels if pts]
    fig, axes = plt.subplots(1, len(panels), figsize=(7.5 * len(panels) + 1, 6.5),
                             squeeze=False)
    for ax, (conv, pts) in zip(axes[0], panels):
        for fam in ["velmodsp", "libsamplerate", "soxr", "zita-resampler"]:
            sel = [p for p in pts if p["family"] == fam]
            if not sel:
                continue
            marker, color = STYLES[fam]
            if fam == "velmodsp":
                sel.sort(key=lambda p: int(p["name"][1:]))
                ax.plot([p["speed"] for p in sel], [p["rejection"] for p in sel], "-",
                        color=color, lw=0.6)
            ax.scatter([p["speed"] for p in sel], [p["rejection"] for p in sel], marker=marker,
                       color=color, label=fam, zorder=3, s=28)
            # Neighbours of one family sit close together: alternate the labels
            # above and below their points.
            for i, p in enumerate(sorted(sel, key=lambda p: p["speed"])):
                ax.annotate(p["name"], (p["speed"], p["rejection"]), fontsize=7,
                            xytext=(3, 5 if i % 2 == 0 else -11), textcoords="offset points")
        ax.set_xscale("log")
        ax.set_xlabel("speed: %s, mono, one core" % speeds.UNIT)
        ax.set_ylabel("alias rejection inside the band (dB, higher is better)")
        ax.set_title(conv_label(conv))
        ax.set_ylim(0, 140)
        ax.grid(True, which="both", color="0.88", lw=0.5)
        ax.legend(fontsize=8, loc="lower left")
    fig.suptitle("Quality against speed; speeds from %s %s (%s kernels)"
                 % (speeds.section.program, speeds.section.date, speeds.kernel))
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def write_docs(res, root):
    docs = os.path.join(root, "docs")
    pics = os.path.join(docs, "quality")
    os.makedirs(pics, exist_ok=True)
    for conv in CONVERSIONS:
        plot_overlay(res, conv, os.path.join(pics, "response-%d-%d.png" % conv))
    plot_sweeps(res.sweeps("ours"), SWEEP_CONVERSION,
                os.path.join(pics, "sweep-%d-%d.png" % SWEEP_CONVERSION),
                "Swept sine at −1 dBFS, %s: levels 0, 4, 8 and 10" % conv_label(SWEEP_CONVERSION))
    peers = res.sweeps("peers")
    if peers:
        plot_sweeps(peers, SWEEP_CONVERSION,
                    os.path.join(pics, "sweep-%d-%d-peers.png" % SWEEP_CONVERSION),
                    "The same sweep through the peers")
    plot_scatter(res, doc_text.speeds_of(root), os.path.join(pics, "speed-quality.png"))

    summary = {
        "generated": res.generated, "machine": res.machine,
        "recommended": figures.pick_levels(res),
        "levels": [{k: v for k, v in r.items() if k not in ("curve", "zoom")}
                   for r in res.resp.values()],
        "tones": [{k: v for k, v in t.items() if k not in ("records", "passband")}
                  for t in res.tones.values()],
    }
    with open(os.path.join(pics, "results.json"), "w") as f:
        json.dump(summary, f, indent=1)
    doc_text.write_texts(root)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="build/quality")
    ap.add_argument("--root", default=".")
    ap.add_argument("--scatter", action="store_true")
    args = ap.parse_args()
    if args.scatter:
        res = figures.Figures.from_summary(
            os.path.join(args.root, "docs", "quality", "results.json"))
        plot_scatter(res, doc_text.speeds_of(args.root),
                     os.path.join(args.root, "docs", "quality", "speed-quality.png"))
        return
    write_docs(Results(args.work), args.root)


if __name__ == "__main__":
    main()
