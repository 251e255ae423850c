#!/usr/bin/env bash
# The installed converter: `cmake --install` into a temporary prefix puts the
# module and the names of the levels in ALSA's plugin directory under it, and
# aplay loads it from there, the library found through the module's run path.
# The drop-in configuration, linked into a conf.d folder as a distribution
# enables it, makes velmo the converter of a plug PCM, linear without it.
# Usage: alsa_installed_test.sh BUILD_DIR PLUGIN_DIR_UNDER_PREFIX CONF_DIR_UNDER_PREFIX
#                               HARNESS WORK_DIR
set -euo pipefail
build=$1
plugin_subdir=$2
conf_subdir=$3
harness=$4
work=$5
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
# A HOME of its own that sets no converter, but loads a conf.d folder as
# alsa.conf loads /etc/alsa/conf.d.
dropin="$work/prefix/$conf_subdir/60-velmo.conf"
[ -f "$dropin" ] || fail "no drop-in configuration at $dropin"
mkdir -p "$work/home" "$work/conf.d" "$work/no-plugins"
ln -s "$dropin" "$work/conf.d/60-velmo.conf"
cat >"$work/home/.asoundrc" <<END
@hooks [ { func load files [ "$work/conf.d" ] errors false } ]
pcm.plug_to_file {
    type plug
    slave { pcm { type file slave.pcm "null" file "$work/plug.raw" format "raw" } rate 48000 }
}
END
# Plays the tone through the plug PCM with PLUGIN_DIR as alsa-lib's plugin
# directory; the converter must be WANTED.
play_plug() {
    local plugin_dir=$1 wanted=$2
    rm -f "$work/plug.raw"
    HOME="$work/home" ALSA_PLUGIN_DIR=$plugin_dir aplay -v -D plug_to_file -t raw -f S16_LE \
        -r 44100 -c 2 "$work/tone.raw" >"$work/plug.log" 2>&1 ||
        { cat "$work/plug.log"; fail "aplay through plug failed"; }
    grep -q "Converter: $wanted" "$work/plug.log" || { cat "$work/plug.log"; fail "plug: not $wanted"; }
}
play_plug "$plugins" "velmo quality 4"
"$harness" fit "$work/plug.raw" 48000 2 44100 44100 12 0 || fail "drop-in's output"
play_plug "$work/no-plugins" "linear"
# A later file of the folder choosing the level with a converter block.
echo 'defaults.pcm.!rate_converter { name "velmo" quality 7 }' >"$work/conf.d/70-level.conf"
play_plug "$plugins" "velmo quality 7"
echo "alsa_installed_test: all passed"
