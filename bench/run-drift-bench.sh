#!/usr/bin/env bash
# The clock-drift benchmark: builds bench/drift_bench.cpp against this tree's
# library and against main's before the drift work (7926d80, where the issue
# measured it; or REV), runs both on one pinned core with the host's load
# noted before and after, and writes the tables between the drift_bench
# markers of bench/RESULTS.md and docs/drift.md.  Not run by CI.
# Usage: bash bench/run-drift-bench.sh [--core N] [--rev REV]
set -euo pipefail
cd "$(dirname "$0")/.."
core=13
rev=$(git rev-parse 7926d80)
while [ $# -gt 0 ]; do
    case "$1" in
    --core) core=$2; shift 2 ;;
    --rev) rev=$(git rev-parse "$2"); shift 2 ;;
    *) echo "usage: $0 [--core N] [--rev REV]" >&2; exit 2 ;;
    esac
done
work=build/drift-bench
main=$work/main-${rev:0:12}
# The main branch's library as the ci preset builds it (sources and build
# made anew: an archive's files carry the commit's times, older than any
# build), and this tree's benchmark against both.
rm -rf "$main"
mkdir -p "$main/src"
git archive "$rev" | tar -x -C "$main/src"
cmake -S "$main/src" -B "$main/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMODSP_BUILD_TESTS=OFF -DVELMODSP_BUILD_TOOLS=OFF -DVELMODSP_BUILD_PYTHON=OFF \
    -DVELMODSP_BUILD_ALSA=OFF >/dev/null
cmake --build "$main/build" -j 6 --target velmodsp_static >/dev/null
cmake -S . -B "$work/ours" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMODSP_BUILD_TESTS=OFF \
    -DVELMODSP_BUILD_BENCH=ON -DVELMODSP_BUILD_PYTHON=OFF -DVELMODSP_BUILD_ALSA=OFF \
    "-DVELMO_DRIFT_BASELINE=$PWD/$main/build/src/libvelmodsp.a" >/dev/null
cmake --build "$work/ours" -j 6 --target drift_bench drift_bench_baseline >/dev/null

before=$(uptime | sed 's/.*load average: //')
taskset -c "$core" "$work/ours/bench/drift_bench_baseline" --tsv >"$work/main.tsv"
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
taskset -c "$core" "$work/ours/bench/drift_bench" --baseline "$work/main.tsv" \
    --host "$(uname -m), ${cpu}, $(nproc) cores, pinned to core ${core}; main at ${rev:0:7}; load average before ${before}, after LOAD_AFTER" \
    >"$work/report.md"
after=$(uptime | sed 's/.*load average: //')
sed -i "s/LOAD_AFTER/${after}/" "$work/report.md"
python3 - "$work/report.md" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
begin, end = "<!-- drift_bench: begin -->", "<!-- drift_bench: end -->"
for path in ("bench/RESULTS.md", "docs/drift.md"):
    body = open(path).read()
    # The page on drift has a heading of its own for the section.
    own = text if path.startswith("bench/") else text.split("\n", 2)[2]
    section = f"{begin}\n{own}{end}\n"
    if begin in body:
        body = re.sub(re.escape(begin) + ".*?" + re.escape(end) + "\n?", lambda m: section, body,
                      flags=re.S)
    else:
        body = body.rstrip("\n") + "\n\n" + section
    open(path, "w").write(body)
PY
echo "bench/RESULTS.md, docs/drift.md: drift section written (load ${before} -> ${after})" >&2
