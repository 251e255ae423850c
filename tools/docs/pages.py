"""The generated blocks of the pages, each written from the one source of
its answer, and the checks that keep them so.

  the level advice     the quality report's picks (docs/quality/results.json,
                       tools/quality_report/figures.py)
  the defaults         each face's own source constant
                       (FACE_SOURCES of tools/quality_report/doc_text.py)
  the speeds           the benchmark's run, bench/RESULTS.md (results.py)

(The ratios each level builds are the Python module's own answer, from the
library's filter plan: tests/python holds docs/python.md's table to it.)

docs/quality.md and docs/quality-levels.txt are written whole by
tools/quality_report/doc_text.py from the same sources; the pages here keep
their own words and hold only small marked blocks (blocks.py).

Usage: pages.py [--root .] [--check]
       pages.py --self-test
  --check   write nothing; fail when a block differs from its source, when
            a page shows a speed outside a generated block, when a block the
            benchmark writes shows a figure its run does not have, or when
            docs/building.md misses a switch of the build.
"""

import argparse
import glob
import os
import re
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "quality_report"))

import blocks  # noqa: E402
import doc_text  # noqa: E402
import figures  # noqa: E402
import results  # noqa: E402
from figures import CONVERSIONS, LEVELS  # noqa: E402


class Facts:
    """Everything the blocks are written from."""

    def __init__(self, root):
        self.root = root
        self.quality = figures.Figures.from_summary(
            os.path.join(root, "docs", "quality", "results.json"))
        self.picks = figures.pick_levels(self.quality)
        self.defaults = doc_text.face_defaults(root)
        self.results = results.Results(os.path.join(root, "bench", "RESULTS.md"))

    def best_alias_level(self):
        return min(LEVELS, key=lambda q: self.quality.worst_alias(q, CONVERSIONS))


# ------------------------------------------------------------------ helpers

def db(x):
    """A level in dB as the pages print it, with a true minus sign."""
    return ("%.0f" % x).replace("-", "−")


def wrap(text, width=76):
    """Markdown as the pages keep it: paragraphs and list items wrapped,
    tables and blank lines as they are."""
    out = []
    for line in text.split("\n"):
        if not line.strip() or line.startswith("|"):
            out.append(line)
            continue
        held = re.sub(UNIT, "\\1\0\\2", line)
        lines = textwrap.wrap(held, width, subsequent_indent="  " if line.startswith("- ") else "",
                              break_long_words=False, break_on_hyphens=False)
        out += [wrapped.replace("\0", " ") for wrapped in lines]
    return "\n".join(out)


# A figure and its unit, which a line break must not part.
UNIT = re.compile(r"(\d) (ms|µs|kHz|Hz|dB|CPUs|threads|channels|M\b)")


def wrap_plain(text, width):
    """Lines of plain text, a figure kept beside its unit."""
    held = re.sub(UNIT, "\\1\0\\2", text)
    return [line.replace("\0", " ") for line in textwrap.wrap(held, width)]


# ---------------------------------------------------------------- the advice

# How each face's page names the face and spells a level.
FACES = {
    "converter": ("`velmo-resample`", "`-q %d`"),
    "python": ("`resample()` and `Resampler`", "`quality=%d`"),
    "javascript": ("`resample()` and `Resampler`", "`{ quality: %d }`"),
    "alsa": ("the converter `velmo`", "`velmo_q%d`"),
}


def advice_figures(f):
    res, top, best = f.quality, LEVELS[-1], f.best_alias_level()
    return dict(voice=f.picks["voice"], playback=f.picks["playback"], file=f.picks["file"],
                best=best, best_db=res.worst_alias(best, CONVERSIONS), top=top,
                top_band=res.narrowest_band(top, CONVERSIONS),
                top_db=res.worst_alias(top, CONVERSIONS))


def default_sentence(f, face, why):
    conv = f.defaults["converter"]
    if face is None:
        return ("Without a level given, `velmo-resample` takes %d, the Python and JavaScript "
                "packages %d, the ALSA plugin %d; C and C++ name one in every creation (%s)."
                % (conv, f.defaults["python"], f.defaults["alsa"], why))
    if face == "c":
        return ("The C and C++ interfaces have no default: every creation names its level "
                "(the other faces' defaults and why: %s)." % why.replace("[why]",
                                                                     "[default levels]"))
    name, spelling = FACES[face]
    level = f.defaults[face]
    if face == "converter":
        return "Without `-q` the converter takes %d (%s)." % (level, why)
    if level == conv:
        return "Without a level, %s take %d, as `velmo-resample` does (%s)." % (
            name, level, why)
    return ("Without a level, %s take%s %d, not `velmo-resample`'s %d: the same samples give "
            "the converter's words with %s (%s)." % (
                name, "" if " and " in name else "s", level, conv, spelling % conv, why))


def advice_markdown(f, face, quality_page):
    a = advice_figures(f)
    why = "[why](%s#default-levels)" % quality_page
    text = ("**Which level.** From [the quality report's measurements](%s#in-short): "
            "**%d** for voice (16 ↔ 48 kHz), **%d** for music playback (44.1 ↔ 48 kHz in real "
            "time), **%d** for file conversion. No level is best at everything: %d has the best "
            "alias rejection (%s dB at worst), %d the widest band (−3 dB at %.3f of the lower "
            "Nyquist) with aliases up to %s dB. " % (
                quality_page, a["voice"], a["playback"], a["file"], a["best"], db(a["best_db"]),
                a["top"], a["top_band"], db(a["top_db"])))
    return wrap(text + default_sentence(f, face, why)) + "\n"


def advice_plain(f):
    a = advice_figures(f)
    return ("Which level: %d for voice (16 <-> 48 kHz), %d for music playback (44.1 <-> 48 kHz "
            "in real time), %d for file conversion. No level is best at everything: %d has the "
            "best alias rejection (%.0f dB at worst), %d the widest band (-3 dB at %.3f of the "
            "lower Nyquist) with aliases up to %.0f dB." % (
                a["voice"], a["playback"], a["file"], a["best"], a["best_db"], a["top"],
                a["top_band"], a["top_db"]))


def advice_scdoc(f):
    text = advice_plain(f) + " Without *-q* the converter takes %d." % f.defaults["converter"]
    return "\n".join(wrap_plain(text, 78)) + "\n"


def advice_docstring(f):
    """The quality paragraph of help(velmodsp), as the macro the module's
    docstring (python/src/docstrings.h) is joined from."""
    text = ("Quality levels 0..10 (default %d): longer filters reach closer to the Nyquist "
            "frequency and cost more.  %s  velmo-resample's default is %d: quality=%d gives "
            "its words.  docs/quality.md has the measurements." % (
                f.defaults["python"], advice_plain(f), f.defaults["converter"],
                f.defaults["converter"]))
    lines = wrap_plain(text, 72)
    # As clang-format lays a macro out (ColumnLimit 100 in .clang-format).
    quoted = ['    "%s%s"' % (line.replace('"', '\\"'), "\\n" if i < len(lines) - 1 else "")
              for i, line in enumerate(lines)]
    body = ["#define VELMODSP_DOC_LEVELS"] + quoted
    return "\n".join(line.ljust(99) + "\\" if i < len(body) - 1 else line
                     for i, line in enumerate(body)) + "\n"


# ----------------------------------------------------------------- the speeds

def _range(values, pattern="%.1f", sep="–"):
    lo, hi = min(values), max(values)
    return pattern % lo if pattern % lo == pattern % hi else (pattern % lo) + sep + (pattern % hi)


def _times(cell):
    """The "(2.0x)" of a cell."""
    m = re.search(r"\(([\d.]+)x\)", cell)
    return float(m.group(1))


def _load(section):
    m = re.search(r"load average ([\d.]+)", section.text)
    end = re.search(r"Load average at the end: ([\d.]+)", section.text)
    return (m.group(1) if m else "unknown", end.group(1) if end else "unknown")


def python_speed(f):
    """The Python benchmark's figures, a bullet per table the run has."""
    sec = f.results["python_bench"]
    ms = sec.table("One-shot, 10 s of 48 kHz float32 (ms per call, speed-up of velmodsp)")
    cols = [c for c in ms.columns if c != "converter"]
    ours = ms.row(converter="velmodsp q%d (default)" % f.defaults["python"])
    low = min(cols, key=lambda c: results.number(ours[c]))
    high = max(cols, key=lambda c: results.number(ours[c]))

    def times(name):
        return _range([_times(ms.row(converter=name)[c]) for c in cols])

    pinned = re.search(r"Pinned to CPUs \[([\d, ]+)\]", sec.about)
    cpus = [int(c) for c in pinned.group(1).split(",")] if pinned else []
    start, end = _load(sec)
    bullets = [
        "On 10 s of 48 kHz float32, one thread each, the default level takes %s ms (%s) to %s "
        "ms (%s) per call: %s× faster than `scipy.signal.resample_poly`, %s× than resampy "
        "`kaiser_fast`, %s× than torchaudio's wide Kaiser preset and %s× than its fast one; "
        "level 0 is %s× faster than torchaudio's default." % (
            ours[low], arrows(low), ours[high], arrows(high), times("scipy resample_poly"),
            times("resampy kaiser_fast"), times("torchaudio kaiser best (width 64)"),
            times("torchaudio kaiser fast (width 16)"),
            times("torchaudio default (hann, width 6)"))]

    heading = "Channels first against time first: 5 s of float32, one thread (ms per call)"
    if sec.has_table(heading):
        t = sec.table(heading)
        ratios = [float(r["(C, T) / (T, C)"]) for r in t.rows]
        channels = sorted({int(r["channels"]) for r in t.rows})
        convs = sorted({khz(r["conversion"]) for r in t.rows})
        bullets.append(
            "Channels first, `(C, T)` with `axis=-1`, takes %s× the time of `(T, C)` at %s "
            "channels (5 s, one thread, %s); both layouts give the library the same words." % (
                _range(ratios, "%.2f"), ", ".join(map(str, channels[:-1])) + " and %d"
                % channels[-1], " and ".join(convs)))

    heading = "Batch (16, 441000) float32, 44.1 -> 16 kHz, axis=-1: threads (ms per call)"
    if sec.has_table(heading):
        t = sec.table(heading)
        cols_t = [c for c in t.columns if c != "converter"]

        def both(name):
            row = t.row(converter=name)
            return " and ".join(row[c] for c in cols_t)

        bullets.append(
            "A batch `(16, 441000)` float32, 44.1 → 16 kHz, `axis=-1`, on %s: level 4 takes "
            "%s ms, level 0 %s ms; torchaudio's cached `transforms.Resample` takes %s ms "
            "(default) and %s ms (kaiser_best)." % (
                " and ".join(cols_t), both("velmodsp q4"), both("velmodsp q0"),
                both("torchaudio Resample default"), both("torchaudio Resample kaiser_best")))

    heading = "Batch: (16, 1, 160000) float32, 48 -> 16 kHz, axis=-1, one thread each"
    if sec.has_table(heading):
        t = sec.table(heading)
        bullets.append(
            "The batch `(16, 1, 160000)` float32, 48 → 16 kHz with `axis=-1`: %s ms, %s× "
            "faster than torchaudio's Kaiser preset (width 16) on the same tensor." % (
                t.rows[0]["ms per call"], _times(t.rows[1]["ms per call"])))

    binding = sec.table("The binding over the C library (same conversion, ms per call)")
    share = {r["conversion (default quality)"]: r for r in binding.rows}
    int16 = [results.number(r["binding's share"].lstrip("+")) for k, r in share.items()
             if k.endswith("int16")]
    mono = [r for k, r in share.items() if k.endswith("mono float32")][0]
    stereo = [r for k, r in share.items() if k.endswith("stereo float32")][0]
    bullets.append(
        "The binding adds %s%% to the library's time for int16; for float32 it adds the "
        "rounding of every input sample to a word (%s at 48 → 44.1 kHz stereo, %s at "
        "48 → 16 kHz mono, where the library's own work per input sample is smallest: %s ms "
        "for 480000 samples)." % (_range(int16), stereo["binding's share"],
                                  mono["binding's share"], mono["library"]))

    short = sec.table("Threads: eight independent streams of 20 ms chunks, calls per second")
    long_ = sec.table("Threads: eight independent streams of 1 s chunks, calls per second")
    clib = sec.table("Threads: 1 s chunks through the C library alone, no Python, calls per "
                     "second")
    threads = [c for c in short.columns if c.endswith("threads")]
    most = threads[-1]
    int16_case, f32_case = short.rows[0]["case"], short.rows[1]["case"]

    def scaling(case):
        return _range([_times(short.row(case=case)[c]) for c in threads], "%.2f")

    bullets.append(
        "Eight streams of 20 ms chunks on 1 to %s: %s× one thread's calls per second for %s, "
        "%s× for %s (the GIL stays held for such calls). Of 1 s chunks, %s give %s× and %s× "
        "one thread's rate, where the C library alone, with no Python in the loop, gives %s× "
        "and %s× on the same cores." % (
            most, scaling(int16_case), arrows(int16_case), scaling(f32_case), arrows(f32_case),
            most, _times(long_.row(case=int16_case)[most]),
            _times(long_.row(case=f32_case)[most]), _times(clib.row(case=int16_case)[most]),
            _times(clib.row(case=f32_case)[most])))

    head = ("From %s ([RESULTS.md](../bench/RESULTS.md#python-package) has every row), pinned "
            "to %d CPUs; host load average %s at the start and %s at the end:" % (
                sec.run_name(), len(cpus), start, end))
    return wrap(head + "\n\n" + "\n".join("- " + b for b in bullets)) + "\n"


def khz(conversion):
    """"44100 -> 16000" as the pages write it: "44.1 → 16 kHz"."""
    a, b = (int(x) for x in re.findall(r"\d+", conversion))
    return "%g → %g kHz" % (a / 1000.0, b / 1000.0)


def arrows(text):
    """A conversion as the pages write it: "mono -> 16k" as "mono → 16 kHz"."""
    text = re.sub(r"(\d)k\b", r"\1 kHz", text)
    return text.replace(" -> ", " → ").replace("->", " → ")


def python_streams(f):
    sec = f.results["python_bench"]
    t = sec.table("Streaming 8 -> 16 kHz mono int16, 20 ms chunks (160 frames in, 320 out)")
    per_call = [results.number(r["process_bytes(bytes) µs/call"]) for r in t.rows]
    binding = [results.number(r["overhead µs (array, bytes)"].split(",")[1]) for r in t.rows]
    levels = [r["quality"] for r in t.rows]
    streams = 1e6 / (max(per_call) * 50)
    return wrap("A voice server: one `Resampler` per call, 20 ms of 8 kHz PCM16 in, 16 kHz out. "
            "Each `process_bytes()` costs %s µs, %s µs of it the binding's (quality %s, "
            "8 → 16 kHz, in %s), so one core keeps up with about %d such streams; the calls "
            "keep the GIL, so threads serving many calls run at one thread's rate, no slower."
            % (_range(per_call), _range(binding), " and ".join(levels), sec.run_name(),
               round(streams, -3))) + "\n"


def alsa_costs(f):
    measured = f.results["alsa-rate-converter"]
    arm = f.results["arm-model"]
    x86 = measured.table("ALSA rate converter", "`bench/alsa/run-bench.sh`")
    caption = "Modeled CPU time per second of output"
    a32 = arm.table("ARM target armhf-2ch", caption)
    a64 = arm.table("ARM target aarch64-2ch", caption)
    conv = "44100 -> 48000"
    names = [("velmo_q0", 0, "`velmo_q0`"), ("velmo", f.defaults["alsa"],
                                             "`velmo` (quality %d)" % f.defaults["alsa"]),
             ("velmo_q10", 10, "`velmo_q10`")]
    above = "above plain aplay, ms per s"
    rows = ["| converter | x86-64, measured | Cortex-A72, armhf, NEON | Cortex-A72, AArch64, "
            "NEON | Cortex-A72, armhf, scalar |", "|---|---|---|---|---|"]
    for name, q, label in names:
        arm_row = dict(conversion="44100→48000", quality=q)
        rows.append("| %s | %s ms | %s ms | %s ms | %s ms |" % (
            label, x86.row(conversion=conv, converter=name)[above],
            a32.row(**arm_row)["NEON"], a64.row(**arm_row)["NEON"],
            a32.row(**arm_row)["scalar"]))
    default = results.number(a32.row(conversion="44100→48000", quality=f.defaults["alsa"])["NEON"])
    linear = x86.row(conversion=conv, converter="linear")[above]
    return wrap(
        "What it costs, per second of 48 kHz stereo (44.1 -> 48 kHz): on x86-64 measured by "
        "`bash bench/alsa/run-bench.sh` (%s: aplay's CPU time above aplay without conversion, "
        "on one core, shared with other work while measured; the rate PCM's own copying is in "
        "it: alsa-lib's `linear` converter costs %s ms there); on a Cortex-A72 at 1.5 GHz "
        "(a Raspberry Pi 4) modeled by `bench/arm/model.py --channels 2` (%s), which runs the "
        "module's entry, `velmo_resampler_process_interleaved_int`, under QEMU and the "
        "kernel's blocks through LLVM's Cortex-A72 model: the conversion's cycles only, "
        "without the rate PCM's work, cache misses or the entry's copies. The armhf build "
        "takes NEON on any core that has it, as the A72 does; the scalar column is a core "
        "without it.\n\n%s\n\nAt the default level that is %.1f %% of one A72 core." % (
            measured.run_name(), linear, arm.run_name(), "\n".join(rows), default / 10.0)) + "\n"


def readme_speed(f):
    speeds = results.speeds(f.results)
    convs = [(44100, 48000), (48000, 44100), (48000, 16000), (16000, 48000)]
    levels = sorted({LEVELS[0], f.picks["voice"], f.picks["playback"], f.picks["file"],
                     LEVELS[-1]})
    rows = ["| level | " + " | ".join("%g → %g kHz" % (a / 1000.0, b / 1000.0)
                                      for a, b in convs) + " |",
            "|---|" + "---|" * len(convs)]
    for q in levels:
        rows.append("| %d | " % q + " | ".join(
            doc_text.fmt(speeds.library(q, c), "%.1f") for c in convs) + " |")
    return wrap("Mono int16, %s:\n\n%s" % (speeds.run_line(), "\n".join(rows))) + "\n"


# ------------------------------------------------------------ the blocks' map

def quality_link(page):
    return os.path.relpath("docs/quality.md", os.path.dirname(page) or ".")


BLOCKS = [
    ("README.md", "levels", lambda f: advice_markdown(f, None, quality_link("README.md"))),
    ("README.md", "speed", readme_speed),
    ("docs/c-api.md", "levels", lambda f: advice_markdown(f, "c", "quality.md")),
    ("docs/velmo-resample.md", "levels",
     lambda f: advice_markdown(f, "converter", "quality.md")),
    ("docs/python.md", "levels", lambda f: advice_markdown(f, "python", "quality.md")),
    ("docs/javascript.md", "levels", lambda f: advice_markdown(f, "javascript", "quality.md")),
    ("docs/alsa.md", "levels", lambda f: advice_markdown(f, "alsa", "quality.md")),
    ("docs/man/velmo-resample.1.scd.in", "levels", advice_scdoc),
    ("python/src/docstrings.h", "levels", advice_docstring),
    ("docs/python.md", "speed", python_speed),
    ("docs/python.md", "speed-streams", python_streams),
    ("docs/alsa.md", "costs", alsa_costs),
]

# Blocks the benchmark's programs write themselves, with the sections of
# bench/RESULTS.md their figures may come from.
FOREIGN = {"velmo_matched": ("velmo_matched", "velmo_bench")}

# The pages whose speeds must all stand in blocks.  docs/speed.md is the
# benchmark's own page and bench/RESULTS.md its log.
# docs/quality.md and docs/quality-levels.txt are written whole by the
# quality report, which its own test keeps current (quality_texts_current).
def scanned_pages(root):
    pages = ["README.md"] + sorted(
        os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return [p for p in pages if p not in ("docs/speed.md", "docs/quality.md")]


SPEED = re.compile(
    r"\d[\d.,]*\s*(?:[–-]\s*\d[\d.,]*\s*)?"
    r"(?:M (?:output |input )?frames(?:/s| per second)|Mfps|ms per (?:call|s\b)|µs(?:/call| per)"
    r"|times real time|[×x] (?:faster|as fast|one thread)|M output frames)")


# ------------------------------------------------------------------- checks

def generated(root, facts):
    """{path: text} of every page with a generated block, as it should read."""
    pages = {}
    for path, name, make in BLOCKS:
        text = pages.get(path)
        if text is None:
            with open(os.path.join(root, path)) as fh:
                text = fh.read()
        pages[path] = blocks.replace(text, name, make(facts))
    return pages


def foreign_figures(root, facts, text, path):
    """What is wrong with the blocks of `text` that the benchmark writes."""
    problems = []
    for name, sections in FOREIGN.items():
        body = blocks.content(text, name)
        # The measured figures: not the rates that name a conversion.
        measured = re.sub(r"\d+(?:\.\d+)?\s*(?:→|->)\s*\d+(?:\.\d+)?|\d+(?:\.\d+)? ?kHz",
                          "", body or "")
        figures_shown = re.findall(r"\d+\.\d+", measured)
        if not figures_shown:
            continue
        have = [facts.results.sections[s] for s in sections if s in facts.results.sections]
        # A block names its run by the run's date (a benchmark's page text
        # may leave the program out), or, for an undated run, its program.
        named = [s for s in have if (s.date in body if s.date else s.program in body)]
        if not named:
            problems.append("%s: block %s names no run of %s in bench/RESULTS.md"
                            % (path, name, " or ".join(sections)))
            continue
        for figure in figures_shown:
            if not any(figure in s.text for s in named):
                problems.append("%s: block %s shows %s, which its run (%s) does not have"
                                % (path, name, figure, named[0].run_name()))
    return problems


def speeds_outside_blocks(root):
    problems = []
    for path in scanned_pages(root):
        with open(os.path.join(root, path)) as fh:
            text = fh.read()
        for lineno, line in enumerate(blocks.outside(text).split("\n"), 1):
            for m in SPEED.finditer(line):
                problems.append("%s: \"%s\" is a speed outside a generated block" % (
                    path, m.group(0)))
    return problems


SWITCH = re.compile(r"(?:option\(|set\()\s*(VELMO(?:DSP)?_[A-Z0-9_]+)\b([^)]*)", re.S)


def switches(root):
    """Every setting of the build: its options and cache variables."""
    found = set()
    files = glob.glob(os.path.join(root, "**", "CMakeLists.txt"), recursive=True)
    files += glob.glob(os.path.join(root, "cmake", "*.cmake"))
    for path in files:
        rel = os.path.relpath(path, root)
        if rel.startswith(("build", ".git")) or "/build/" in rel:
            continue
        with open(path) as fh:
            for m in SWITCH.finditer(fh.read()):
                if m.group(0).startswith("option(") or "CACHE" in m.group(2):
                    found.add(m.group(1))
    return found


def undocumented_switches(root):
    with open(os.path.join(root, "docs", "building.md")) as fh:
        page = fh.read()
    table = page[page.index("## Switches"):]
    return ["docs/building.md: the switch %s is not in its table" % name
            for name in sorted(switches(root)) if "`%s`" % name not in table]


# Where a page states a face's default in its own words: the pattern of the
# sentence and the face whose source constant it must equal.
DEFAULT_MENTIONS = [
    ("README.md", r"# quality (\d+) by default", "python"),
    ("docs/python.md", r"# quality (\d+) by default", "python"),
    ("docs/velmo-resample.md", r"filter quality, default (\d+)", "converter"),
    ("docs/corpus-dask.md", r"\(default (\d+), the\s+converter's", "corpus"),
    ("docs/javascript.md", r"default level is (\d+), as in Python", "javascript"),
    ("docs/alsa.md", r"The names are `velmo`\s+\(quality (\d+):", "alsa"),
    ("docs/c-api.md", r"They use level (\d+), the converter's default", "examples"),
    ("docs/c-api.md", r"quality 0\.\.10 \(default (\d+)\)", "examples"),
]


def wrong_defaults(root, facts):
    problems = []
    for path, pattern, face in DEFAULT_MENTIONS:
        with open(os.path.join(root, path)) as fh:
            found = re.findall(pattern, fh.read())
        if not found:
            problems.append("%s: no longer says the default of %s as /%s/: check what it says "
                            "against FACE_SOURCES, then mend DEFAULT_MENTIONS" % (
                                path, face, pattern))
        problems += ["%s: says the default of %s is %s, its source says %d" % (
            path, face, n, facts.defaults[face]) for n in found
            if int(n) != facts.defaults[face]]
    return problems


def check(root, facts):
    problems = blocks.stale(root, generated(root, facts), "its sources")
    for path in ["README.md", "docs/quality.md"]:
        with open(os.path.join(root, path)) as fh:
            problems += foreign_figures(root, facts, fh.read(), path)
    problems += speeds_outside_blocks(root)
    problems += undocumented_switches(root)
    problems += wrong_defaults(root, facts)
    return problems


def self_test():
    """The checks on small fixtures, so that a check that can no longer fail
    (a pattern that matches nothing, a block never read) fails here."""
    import tempfile

    run = ("<!-- velmo_bench: begin -->\n# Benchmark results\n\nWritten by `bench/velmo_bench` "
           "on 2030-01-02. Machine: AMD EPYC, Linux.\n\n## 44100 -> 48000\n\n"
           "| quality | entry | channels | AVX2 Mfps (eff.) |\n|---|---|---|---|\n"
           "| 4 | int16 | mono | 183.43 (57%) |\n<!-- velmo_bench: end -->\n")
    named = "From `bench/velmo_bench` of 2030-01-02: 183.43 M output frames"
    cases = [  # what, files, the problem expected (None: none)
        ("a speed outside any block", {"README.md": "q4 runs at 183.4 M frames/s.\n"},
         "is a speed outside"),
        ("a speed inside a block", {"README.md": blocks.begin("speed") + "183.4 M frames/s\n"
                                    + blocks.end("speed")}, None),
        ("a benchmark's block with its run's figures",
         {"README.md": blocks.begin("velmo_matched") + named + "\n" + blocks.end("velmo_matched")},
         None),
        ("a benchmark's block with a figure of another run",
         {"README.md": blocks.begin("velmo_matched") + named + ", 99.99 Mfps\n"
          + blocks.end("velmo_matched")}, "does not have"),
        ("a benchmark's block naming no run",
         {"README.md": blocks.begin("velmo_matched") + "183.43\n" + blocks.end("velmo_matched")},
         "names no run"),
        ("a switch of the build left out",
         {"CMakeLists.txt": 'option(VELMODSP_NEW_THING "x" OFF)\n'}, "VELMODSP_NEW_THING"),
    ]
    failures = 0
    for what, files, want in cases:
        with tempfile.TemporaryDirectory() as root:
            tree = {"README.md": "", "docs/building.md": "## Switches\n", "CMakeLists.txt": "",
                    "bench/RESULTS.md": run}
            tree.update(files)
            for path, text in tree.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as fh:
                    fh.write(text)

            class Fixture:
                results = results.Results(os.path.join(root, "bench", "RESULTS.md"))
            problems = (speeds_outside_blocks(root) + undocumented_switches(root)
                        + foreign_figures(root, Fixture, tree["README.md"], "README.md"))
        ok = not problems if want is None else any(want in p for p in problems)
        failures += not ok
        print("%s %s%s" % ("ok  " if ok else "FAIL", what, "" if ok else ": %r" % problems))
    # Both benchmarks' tables give the same lookups.
    matched = ("<!-- velmo_matched: begin -->\n## Speed at matched quality\n\nOne run of "
               "`bench/velmo_matched` on 2030-01-03 12:00 UTC: AMD EPYC, Linux.\n\n"
               "### Every setting's speed\n\n| setting | 44.1→48 mono int16, float |\n"
               "|---|---|\n| q4 | 253.5, 241.1 |\n| soxr MQ | 192.7, 201.9 |\n"
               "<!-- velmo_matched: end -->\n")
    with tempfile.TemporaryDirectory() as root:
        for name, text, want in (("velmo_bench", run, (183.43, None)),
                                 ("velmo_matched", matched + run, (253.5, 201.9))):
            with open(os.path.join(root, "RESULTS.md"), "w") as fh:
                fh.write(text)
            sp = results.speeds(results.Results(os.path.join(root, "RESULTS.md")))
            got = (sp.library(4, (44100, 48000)), sp.peer("soxr MQ", (44100, 48000)))
            ok = got == want and sp.section.name == name and sp.library(6, (44100, 48000)) is None
            failures += not ok
            print("%s the speeds of a %s run%s" % ("ok  " if ok else "FAIL", name,
                                                   "" if ok else ": %r" % (got,)))
    try:
        blocks.replace(blocks.begin("a") + blocks.begin("a") + blocks.end("a"), "a", "x")
        print("FAIL a block opened twice is refused")
        failures += 1
    except ValueError:
        print("ok   a block opened twice is refused")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    facts = Facts(args.root)
    if not args.check:
        for path, text in generated(args.root, facts).items():
            with open(os.path.join(args.root, path), "w") as fh:
                fh.write(text)
        return 0
    problems = check(args.root, facts)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print("pages: %d problems; the blocks are written by tools/docs/pages.py (build target "
              "update_doc_blocks): change their sources or the generator, not the page"
              % len(problems), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
