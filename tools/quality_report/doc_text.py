"""The texts of the quality report, written from the figures render.py keeps
in docs/quality/results.json, from each face's default level in its own
source and from the speeds of the benchmark's run (bench/RESULTS.md):
docs/quality-levels.txt (the one-line summary of each level, which --help
and the manual page quote) and docs/quality.md.
Plain Python, so that the check of the texts needs no numpy.

Usage: doc_text.py [--root .] [--check]
  --check  write nothing; fail when a text differs from what would be written.
"""

import argparse
import os
import re
import sys

import figures
from figures import (CONVERSIONS, LEVELS, MUSIC, NEEDS, OVERLAY_MAIN, PEER_CONVERSIONS, VOICE,
                     band, conv_label)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import blocks  # noqa: E402
import results  # noqa: E402

# Blocks of docs/quality.md that another program writes (the speed
# benchmark's run, for one): kept as they are when the page is rewritten.
FOREIGN_BLOCKS = ("velmo_matched",)


def fmt(x, pattern="%.1f", none="–"):
    return none if x is None else pattern % x


def speeds_of(root):
    """The speeds of the benchmark's run that every page quotes."""
    return results.speeds(results.Results(os.path.join(root, "bench", "RESULTS.md")))


def level_notes(res, picks, speeds):
    """What each level is for, or what sets it apart, from the figures: the
    uses it is picked for, the fastest and the best alias rejection as
    measured, the widest band."""
    C = CONVERSIONS
    fastest = max(LEVELS, key=lambda q: speeds.library(q, OVERLAY_MAIN) or 0)
    best = min(LEVELS, key=lambda q: res.worst_alias(q, C))
    notes = {}
    for q in LEVELS:
        uses = [name for name, key in (("voice", "voice"), ("music playback", "playback"),
                                       ("file conversion", "file")) if picks[key] == q]
        words = ["recommended for " + " and ".join(uses)] if uses else []
        if q == best:
            words.append("the best alias rejection")
        if q == fastest:
            words.append("the fastest")
        elif q == LEVELS[0]:
            words.append("the shortest filter")
        if q == LEVELS[-1]:
            words.append("the widest band, weaker alias rejection")
        elif not words and q < min(picks.values()):
            words.append("cheap; narrower band")
        elif not words and q > max(picks.values()):
            words.append("wider band, weaker alias rejection")
        notes[q] = "; ".join(words)
    return notes


def level_lines(res, picks, speeds):
    conv = OVERLAY_MAIN
    notes = level_notes(res, picks, speeds)
    lines = []
    for q in LEVELS:
        r, t = res.ours(q, conv)
        sp = speeds.library(q, conv)
        worst_stop = res.worst_alias(q, CONVERSIONS)
        lines.append("%d: %d taps, -3 dB at %.2f of Nyquist, aliases %.0f dB (%.0f dB at worst)%s%s"
                     % (q, r["filter_length"], r["f3"] / band(conv), r["stopband_db"], worst_stop,
                        ", %.1f M frames/s" % sp if sp else "",
                        " - " + notes[q] if notes[q] else ""))
    return lines


def speed_line(speeds):
    """The last line of docs/quality-levels.txt: the run its speeds are from,
    which --help and the manual page show under the levels."""
    sec = speeds.section
    return ("Speeds: million output frames per second, mono 16-bit, one core, from the run of "
            "%s of %s on %s (its %s kernels)." % (sec.program, sec.date, sec.machine,
                                                 speeds.kernel))


def level_table(res, speeds, conv):
    b = band(conv)
    rows = ["| level | taps | delay in / out | −0.1 dB | −3 dB | ripple dB | aliases in band dB "
            "(at kHz) | tone check dB | worst alias dB | THD+N dB | noise dBFS | "
            "M output frames/s |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for q in LEVELS:
        r, t = res.ours(q, conv)
        sp = speeds.library(q, conv)
        rows.append("| q%d | %d | %d / %d | %.3f | %.3f | %s | %.1f (%.1f) | %s | %s | %.1f | %.1f "
                    "| %s |" % (
                        q, r["filter_length"], r["input_latency"], r["output_latency"],
                        r["f01"] / b, r["f3"] / b, fmt(r["ripple_db"], "%.4f"),
                        r["stopband_db"], r["stopband_at"] / 1000.0,
                        fmt(t["alias_in_band_db"]), fmt(t["alias_sweep_db"]), t["thdn_db"],
                        t["residual_dbfs"], fmt(sp, "%.2f")))
    return "\n".join(rows)


def setting_speed(speeds, key, t, conv):
    """A setting's speed in the run: ours through the 16-bit entry, a peer's through float."""
    if key[0] == "velmo":
        return speeds.library(int(key[1]), conv)
    return speeds.peer("%s %s" % (t["family"], t["name"]), conv)


def peer_table(res, speeds, conv):
    b = band(conv)
    rows = ["| converter | setting | −0.1 dB | −3 dB | aliases in band dB | worst alias dB | "
            "THD+N dB | M output frames/s |", "|---|---|---|---|---|---|---|---|"]
    keys = [("velmo", str(q)) for q in LEVELS] + res.peer_keys
    for key in keys:
        t = res.tones.get((key, conv))
        if t is None:
            continue
        sp = setting_speed(speeds, key, t, conv)
        rows.append("| %s | %s | %s | %s | %s | %s | %.1f | %s |" % (
            t["family"], t["name"], fmt(t["f01"] / b if t["f01"] else None, "%.3f"),
            fmt(t["f3"] / b if t["f3"] else None, "%.3f"), fmt(t["alias_in_band_db"]),
            fmt(t["alias_sweep_db"]), t["thdn_db"], fmt(sp, "%.2f")))
    return "\n".join(rows)


# The faces with a default level, in the table's order, and their pages.
FACE_PAGES = {
    "converter": "[`velmo-resample`](velmo-resample.md)",
    "corpus": "[`velmodsp.corpus`](corpus-dask.md)",
    "examples": "[the examples](c-api.md#examples)",
    "python": "[`velmodsp`](python.md): `resample()`, `Resampler`",
    "alsa": "[ALSA `velmo`](alsa.md)",
    "javascript": "[`velmodsp` for JavaScript](javascript.md): `resample()`, `Resampler`",
}
# Where each face sets its default: the files and the pattern of the line.
# Read from there, so that the table cannot state a level the code does not
# have; the files of one face must agree.
FACE_SOURCES = [
    ("converter", ["cli/quality_levels.h"], r"kDefaultQuality = (\d+);"),
    ("corpus", ["python/velmodsp/corpus.py"], r"^DEFAULT_QUALITY = (\d+)$"),
    ("examples", ["examples/tone.c"], r"^#define QUALITY (\d+)"),
    ("examples", ["examples/convert.cpp", "examples/stream.cpp"], r"constexpr int kQuality = (\d+);"),
    ("python", ["python/src/args.h"], r"constexpr int kDefaultQuality = (\d+);"),
    ("alsa", ["alsa/velmo_rate.c"], r"VELMO_PLAYBACK_QUALITY = (\d+)"),
    ("javascript", ["js/src/core.js"], r"^export const DEFAULT_QUALITY = (\d+);"),
]


def face_defaults(root):
    """{face: its default level}, as the faces' sources set them."""
    levels = {}
    for face, paths, pattern in FACE_SOURCES:
        for path in paths:
            with open(os.path.join(root, path)) as f:
                found = re.findall(pattern, f.read(), re.MULTILINE)
            if len(found) != 1:
                raise ValueError("%s: want one line like %r, found %d" % (path, pattern, len(found)))
            level = int(found[0])
            if levels.setdefault(face, level) != level:
                raise ValueError("%s: level %d, but the %s elsewhere use %d"
                                 % (path, level, face, levels[face]))
    return levels


def _stale_reason(face, why):
    return ValueError("the %s's default no longer is %s: give it its reason in doc_text.py"
                      % (face, why))


def default_reasons(res, picks, levels, speeds):
    """Why each face has its default: the use it serves and what that level gives there."""
    C = CONVERSIONS
    conv, pick, play = levels["converter"], picks["file"], picks["playback"]
    middle = sorted(picks.values())[1]
    if levels["corpus"] != conv:
        raise _stale_reason("corpus module", "the converter's")
    if levels["examples"] != conv:
        raise _stale_reason("examples", "the converter's")
    if levels["python"] != middle:
        raise _stale_reason("Python package", "the middle of the picks")
    if levels["alsa"] != play:
        raise _stale_reason("ALSA plugin", "the pick for music playback")
    if levels["javascript"] != levels["python"]:
        raise _stale_reason("JavaScript package", "the Python package's")
    if conv == pick:
        against = "the pick for file conversion."
    else:
        against = ("The pick for file conversion, q%d (`-q %d`), has aliases at most %.0f dB "
                   "and −3 dB at %.3f; a new default would change every file converted without "
                   "`-q`, so the converter keeps q%d." % (
                       pick, pick, res.worst_alias(pick, C), res.narrowest_band(pick, C), conv))
    return {
        "converter": "Files, offline, where speed matters least: −3 dB at %.3f of the lower "
                     "Nyquist at every conversion (%.1f kHz at 44.1 kHz), aliases at most "
                     "%.0f dB. %s" % (res.narrowest_band(conv, C),
                                       res.narrowest_band(conv, C) * 22.05,
                                       res.worst_alias(conv, C), against),
        "corpus": "The converter's, so that a corpus converted without options equals "
                  "`velmo-resample`'s files.",
        "examples": "The converter's, so that a program copied from them starts where the "
                    "converter does.",
        "python": "Arrays and streams of any use, often speech or music in real time: the "
                  "middle of the picks (q%d for voice, q%d for music playback, q%d for file "
                  "conversion), with −3 dB at %.3f of the lower Nyquist at every conversion and "
                  "%.1f M output frames/s at 44.1 → 48 kHz." % (
                      picks["voice"], play, pick, res.narrowest_band(middle, C),
                      speeds.library(middle, OVERLAY_MAIN)),
        "alsa": "Playback and capture in real time through `plug`, mostly at 44.1 ↔ 48 kHz: "
                "the pick for music playback, aliases at most %.0f dB there; `velmo_q0` … "
                "`velmo_q10` name every level." % res.worst_alias(play, MUSIC),
        "javascript": "The Python package's, for the same mix of uses: arrays in pages and "
                      "Node, streams in real time in an AudioWorklet.",
    }


def defaults_section(res, picks, levels, speeds):
    why = default_reasons(res, picks, levels, speeds)
    rows = ["| face | default | why |", "|---|---|---|"]
    rows += ["| %s | q%d | %s |" % (page, levels[face], why[face])
             for face, page in FACE_PAGES.items()]
    return ("## Default levels\n\n"
            "Each face's level when none is given, and why; every face's page links here. "
            "The C and C++ interfaces have none: every creation call names its level.\n\n"
            + "\n".join(rows) + "\n")


def markdown(res, picks, lines, defaults, speeds, foreign):
    C = CONVERSIONS
    best_q = min(LEVELS, key=lambda q: res.worst_alias(q, C))
    top = LEVELS[-1]
    v, p, f = picks["voice"], picks["playback"], picks["file"]
    music = MUSIC
    out = []
    w = out.append
    w("# Quality levels: what each one gives and costs\n")
    w("What each quality level gives and costs, measured on the library itself beside "
      "libsamplerate, soxr and zita-resampler: frequency responses, swept-sine spectrograms, "
      "alias levels, THD+N, delay and speed, with a recommendation per use and each face's "
      "default level. "
      "Back to the [front page](../README.md).\n")
    w("Every figure and picture on this page is measured on the real library by the project's "
      "own tool, through the public C API, and regenerated by one command (a few minutes; it "
      "installs the Debian packages it needs):\n")
    w("```sh\nbash tools/quality_report/run.sh\n```\n")
    w("It builds the library and a small helper, measures every level 0..10 at five "
      "conversions and the peers (libsamplerate, soxr, zita-resampler, from Debian) the same "
      "way, and rewrites this page, `docs/quality-levels.txt` and `docs/quality/`. "
      "These results: %s, %s. The speeds are not measured by that tool but taken from "
      "the speed benchmark's run in [bench/RESULTS.md](../bench/RESULTS.md), as on every "
      "page: %s (levels or conversions the run did not time show –).\n"
      % (res.generated, res.machine, speeds.run_line()))

    w("## In short\n")
    w("One line per level (44.1 → 48 kHz; \"aliases\" is the worst alias or image inside the "
      "band, \"at worst\" the same over all five conversions; speed in million output "
      "frames per second, mono, 16-bit). `velmo-resample --help` and its manual page quote "
      "these lines from `docs/quality-levels.txt`:\n")
    w("```\n" + "\n".join(lines + [speed_line(speeds)]) + "\n```\n")
    w("**Recommendation.**\n")
    voice_speed = speeds.library(v, (48000, 16000))
    w("- **Voice** (16 kHz and 48 kHz, telephony, speech recognition): **q%d**. Aliases at most "
      "%.0f dB at 48 → 16 and 16 → 48 kHz, −3 dB at %.3f of the 8 kHz Nyquist (%.1f kHz)%s." % (
          v, res.worst_alias(v, VOICE), res.narrowest_band(v, VOICE),
          res.narrowest_band(v, VOICE) * 8.0,
          ", %.0f M output frames/s down to 16 kHz" % voice_speed if voice_speed else ""))
    stereo = speeds.library(p, (44100, 48000), "stereo")
    w("- **Music playback** (44.1 ↔ 48 kHz in real time): **q%d**. Aliases at most %.0f dB, "
      "−3 dB at %.1f kHz%s." % (
          p, res.worst_alias(p, music), res.narrowest_band(p, music) * 22.05,
          ", %.1f M output frames/s in stereo, about %.0f times real time on one core"
          % (stereo, stereo * 1e6 / 48000) if stereo else ""))
    w("- **File conversion** (offline, speed aside): **q%d**, the widest band (−3 dB at %.3f of "
      "the lower Nyquist, %.1f kHz at 44.1 kHz) whose aliases stay at or below %.0f dB at every "
      "conversion. Take q%d instead when alias rejection matters more than the top %.1f kHz "
      "of the band: it has the best rejection of all levels (%.0f dB at worst).\n" % (
          f, res.narrowest_band(f, C), res.narrowest_band(f, C) * 22.05, res.worst_alias(f, C),
          best_q, (res.narrowest_band(f, C) - res.narrowest_band(best_q, C)) * 22.05,
          res.worst_alias(best_q, C)))
    w("The picks follow a rule on the figures: among the levels whose −3 dB point reaches "
      "%.2f (voice), %.2f (playback) or %.2f (file conversion) of the lower Nyquist at the "
      "use's conversions, the one with the lowest worst-case alias level, the shorter filter "
      "when two are within 1 dB. So \"best\" depends on the use: no level has both the best "
      "alias rejection (q%d) and the widest band (q%d).\n" % (
          NEEDS["voice"], NEEDS["playback"], NEEDS["file"], best_q, top))

    w("**What limits the levels.** The filters are exact Q15: every coefficient is truncated "
      "toward zero to a 16-bit word. Each tap then carries up to one step of error, and the "
      "error follows the sign of the sinc, so over hundreds of taps it adds up to a spur "
      "near three times the cutoff (the \"at kHz\" column below: about %.0f kHz for the "
      "top levels). Longer filters add more of that error than their window takes away, so "
      "above q%d the alias rejection gets *worse* with the level: the worst alias of q%d is "
      "%.0f dB, that of q%d %.0f dB. The higher levels still buy a wider pass band and a steeper edge at "
      "the Nyquist frequency (the \"worst alias\" column). The 16-bit output adds rounding "
      "noise near −98 dBFS, so THD+N cannot go below about −95 dB; aliases and images of the "
      "997 Hz tone push it higher at most conversions.\n" % (
          res.resp[((44100, 48000), top)]["stopband_at"] / 1000.0, best_q, best_q,
          res.worst_alias(best_q, C), top, res.worst_alias(top, C)))

    w(defaults_section(res, picks, defaults, speeds))
    w("## Pictures\n")
    w("Magnitude response of every level, 44.1 → 48 kHz, read from the library's filter with "
      "impulses (the other conversions: " + ", ".join(
          "[%s](quality/response-%d-%d.png)" % ((conv_label(c),) + c) for c in C
          if c != OVERLAY_MAIN) + "):\n")
    w("![magnitude responses](quality/response-44100-48000.png)\n")
    w("A sine sweeping linearly from 1 Hz to 48 kHz in 10 s at −1 dBFS, converted from 96 to "
      "44.1 kHz: the bright diagonal is the tone; once it passes 22.05 kHz, whatever the filter "
      "lets through folds back as a falling line. Levels 0, 4, 8 and 10:\n")
    w("![swept sine, our levels](quality/sweep-96000-44100.png)\n")
    w("The same sweep through the peers:\n")
    w("![swept sine, peers](quality/sweep-96000-44100-peers.png)\n")
    w("Quality against speed, our levels beside the peers' settings (alias rejection inside "
      "the band from tones, every converter measured by the same code; speed from the "
      "benchmark's run, one core):\n")
    w("![quality against speed](quality/speed-quality.png)\n")

    w("## Figures per level\n")
    w("Columns: filter length in taps and delay in input / output samples (the latency calls); "
      "−0.1 dB and −3 dB points as a fraction of the lower Nyquist frequency; ripple in the "
      "pass band; the worst alias or image inside the band, from the filter read with "
      "impulses, and where the filter peaks; the same from tones (\"tone check\"); the worst "
      "alias of a tone swept from the −3 dB point to the input Nyquist, wherever it lands; "
      "THD+N of 997 Hz at −1 dBFS and the level of everything but the tone; speed. Silence in "
      "gives exact digital silence out at every level and conversion%s.\n" % (
          "" if all(t["silence_peak"] == 0 for t in res.tones.values())
          else " **except where the results show otherwise**"))
    for c in C:
        w("### %s\n" % conv_label(c))
        w(level_table(res, speeds, c) + "\n")

    w("## Beside the peers\n")
    w("The peers get the same 16-bit input scaled to ±1.0 and their float output is read "
      "without rounding, so their THD+N is the input's own rounding (about −97 dB over the "
      "input band) and their alias figures reach the measurement floor (about −115 to −125 dB). "
      "Our rows here are the tone measurements. A −3 dB point of \"–\" means the response "
      "stays above −3 dB up to the lower Nyquist (linear interpolation and soxr's QQ filter "
      "when down-sampling: their aliases in band say what that costs). Speeds are the "
      "benchmark run's, ours through the 16-bit entry, the peers' through float; – where the "
      "run has none. The speed column is for orientation only: its rows are of unequal "
      "quality, and speeds at matched quality are in [speed.md](speed.md).\n")
    for c in PEER_CONVERSIONS:
        w("### %s\n" % conv_label(c))
        w(peer_table(res, speeds, c) + "\n")

    w("## Matched quality\n")
    w("Speed is compared with a peer only at matched quality: a level matches a peer's "
      "setting when its 0.1 dB pass-band edge is at least as high and its worst spurious "
      "component at least as low, both read off tones through the very converter objects "
      "that are timed (`bench/velmo_matched`: 200 log-spaced and 200 linear tones at −1 dBFS "
      "up to the input Nyquist frequency, a 16384-point FFT of the settled output with a "
      "Kaiser window, β = 20; the edge bisected between the tones around it; the spurious "
      "level the strongest component of any tone's output other than the tone itself, "
      "aliases and images near the band edges included). The speed pages take their matched "
      "tables from the same run ([speed.md](speed.md#at-matched-quality)).\n")
    w("This is the one place that says where the design cannot follow:\n")
    for name in FOREIGN_BLOCKS:
        w(blocks.begin(name) + foreign.get(name, "") + blocks.end(name))

    w("## How it is measured\n")
    w("- **Magnitude response** (ours): with the ratio num/den in lowest terms, every output "
      "and input sample meet on a grid of in_rate·den points per second, and the converter "
      "is one FIR on that grid. num impulses at different phases read every tap; an impulse "
      "of −32768 reads a plain coefficient table exactly, and the interpolated table is read "
      "with 16 impulse heights and averaged. The FIR's FFT, divided by den, is the response; "
      "the −0.1 dB and −3 dB points are refined by bisection on its exact DTFT.\n"
      "- **Ripple**: peak-to-peak gain from 0 Hz to the −0.1 dB point, without the final "
      "roll-off.\n"
      "- **Aliases inside the band** (impulses): the filter's highest gain beyond the mirror "
      "of the −3 dB point about the lower Nyquist (2·Nyquist − f₋₃), i.e. at every frequency "
      "whose alias or image lands inside the band.\n"
      "- **Tones** (ours and peers alike): 16-bit sines at −1 dBFS, 275 in the pass band and "
      "about 400 from the −3 dB point to the input Nyquist (denser where copies start to fall "
      "inside the band); 8192 output samples after 50 ms are read with a Kaiser window "
      "(β = 20) at the exact frequencies of the tone and of its spectral copies k·in_rate ± f "
      "(k ≤ 4). \"Aliases inside the band\" is the worst copy that lands below the −3 dB "
      "point or comes from a tone below it; \"worst alias\" is the worst copy of a tone at or "
      "above the −3 dB point, wherever it lands. Copies within 12 bins of the tone, of 0 Hz or "
      "of the output Nyquist cannot be read apart and are left out.\n"
      "- **THD+N**: 1 s of a 997 Hz tone at −1 dBFS; the tone and any offset are fitted by "
      "least squares and everything else, over the whole output band, unweighted, is the "
      "THD+N (relative to the tone) and the noise (dBFS, full-scale sine = 0 dBFS).\n"
      "- **Speed**: not measured here. Every speed on this page is the speed benchmark's "
      "(`bench/velmo_bench`, [bench/RESULTS.md](../bench/RESULTS.md)), of the run named at "
      "the top, as on every other page: one pinned core, 1024-frame blocks, output frames "
      "per second.\n"
      "- The measuring code has its own checks (`tests/quality_report/`, run by ctest): a moving "
      "average and a windowed sinc give their known responses, a 16-bit tone its known THD+N, "
      "plain decimation its full-level alias, and an FIR converter built with numpy its "
      "known alias figures.\n")
    w("Raw figures: [quality/results.json](quality/results.json).\n")
    return "\n".join(out)


def texts(root):
    """The texts, by path below root, from the figures in docs/quality/results.json
    (and the matched benchmark's section of docs/quality.md, as it stands)."""
    docs = os.path.join(root, "docs")
    res = figures.Figures.from_summary(os.path.join(docs, "quality", "results.json"))
    speeds = speeds_of(root)
    picks = figures.pick_levels(res)
    lines = level_lines(res, picks, speeds)
    page = os.path.join(docs, "quality.md")
    have = open(page).read() if os.path.exists(page) else ""
    foreign = {name: blocks.content(have, name) or "" for name in FOREIGN_BLOCKS}
    return {"docs/quality-levels.txt": "\n".join(lines + [speed_line(speeds)]) + "\n",
            "docs/quality.md": markdown(res, picks, lines, face_defaults(root), speeds,
                                        foreign)}


def write_texts(root):
    for path, text in texts(root).items():
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


def stale_texts(root):
    """The texts that differ from what would be written, each with a diff."""
    return blocks.stale(root, texts(root), "results.json")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    if not args.check:
        write_texts(args.root)
        return 0
    stale = stale_texts(args.root)
    for report in stale:
        print(report, file=sys.stderr)
    if stale:
        print("doc_text: these pages are written by tools/quality_report/doc_text.py; change the "
              "generator, not the page, and rerun it", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
