"""Every relative link in the repository's Markdown files resolves.

A link resolves when its file (or folder) is tracked in the repository and,
for a link into a Markdown page with a #fragment, when that page has a
heading whose anchor is the fragment (anchors made as the usual renderers
make them: lower case, punctuation dropped, spaces to hyphens, -1, -2... for
repeats).  Links to other sites are not followed.  Code blocks and code spans
are not searched, since their brackets are not links.

Usage: markdown_links.py ROOT        check every tracked *.md under ROOT
       markdown_links.py --self-test check the checker on a small tree
"""

import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML = re.compile(r"""(?:href|src)\s*=\s*["']([^"']+)["']""")
HTML_ANCHOR = re.compile(r"""<a\s+(?:name|id)\s*=\s*["']([^"']+)["']""")
ATX = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SETEXT = re.compile(r"^\s{0,3}(=+|-+)\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """(line number, line, line with its code spans blanked) outside fenced
    code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        m = FENCE.match(line)
        if m:
            if fence is None:
                fence = m.group(1)
            elif m.group(1) == fence:
                fence = None
            continue
        if fence is None:
            yield number, line, CODE_SPAN.sub(lambda s: " " * len(s.group(0)), line)


def slug(heading):
    text = CODE_SPAN.sub(r"\2", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text only
    text = re.sub(r"<[^>]+>", "", text).strip().lower()
    return "".join(c for c in text if c.isalnum() or c in "_- ").replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    lines = list(prose_lines(text))
    for i, (number, line, prose) in enumerate(lines):
        found.update(HTML_ANCHOR.findall(prose))
        m = ATX.match(line)
        heading = m.group(2) if m else None
        underline = lines[i + 1] if i + 1 < len(lines) else (0, "", "")
        if heading is None and underline[0] == number + 1 and SETEXT.match(underline[1]) and \
                line.strip() and not line.lstrip().startswith("|"):
            heading = line.strip()
        if heading is None:
            continue
        base = slug(heading)
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else "%s-%d" % (base, n))
    return found


def links(text):
    for number, _, line in prose_lines(text):
        for pattern in (INLINE, REFERENCE, HTML):
            for target in pattern.findall(line):
                yield number, target.strip("<>")


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                             capture_output=True).stdout.decode()
        files = {f for f in out.split("\0") if f}
    except (OSError, subprocess.CalledProcessError):
        files = set()
        for top, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            for name in names:
                files.add(os.path.relpath(os.path.join(top, name), root))
    folders = set()
    for f in files:
        parent = os.path.dirname(f)
        while parent:
            folders.add(parent)
            parent = os.path.dirname(parent)
    return files, folders


def check(root):
    """The broken links under root, as 'page:line: target: reason' lines."""
    files, folders = tracked_files(root)
    pages = sorted(f for f in files if f.endswith(".md") and os.path.isfile(os.path.join(root, f)))
    texts = {p: open(os.path.join(root, p), encoding="utf-8").read() for p in pages}
    cache = {}
    broken = []
    for page in pages:
        for number, target in links(texts[page]):
            if SCHEME.match(target):
                continue
            path, _, fragment = target.partition("#")
            path = urllib.parse.unquote(path)
            if path.startswith("/"):
                resolved = os.path.normpath(path.lstrip("/"))
            elif path:
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path))
            else:
                resolved = page
            where = "%s:%d: %s" % (page, number, target)
            if resolved not in files and resolved.rstrip("/") not in folders:
                broken.append(where + ": no such file in the repository")
                continue
            if fragment and resolved.endswith(".md"):
                if resolved not in cache:
                    cache[resolved] = anchors(texts.get(resolved) or open(
                        os.path.join(root, resolved), encoding="utf-8").read())
                if urllib.parse.unquote(fragment).lower() not in cache[resolved]:
                    broken.append(where + ": no such heading")
    return broken


def self_test():
    tree = {
        "README.md": "# Top\n\n[ok](docs/a.md#a-b--c) [ok](docs/) [gone](docs/none.md)\n"
                     "`[not a link](nowhere.md)`\n\n```\n[nor this](nowhere.md)\n```\n"
                     "[site](https://example.org/x.md) [self](#top) [bad](#bottom)\n",
        "docs/a.md": "# A, b & `c`\n\n## Repeat\n\n## Repeat\n\nSetext\n---\n\n"
                     "[ok](../README.md) [ok](a.md#repeat-1) [ok](#setext) [bad](a.md#repeat-2)\n"
                     "[ref]: ../missing.txt\n",
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        try:  # without git the checker walks the tree instead
            subprocess.run(["git", "-c", "init.defaultBranch=main", "init", "-q", root],
                           check=True)
            subprocess.run(["git", "-C", root, "add", "."], check=True)
        except OSError:
            pass
        got = check(root)
    want = ["README.md:3: docs/none.md: no such file in the repository",
            "README.md:9: #bottom: no such heading",
            "docs/a.md:10: a.md#repeat-2: no such heading",
            "docs/a.md:11: ../missing.txt: no such file in the repository"]
    if got != want:
        print("markdown_links self-test: expected\n  %s\ngot\n  %s"
              % ("\n  ".join(want), "\n  ".join(got)))
        return 1
    print("markdown_links self-test: ok")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    broken = check(argv[1])
    for line in broken:
        print(line)
    print("markdown_links: %d broken link%s" % (len(broken), "" if len(broken) == 1 else "s"))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
