#!/usr/bin/env bash
# Builds the library as it is at a git revision (default: main) into a static
# archive whose every symbol carries the prefix velmo_baseline_, so that the
# matched benchmark links it beside the build under test and times both in
# one run, on one core (configure with -DVELMO_BENCH_BASELINE=OUT_DIR).
#   bench/build-baseline.sh [REVISION] [OUT_DIR]   (OUT_DIR: build/baseline)
set -euo pipefail
rev=${1:-main}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${2:-$root/build/baseline}" && cd "${2:-$root/build/baseline}" && pwd)
src="$out/src"
rm -rf "$src" && mkdir -p "$src"
git -C "$root" archive "$rev" | tar -x -C "$src"
cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMODSP_BUILD_TESTS=OFF \
    -DVELMODSP_BUILD_TOOLS=OFF -DVELMODSP_BUILD_PYTHON=OFF -DVELMODSP_BUILD_ALSA=OFF >/dev/null
cmake --build "$out/build" --target velmodsp_static -j "${JOBS:-4}" >/dev/null
lib="$out/build/src/libvelmodsp.a"
# Only the symbols the archive defines: what it takes from libc keeps its name.
nm -g --defined-only "$lib" | awk 'NF == 3 { print $3 " velmo_baseline_" $3 }' | sort -u \
    >"$out/rename.txt"
objcopy --redefine-syms="$out/rename.txt" "$lib" "$out/libvelmo_baseline.a"
echo "$rev $(git -C "$root" rev-parse --short "$rev")" >"$out/revision.txt"
echo "baseline: $out/libvelmo_baseline.a ($(cat "$out/revision.txt"))"
