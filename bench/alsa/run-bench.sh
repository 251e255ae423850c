#!/usr/bin/env bash
# CPU time of aplay playing stereo 16-bit audio through a rate PCM onto the
# null device, per second of audio, for the velmo converters beside
# alsa-lib's built-in linear one, and for aplay onto the null device with no
# conversion (what aplay itself costs).  Pinned to one core, best of PASSES
# runs.  Writes the ALSA section of bench/RESULTS.md.
# Usage: bench/alsa/run-bench.sh [BUILD_DIR] [PASSES (7)] [CPU (2)]
# BUILD_DIR defaults to the build of the documented steps, build/default, or
# else build/ci, whichever has the converter and its tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
built() { [ -f "$1/alsa/plugins/libasound_module_rate_velmo.so" ] && [ -x "$1/tests/alsa/alsa_stream_test" ]; }
build=${1:-}
if [ -z "$build" ]; then
    for candidate in build/default build/ci; do
        if built "$candidate"; then build=$candidate; break; fi
    done
fi
passes=${2:-7}
cpu=${3:-2}
built "${build:-build/default}" || {
    echo "run-bench: no ALSA converter and tests in ${build:-build/default or build/ci};" \
        "build them first: cmake --preset default && cmake --build --preset default" >&2
    exit 1
}
plugins=$build/alsa/plugins
harness=$build/tests/alsa/alsa_stream_test

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp bench/alsa/asoundrc "$work/home/.asoundrc"
seconds=300
for rate in 44100 48000; do "$harness" tone "$work/in-$rate.raw" $rate 2 $((seconds * rate)); done

# Best user + system time of `aplay DEVICE` over the passes, in seconds.
cpu_time() {
    local device=$1 rate=$2 best=""
    for _ in $(seq "$passes"); do
        local t
        t=$( { TIMEFORMAT='%3U %3S'; time HOME="$work/home" ALSA_PLUGIN_DIR="$plugins" \
            taskset -c "$cpu" aplay -q -D "$device" -t raw -f S16_LE -c 2 -r "$rate" \
            --period-size=1024 --buffer-size=4096 "$work/in-$rate.raw" >/dev/null 2>&1; } 2>&1 )
        t=$(awk '{ printf "%.3f", $1 + $2 }' <<<"$t")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

rows=""
for pair in "44100 48000" "48000 44100"; do
    read -r from to <<<"$pair"
    base=$(cpu_time "null" "$from")
    for converter in linear velmo_q0 velmo velmo_q10; do
        t=$(cpu_time "bench_rate:CONVERTER=$converter,RATE=$to" "$from")
        rows+=$(awk -v f="$from" -v o="$to" -v c="$converter" -v t="$t" -v b="$base" -v s=$seconds \
            'BEGIN { printf "| %d -> %d | %s | %.2f | %.2f |\n", f, o, c, 1000 * t / s,
                     1000 * (t - b) / s }')
        rows+=$'\n'
    done
done

section=$(cat <<END
<!-- alsa-rate-converter: written by bench/alsa/run-bench.sh -->
## ALSA rate converter

\`bench/alsa/run-bench.sh\` on $(date -u +%Y-%m-%d): aplay plays ${seconds} s of stereo S16 through a
\`rate\` PCM onto the \`null\` device (periods of 1024 client frames), pinned to one core, best
user + system CPU time of ${passes} runs, per second of audio. The last column subtracts aplay
onto the null device without conversion at the input rate: it is the rate PCM's own work
(copies, pointer bookkeeping; the linear row is mostly that) plus the converter's. Machine:
$(uname -m), $(nproc) cores, shared with other work while measured.

| conversion | converter | aplay CPU, ms per s of audio | above plain aplay, ms per s |
|---|---|---|---|
${rows%$'\n'}
<!-- /alsa-rate-converter -->
END
)
results=bench/RESULTS.md
/usr/bin/python3 - "$results" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], sys.argv[2]
text = open(path).read()
pattern = re.compile(r"<!-- alsa-rate-converter:.*?<!-- /alsa-rate-converter -->", re.S)
text = pattern.sub(lambda m: section, text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(path, "w").write(text.rstrip("\n") + "\n")
PY
echo "$section"
