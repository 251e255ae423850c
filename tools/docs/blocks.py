"""Generated blocks inside hand-written files.

A block is the text between two marker lines, `<!-- NAME: begin -->` and
`<!-- NAME: end -->` in Markdown (as the benchmark's programs write theirs
into bench/RESULTS.md), or the same words after a comment sign in other
files: `// NAME: begin` in C++, `; NAME: begin` in scdoc, `# NAME: begin`
in Python.  The markers stay where the page's author put them; only what is
between them is written, so the rest of the page is the author's.
"""

import difflib
import re

_MARKER = r"^[ \t]*(?:<!--|//|;|#)[ \t]*%s: %s\b.*$\n?"


def begin(name):
    return "<!-- %s: begin -->\n" % name


def end(name):
    return "<!-- %s: end -->\n" % name


def _span(text, name):
    """(start, stop) of the content of block `name`, or None; raises when
    the block is opened twice or left open."""
    opens = list(re.finditer(_MARKER % (re.escape(name), "begin"), text, re.MULTILINE))
    closes = list(re.finditer(_MARKER % (re.escape(name), "end"), text, re.MULTILINE))
    if not opens and not closes:
        return None
    if len(opens) != 1 or len(closes) != 1 or closes[0].start() < opens[0].end():
        raise ValueError("block %s: want one begin and one end after it, found %d and %d"
                         % (name, len(opens), len(closes)))
    return opens[0].end(), closes[0].start()


def content(text, name):
    """What block `name` holds, or None where the text has no such block."""
    span = _span(text, name)
    return None if span is None else text[span[0]:span[1]]


def replace(text, name, new):
    """The text with block `name` holding `new`; raises where it has none."""
    span = _span(text, name)
    if span is None:
        raise KeyError("no block %s" % name)
    if new and not new.endswith("\n"):
        new += "\n"
    return text[:span[0]] + new + text[span[1]:]


def names(text):
    """The names of every block the text opens."""
    return re.findall(r"^[ \t]*(?:<!--|//|;|#)[ \t]*([\w.-]+): begin\b", text, re.MULTILINE)


def outside(text):
    """The text without the content of its blocks (the markers stay)."""
    for name in names(text):
        try:
            text = replace(text, name, "")
        except ValueError:
            pass
    return text


def stale(root, wanted, source):
    """For each {path: text} of `wanted` whose file below `root` reads
    otherwise, a short diff naming `source`, what the text is written from."""
    out = []
    for path, text in wanted.items():
        with open("%s/%s" % (root, path)) as fh:
            have = fh.read()
        if have != text:
            diff = difflib.unified_diff(have.splitlines(), text.splitlines(), path,
                                        "%s (from %s)" % (path, source), lineterm="", n=1)
            out.append("\n".join(list(diff)[:40]))
    return out
