#!/usr/bin/env bash
# The port's aplay and arecord, which do not install beside the native ones.
exec bash "$(dirname "$0")/../fetch-target-programs.sh" arm64 alsa-utils
