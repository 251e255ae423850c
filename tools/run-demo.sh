#!/usr/bin/env bash
# Builds everything, writes a four-second stereo sample at 44100 Hz and
# converts it with velmo-resample, which prints its summary.  Installs the
# Debian packages it needs when they are missing.
# Usage: tools/run-demo.sh [RATE [QUALITY]]   (defaults: 48000 and 8)
set -euo pipefail
cd "$(dirname "$0")/.."
rate=${1:-48000}
quality=${2:-8}

bash tools/install-deps.sh build cli
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)"; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-demo: the build failed" >&2
    exit 1
fi

demo=build/default/demo
mkdir -p "$demo"
/usr/bin/python3 tools/make_sample.py "$demo/sample-44100.wav"
build/default/cli/velmo-resample --force -q "$quality" -r "$rate" \
    "$demo/sample-44100.wav" "$demo/sample-$rate.wav"
echo "run-demo: $demo/sample-44100.wav converted to $demo/sample-$rate.wav"
