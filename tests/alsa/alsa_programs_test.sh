#!/usr/bin/env bash
# aplay and arecord through the converter, with the test-local configuration
# (HOME and ALSA_PLUGIN_DIR come from ctest).  The C harness writes the tones
# and fits the outputs.
# Usage: alsa_programs_test.sh HARNESS WORK_DIR
set -euo pipefail
harness=$1
work=$2
mkdir -p "$work"
cd "$work"
fail() { echo "alsa_programs_test: $*" >&2; exit 1; }

frames=88200
"$harness" tone tone-44100.raw 44100 2 $frames

# Playback at aplay's own periods and at periods in exact proportion to the
# rates (5292 -> 5760); -v names the converter and its level.
for period in default 1024 5292; do
    opts=()
    [ "$period" = default ] || opts=(--period-size=$period --buffer-size=$((4 * period)))
    rm -f out.raw
    aplay -v "${opts[@]}" -D "velmo_play:FILE=$PWD/out.raw" -t raw -f S16_LE -r 44100 -c 2 \
        tone-44100.raw >aplay.log 2>&1 || { cat aplay.log; fail "aplay failed"; }
    grep -q "Converter: velmo quality 4" aplay.log || { cat aplay.log; fail "aplay -v: no velmo"; }
    "$harness" fit out.raw 48000 2 $frames 44100 12 0 || fail "aplay, period $period"
done

# The one-line configuration: a plug PCM picks defaults.pcm.rate_converter.
rm -f out.raw
aplay -v -D "velmo_plug:FILE=$PWD/out.raw" -t raw -f S16_LE -r 44100 -c 2 tone-44100.raw \
    >aplay.log 2>&1 || { cat aplay.log; fail "aplay through plug failed"; }
grep -q "Converter: velmo quality 4" aplay.log || { cat aplay.log; fail "plug: not velmo"; }
"$harness" fit out.raw 48000 2 $frames 44100 12 0 || fail "aplay through plug"

# A level by name.
rm -f out.raw
aplay -v -D "velmo_play:FILE=$PWD/out.raw,CONVERTER=velmo_q10" -t raw -f S16_LE -r 44100 -c 6 \
    tone-44100.raw >aplay.log 2>&1 || { cat aplay.log; fail "aplay velmo_q10 failed"; }
grep -q "Converter: velmo quality 10" aplay.log || { cat aplay.log; fail "not velmo_q10"; }

# Capture the other way: arecord takes 44.1 kHz from the tests' 48 kHz
# source, at periods in proportion to the rates and not.  The capture must be
# the library's output for the source's signal, word for word; -v gives the
# source's period.
for period in 882 1000; do
    rm -f capture.raw
    arecord -v -D velmo_capture -t raw -f S16_LE -r 44100 -c 2 --period-size=$period \
        --buffer-size=$((4 * period)) -s $frames capture.raw >arecord.log 2>&1 ||
        { cat arecord.log; fail "arecord failed"; }
    slave_period=$(sed -n '/^Slave:/,$s/^ *period_size *: *\([0-9]*\)$/\1/p' arecord.log | head -n 1)
    [ -n "$slave_period" ] || { cat arecord.log; fail "arecord -v: no slave period"; }
    "$harness" capture capture.raw 2 $period "$slave_period" 4 || fail "arecord, period $period"
done

# A level in a converter block; a bad one is alsa-lib's error with the
# converter's reason.
rm -f out.raw
aplay -v -D "velmo_block:FILE=$PWD/out.raw,QUALITY=7" -t raw -f S16_LE -r 44100 -c 2 \
    tone-44100.raw >aplay.log 2>&1 || { cat aplay.log; fail "aplay with a converter block failed"; }
grep -q "Converter: velmo quality 7" aplay.log || { cat aplay.log; fail "block: not quality 7"; }
for bad in 11 -1 best; do
    if aplay -q -D "velmo_block:FILE=$PWD/out.raw,QUALITY=$bad" -t raw -f S16_LE -r 44100 -c 2 \
        tone-44100.raw >aplay.log 2>&1; then
        fail "aplay accepted quality $bad"
    fi
    grep -q "Cannot find rate converter" aplay.log &&
        grep -q "velmo: quality $bad: the level is a whole number from 0 to 10" aplay.log ||
        { cat aplay.log; fail "quality $bad: not alsa-lib's error and the reason"; }
done

# An unknown level is alsa-lib's error, not a crash.
if aplay -q -D "velmo_play:FILE=$PWD/out.raw,CONVERTER=velmo_q11" -t raw -f S16_LE -r 44100 \
    -c 2 tone-44100.raw >aplay.log 2>&1; then
    fail "aplay accepted velmo_q11"
fi
status=0
grep -q "Cannot find rate converter" aplay.log || status=1
[ $status -eq 0 ] || { cat aplay.log; fail "velmo_q11: not alsa-lib's error"; }
echo "alsa_programs_test: all passed"
