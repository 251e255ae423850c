#!/usr/bin/env bash
# The installed converter: `cmake --install` into a temporary prefix puts the
# module and the names of the levels in ALSA's plugin directory under it, and
# aplay loads it from there, the library found through the module's run path.
# Usage: alsa_installed_test.sh BUILD_DIR PLUGIN_DIR_UNDER_PREFIX HARNESS WORK_DIR
set -euo pipefail
build=$1
plugin_subdir=$2
harness=$3
work=$4
fail() { echo "alsa_installed_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" --component Runtime >/dev/null
plugins="$work/prefix/$plugin_subdir"
[ -f "$plugins/libasound_module_rate_velmo.so" ] || fail "no module in $plugins"
for q in 0 1 2 3 4 5 6 7 8 9 10; do
    [ "$(readlink "$plugins/libasound_module_rate_velmo_q$q.so")" = libasound_module_rate_velmo.so ] ||
        fail "velmo_q$q is not a link to the module"
done

"$harness" tone "$work/tone.raw" 44100 2 44100
ALSA_PLUGIN_DIR=$plugins aplay -v -D "velmo_play:FILE=$work/out.raw,CONVERTER=velmo_q7" \
    -t raw -f S16_LE -r 44100 -c 2 "$work/tone.raw" >"$work/aplay.log" 2>&1 ||
    { cat "$work/aplay.log"; fail "aplay with the installed module failed"; }
grep -q "Converter: velmo quality 7" "$work/aplay.log" || { cat "$work/aplay.log"; fail "not velmo_q7"; }
"$harness" fit "$work/out.raw" 48000 2 44100 44100 12 0 || fail "installed module's output"
echo "alsa_installed_test: all passed"
