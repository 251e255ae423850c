#!/usr/bin/env bash
# Builds the API fuzzer (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: fuzz/run-fuzzer.sh [seconds, default 60] [more libFuzzer options]
# The committed seeds in fuzz/corpus are only read; inputs the fuzzer finds go
# to build/fuzz/corpus and kept across runs, a crash input to
# build/fuzz/artifacts (copy it to fuzz/regressions to keep it as a test).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

mkdir -p build/fuzz/corpus build/fuzz/artifacts
log=build/fuzz/fuzz.log
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
build/fuzz/fuzz/api_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$@" \
    build/fuzz/corpus fuzz/corpus >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "api_fuzzer failed (exit $status); the end of $log:" >&2
    tail -n 60 "$log" >&2
    exit "$status"
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|new_units_added))' "$log"
