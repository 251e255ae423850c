"""The limits and delays docs/python.md and help(velmodsp) show are the
library's own: each table is read from the page and held to the module."""

import os
import re

import pytest

import velmodsp
from velmodsp import _velmodsp

PAGE = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")


def table_after(heading):
    """The rows of the first table under `heading`, as lists of cells."""
    with open(PAGE) as f:
        text = f.read()
    section = text[text.index(heading):]
    lines = [l for l in section.splitlines() if l.startswith("|")]
    rows = []
    for line in lines[2:]:
        if not re.match(r"\| \d", line):
            break
        rows.append([c.strip() for c in line.strip("|").split("|")])
    return rows


def test_the_ratios_table_is_the_library_s_filter_plan():
    rows = table_after("## Ratios each level builds")
    assert [tuple(int(c) for c in row) for row in rows] == \
        [tuple(r) for r in _velmodsp._limits()]
    # help(velmodsp) shows the same table.
    for level, taps, term, factor in _velmodsp._limits():
        assert f"| {level} | {taps} | {term} | {factor} |" in velmodsp.__doc__


@pytest.mark.parametrize("level", [0, 4, 8, 10])
def test_the_largest_whole_factor_is_where_creation_stops(level):
    # One more is refused by the plan, before any memory is taken.
    factor = _velmodsp._limits()[level][3]
    with pytest.raises(velmodsp.InvalidArgumentError, match="cannot create the resampler: .* (beyond|at most)"):
        velmodsp.Resampler(ratio=(factor + 1, 1), quality=level)


def test_the_delay_table_is_each_level_s_latency():
    rows = table_after("## The delay of each level")
    assert len(rows) == 11
    for level, taps, frames, *ms in rows:
        lat = velmodsp.Resampler(8000, 8000, quality=int(level)).input_latency
        assert (int(taps), int(frames)) == (_velmodsp._limits()[int(level)][1], lat)
        for cell, rate in zip(ms, (8000, 16000, 44100, 48000)):
            assert velmodsp.Resampler(rate, rate, quality=int(level)).input_latency == lat
            assert cell == f"{1000 * lat / rate:.3g} ms"
