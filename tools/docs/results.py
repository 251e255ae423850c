"""The benchmark's results, as the pages quote them.

bench/RESULTS.md is the one file the benchmark runs write: each program
writes its section between markers (`<!-- NAME: begin -->` ...
`<!-- NAME: end -->`, or `<!-- NAME -->` ... `<!-- /NAME -->`), with a line
that names its run (program, date, machine) and its tables.  Every speed a
page shows is read from here, so that a page cannot show a figure of
another run; pages.py and the quality report (tools/quality_report) quote
the sections through this module.

Plain Python, so that the check of the pages runs wherever python3 does.
"""

import re

MARKER = re.compile(r"^<!-- (/?)([\w.-]+)(?:: ([^>]*?))? -->$")
DATE = re.compile(r"\b(\d{4}-\d{2}-\d{2})\b")

# The program that writes each section, where its text does not say.
PROGRAMS = {"js_bench": "bench/run-js-bench.sh", "arm-model": "bench/arm/model.py"}
# The host, where its text names none.
MACHINES = {"arm-model": "LLVM's models of ARM cores, code run under QEMU"}


class Table:
    """One Markdown table: its heading (the last heading above it), its
    caption (the paragraph right above it, if any), its columns and rows."""

    def __init__(self, heading, caption, columns, rows):
        self.heading, self.caption, self.columns, self.rows = heading, caption, columns, rows

    def row(self, **match):
        """The one row whose cells equal `match` (column names with spaces
        given as keyword arguments with underscores)."""
        want = {k.replace("_", " "): str(v) for k, v in match.items()}
        found = [r for r in self.rows if all(r.get(k) == v for k, v in want.items())]
        if len(found) != 1:
            raise KeyError("%s: %d rows match %r" % (self.heading, len(found), want))
        return found[0]

    def find(self, **match):
        """The row, or None where the run has none."""
        try:
            return self.row(**match)
        except KeyError:
            return None


class Section:
    """What one run of one benchmark program wrote."""

    def __init__(self, name, lines):
        self.name = name
        self.text = "\n".join(lines)
        self.tables = []
        self.title, self.about = "", ""
        heading, paragraph, caption, table = "", [], "", None
        for line in lines + [""]:
            if line.startswith("|"):
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if table is None:
                    table = Table(heading, caption, cells, [])
                elif not all(set(c) <= set("-: ") for c in cells):
                    table.rows.append(dict(zip(table.columns, cells)))
                continue
            if table is not None:
                self.tables.append(table)
                table, caption = None, ""
            if line.startswith("#"):
                heading = line.lstrip("#").strip()
                self.title = self.title or heading
                paragraph, caption = [], ""
            elif line.strip():
                paragraph.append(line.strip())
            elif paragraph:
                caption = " ".join(paragraph)
                if not self.about and self.title:
                    self.about = caption
                paragraph = []
        match = re.search(r"`([^`]+)`", self.about)
        self.program = PROGRAMS.get(name) or (match.group(1) if match else name)
        match = DATE.search(self.about)
        self.date = match.group(1) if match else None
        self.machine = MACHINES.get(name) or machine_of(self.about)

    def _matching(self, heading, caption):
        return [t for t in self.tables if t.heading == heading and
                (t.caption.startswith(caption) if caption else not t.caption)]

    def table(self, heading, caption=None):
        """The table under `heading` whose caption starts with `caption`
        (None: the one right below its heading)."""
        found = self._matching(heading, caption)
        if len(found) != 1:
            raise KeyError("%s: %d tables under %r with a caption starting %r"
                           % (self.name, len(found), heading, caption))
        return found[0]

    def has_table(self, heading, caption=None):
        return bool(self._matching(heading, caption))

    def run_name(self):
        """The run, as every figure taken from it names it."""
        return "`%s` of %s on %s" % (self.program, self.date or "an undated run", self.machine)


def machine_of(about):
    """The host, briefly: what follows "Machine:" (or the run's date and a
    colon), else what names a processor."""
    match = (re.search(r"Machine: ([^;.]*(?:\.\d[^;.]*)*)", about) or
             re.search(r"\d{4}-\d{2}-\d{2}(?: [\d:]+ UTC)?: ([^;.]*)", about))
    text = match.group(1) if match else about
    fields = [f.strip() for f in text.split(",")]
    cpu = [f for f in fields if re.search(r"EPYC|Xeon|Ryzen|Core|Cortex|ARM", f)]
    return (cpu[0] if cpu else fields[0]).split(";")[0].strip()


class Results:
    """Every section of bench/RESULTS.md, by name."""

    def __init__(self, path):
        with open(path) as f:
            lines = f.read().split("\n")
        self.sections = {}
        name, body = None, []
        for line in lines:
            m = MARKER.match(line.strip())
            if m is None:
                if name is not None:
                    body.append(line)
                continue
            # Any marker ends the section before it; all but the closing
            # ones begin the next.
            closing, marker, note = m.groups()
            if name is not None:
                self.sections[name] = Section(name, body)
                name, body = None, []
            if not closing and note != "end":
                name, body = marker, []
        if name is not None:
            self.sections[name] = Section(name, body)

    def __getitem__(self, name):
        return self.sections[name]


def number(cell):
    """The leading figure of a cell ("208.29 (32%)" -> 208.29), None for "-"."""
    match = re.match(r"\s*(-?\d+(?:\.\d+)?)", cell or "")
    return float(match.group(1)) if match else None


def speeds(results):
    """The speeds every page quotes: the matched benchmark's run where
    RESULTS.md has one, else the speed benchmark's."""
    if "velmo_matched" in results.sections:
        return MatchedSpeeds(results)
    return Speeds(results)


class Speeds:
    """The speeds of the library's levels and of the peers, from the speed
    benchmark's section: one core, output frames per second, the kernels
    the library picks on the benchmark's host (the widest instruction set
    its CPU runs, the last kernel column of the tables)."""

    SECTION = "velmo_bench"
    UNIT = "million output frames per second"

    def __init__(self, results):
        self.section = results[self.SECTION]
        columns = self.section.table(self._heading((44100, 48000))).columns
        self._column = [c for c in columns if c.endswith(" Mfps (eff.)")][-1]
        self.kernel = self._column[:-len(" Mfps (eff.)")]

    @staticmethod
    def _heading(conv):
        return "%d -> %d" % conv

    def library(self, q, conv, channels="mono", entry="int16"):
        """Level q's speed, M output frames/s; None where the run has none."""
        if not self.section.has_table(self._heading(conv)):
            return None
        row = self.section.table(self._heading(conv)).find(
            quality=q, channels=channels, entry=entry)
        return number(row[self._column]) if row else None

    def peer(self, name, conv, channels="mono", entry="float"):
        """A peer setting's speed ("soxr MQ"), M output frames/s, or None."""
        if not self.section.has_table(self._heading(conv), "Peers"):
            return None
        row = self.section.table(self._heading(conv), "Peers").find(peer=name)
        return number(row["%s %s" % (channels, entry)]) if row else None

    def run_line(self):
        """The run and the unit, as a page that shows these speeds names them."""
        return "%s: %s on one core, the %s kernels the library picks there" % (
            self.section.run_name(), self.UNIT, self.kernel)


class MatchedSpeeds(Speeds):
    """The same, from the matched benchmark's table of every setting's
    speed: a row per setting ("q4" as the library picks its kernels, "soxr
    MQ"), a column per conversion and channels, "int16, float" in each."""

    SECTION = "velmo_matched"
    TABLE = "Every setting's speed"

    def __init__(self, results):
        self.section = results[self.SECTION]
        self.kernel = "own choice of"
        self._table = self.section.table(self.TABLE)

    @staticmethod
    def _column(conv, channels):
        def khz(rate):
            return "%g" % (rate / 1000.0)
        return "%s→%s %s int16, float" % (khz(conv[0]), khz(conv[1]), channels)

    def _cell(self, setting, conv, channels, entry):
        row = self._table.find(setting=setting)
        cell = row.get(self._column(conv, channels)) if row else None
        if not cell:
            return None
        value = number(cell.split(",")[0 if entry == "int16" else 1])
        return value or None

    def library(self, q, conv, channels="mono", entry="int16"):
        return self._cell("q%d" % q, conv, channels, entry)

    def peer(self, name, conv, channels="mono", entry="float"):
        return self._cell(name, conv, channels, entry)

    def run_line(self):
        return "%s: %s on one core, the kernels the library picks there" % (
            self.section.run_name(), self.UNIT)
