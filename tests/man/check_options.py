"""The options of velmo-resample --help and those of its manual page, both ways.

Usage: check_options.py VELMO_RESAMPLE PAGE_SOURCE

Options of --help: every line indented by fewer than eight spaces that starts
with "-"; its leading words that look like options ("-r,", "--rate",
"--name=VALUE") are the names.  Options of the page: in its OPTIONS section,
every line that starts with "*-"; the starred words that look like options
are the names.  Each set must equal the other.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"--?[A-Za-z0-9][-A-Za-z0-9]*")


def help_options(program):
    text = subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout
    names = set()
    for line in text.splitlines():
        stripped = line.lstrip(" ")
        if not stripped.startswith("-") or len(line) - len(stripped) >= 8:
            continue
        for word in stripped.split():
            match = OPTION.fullmatch(word.rstrip(",").split("=", 1)[0])
            if not match:
                break  # the value name or the description
            names.add(match.group(0))
    return names


def page_options(path):
    names, section = set(), None
    with open(path, encoding="utf-8") as page:
        for line in page:
            if line.startswith("# "):
                section = line[2:].strip()
            elif section == "OPTIONS" and line.startswith("*-"):
                names.update(m for m in re.findall(r"\*([^*\s]+)\*", line)
                             if OPTION.fullmatch(m))
    return names


def main():
    program, page = sys.argv[1:3]
    in_help, in_page = help_options(program), page_options(page)
    if not in_help:
        sys.exit(f"no options found in {program} --help")
    failed = False
    for name in sorted(in_help - in_page):
        print(f"{page}: option {name} of --help is missing from OPTIONS", file=sys.stderr)
        failed = True
    for name in sorted(in_page - in_help):
        print(f"{page}: option {name} is not in --help", file=sys.stderr)
        failed = True
    if failed:
        sys.exit(1)
    print(f"{len(in_help)} options, the same in --help and in the page: "
          + " ".join(sorted(in_help)))


if __name__ == "__main__":
    main()
