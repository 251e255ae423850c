"""Draws the pictures and writes the texts of the quality report from the raw
results of measure_all.py: docs/quality.md, docs/quality-levels.txt,
docs/quality/*.png and docs/quality/results.json (the figures without curves).

Usage: render.py --work build/quality --root .
"""

import argparse
import json
import os

import numpy as np

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CONVERSIONS = [(44100, 48000), (48000, 44100), (48000, 16000), (16000, 48000), (96000, 44100)]
PEER_CONVERSIONS = [(44100, 48000), (96000, 44100)]
LEVELS = list(range(11))
OVERLAY_MAIN = (44100, 48000)
SWEEP_CONVERSION = (96000, 44100)
VOICE = [(48000, 16000), (16000, 48000)]
MUSIC = [(44100, 48000), (48000, 44100)]
STYLES = {"velmodsp": ("o", "C3"), "libsamplerate": ("s", "C0"), "soxr": ("^", "C2"),
          "zita-resampler": ("D", "C1")}


def band(conv):
    return min(conv) / 2.0


def conv_label(conv):
    return "%g → %g kHz" % (conv[0] / 1000.0, conv[1] / 1000.0)


def fmt(x, pattern="%.1f", none="–"):
    return none if x is None else pattern % x


class Results:
    def __init__(self, work):
        with open(os.path.join(work, "results.json")) as f:
            data = json.load(f)
        self.generated, self.machine = data["generated"], data["machine"]
        self.resp = {(tuple(r["conv"]), r["q"]): r for r in data["responses"]}
        self.tones = {(tuple(t["key"]), tuple(t["conv"])): t for t in data["tones"]}
        self.speed = {(tuple(s["key"]), tuple(s["conv"])): s["frames_per_s"]
                      for s in data["speeds"]}
        with open(os.path.join(work, "sweeps.json")) as f:
            self.sweep_index = json.load(f)
        self.sweep_data = np.load(os.path.join(work, "sweeps.npz"))
        self.peer_keys = []
        for t in data["tones"]:
            k = tuple(t["key"])
            if k[0] != "velmo" and k not in self.peer_keys:
                self.peer_keys.append(k)

    def ours(self, q, conv):
        return self.resp[(conv, q)], self.tones[(("velmo", str(q)), conv)]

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


def scatter_points(res, conv):
    pts = []
    for (key, c), t in res.tones.items():
        if c != conv or t["alias_in_band_db"] is None:
            continue
        sp = res.speed.get((key, c))
        if sp is None:
            continue
        pts.append({"family": t["family"], "name": t["name"], "speed": sp / 1e6,
                    "rejection": -t["alias_in_band_db"], "key": key})
    return pts


def plot_scatter(res, path):
    fig, axes = plt.subplots(1, len(PEER_CONVERSIONS), figsize=(15, 6.5))
    for ax, conv in zip(axes, PEER_CONVERSIONS):
        pts = scatter_points(res, conv)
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
        ax.set_xlabel("speed: million input frames per second, mono, one core")
        ax.set_ylabel("alias rejection inside the band (dB, higher is better)")
        ax.set_title(conv_label(conv))
        ax.set_ylim(0, 140)
        ax.grid(True, which="both", color="0.88", lw=0.5)
        ax.legend(fontsize=8, loc="lower left")
    fig.suptitle("Quality against speed (the −3 dB points are in docs/quality.md)")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


# --------------------------------------------------------------- choosing

def worst(values):
    return max(values)


def pick_levels(res):
    """The recommended level per use, by a rule on the measured figures.

    Among the levels whose −3 dB point reaches the use's bandwidth (as a
    fraction of the lower Nyquist, at every conversion of the use), the one
    with the lowest worst-case alias level inside the band; when two are
    within 1 dB, the faster.
    """
    import doc_text

    def alias(q, convs):
        return worst(res.resp[(c, q)]["stopband_db"] for c in convs)

    def bw(q, convs):
        return min(res.resp[(c, q)]["f3"] / band(c) for c in convs)

    def cost(q, convs):
        return sum(1.0 / res.speed[(("velmo", str(q)), c)] for c in convs)

    picks = {}
    for use, convs in (("voice", VOICE), ("playback", MUSIC), ("file", CONVERSIONS)):
        ok = [q for q in LEVELS if bw(q, convs) >= doc_text.NEEDS[use]] or [LEVELS[-1]]
        best = min(alias(q, convs) for q in ok)
        close = [q for q in ok if alias(q, convs) <= best + 1.0]
        picks[use] = min(close, key=lambda q: cost(q, convs))
    return picks


def use_note(q, picks):
    uses = [name for name, key in (("voice", "voice"), ("music playback", "playback"),
                                   ("file conversion", "file")) if picks[key] == q]
    if uses:
        return "recommended for " + " and ".join(uses)
    if q == LEVELS[0]:
        return "fastest; previews and low-cost paths"
    if q < min(picks.values()):
        return "cheap; narrower band"
    if q > max(picks.values()):
        return "widest band, weaker alias rejection"
    return ""


def level_lines(res, picks):
    conv = OVERLAY_MAIN
    lines = []
    for q in LEVELS:
        r, t = res.ours(q, conv)
        sp = res.speed[(("velmo", str(q)), conv)]
        worst_stop = worst(res.resp[(c, q)]["stopband_db"] for c in CONVERSIONS)
        note = use_note(q, picks)
        lines.append("%d: %d taps, -3 dB at %.2f of Nyquist, aliases %.0f dB (%.0f dB at worst), "
                     "%.1f M frames/s%s" % (q, r["filter_length"], r["f3"] / band(conv),
                                             r["stopband_db"], worst_stop, sp / 1e6,
                                             " - " + note if note else ""))
    return lines


# ------------------------------------------------------------------- texts

def level_table(res, conv):
    b = band(conv)
    rows = ["| level | taps | delay in / out | −0.1 dB | −3 dB | ripple dB | aliases in band dB "
            "(at kHz) | tone check dB | worst alias dB | THD+N dB | noise dBFS | M frames/s |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for q in LEVELS:
        r, t = res.ours(q, conv)
        sp = res.speed.get((("velmo", str(q)), conv))
        rows.append("| q%d | %d | %d / %d | %.3f | %.3f | %s | %.1f (%.1f) | %s | %s | %.1f | %.1f "
                    "| %s |" % (
                        q, r["filter_length"], r["input_latency"], r["output_latency"],
                        r["f01"] / b, r["f3"] / b, fmt(r["ripple_db"], "%.4f"),
                        r["stopband_db"], r["stopband_at"] / 1000.0,
                        fmt(t["alias_in_band_db"]), fmt(t["alias_sweep_db"]), t["thdn_db"],
                        t["residual_dbfs"], fmt(sp / 1e6 if sp else None, "%.2f")))
    return "\n".join(rows)


def peer_table(res, conv):
    b = band(conv)
    rows = ["| converter | setting | −0.1 dB | −3 dB | aliases in band dB | worst alias dB | "
            "THD+N dB | M frames/s |", "|---|---|---|---|---|---|---|---|"]
    keys = [("velmo", str(q)) for q in LEVELS] + res.peer_keys
    for key in keys:
        t = res.tones.get((key, conv))
        if t is None:
            continue
        sp = res.speed.get((key, conv))
        rows.append("| %s | %s | %s | %s | %s | %s | %.1f | %s |" % (
            t["family"], t["name"], fmt(t["f01"] / b if t["f01"] else None, "%.3f"),
            fmt(t["f3"] / b if t["f3"] else None, "%.3f"), fmt(t["alias_in_band_db"]),
            fmt(t["alias_sweep_db"]), t["thdn_db"], fmt(sp / 1e6 if sp else None, "%.2f")))
    return "\n".join(rows)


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
    plot_scatter(res, os.path.join(pics, "speed-quality.png"))

    picks = pick_levels(res)
    lines = level_lines(res, picks)
    with open(os.path.join(docs, "quality-levels.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")

    summary = {
        "generated": res.generated, "machine": res.machine, "recommended": picks,
        "levels": [{k: v for k, v in r.items() if k not in ("curve", "zoom")}
                   for r in res.resp.values()],
        "tones": [{k: v for k, v in t.items() if k not in ("records", "passband")}
                  for t in res.tones.values()],
        "speeds": [{"key": list(k), "conv": list(c), "frames_per_s": v}
                   for (k, c), v in res.speed.items()],
    }
    with open(os.path.join(pics, "results.json"), "w") as f:
        json.dump(summary, f, indent=1)

    import doc_text
    with open(os.path.join(docs, "quality.md"), "w") as f:
        f.write(doc_text.markdown(res, picks, lines, level_table, peer_table,
                                  os.path.exists(os.path.join(root, "bench", "RESULTS.md"))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="build/quality")
    ap.add_argument("--root", default=".")
    args = ap.parse_args()
    write_docs(Results(args.work), args.root)


if __name__ == "__main__":
    main()
