#!/usr/bin/env bash
# Regenerates the quality report from the real library: docs/quality.md,
# docs/quality-levels.txt and docs/quality/*.png.  Builds the library (default
# preset) and the measuring helper, measures every level and the peers, then
# draws.  Takes a few minutes.  The speeds the pages show are the speed
# benchmark's (bench/RESULTS.md), not measured here.
#   QUALITY_JOBS   parallel measuring processes (default: cores - 1)
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/install-deps.sh build quality
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target velmodsp >/dev/null

work=build/quality
mkdir -p "$work"
lib=build/default/src
c++ -std=c++17 -O2 -Wall -Wextra -Werror -Iinclude tools/quality_report/engines.cpp \
    -o "$work/quality_engines" -L"$lib" -Wl,-rpath,"$PWD/$lib" \
    -lvelmodsp -lsamplerate -lsoxr -lzita-resampler

# Debian's interpreter: it is the one that has python3-numpy and matplotlib.
py=/usr/bin/python3
"$py" tools/quality_report/measure_all.py --lib "$lib/libvelmodsp.so" \
    --engines "$work/quality_engines" --work "$work" \
    --jobs "${QUALITY_JOBS:-$(( jobs > 1 ? jobs - 1 : 1 ))}"
"$py" tools/quality_report/render.py --work "$work" --root .
echo "quality: wrote docs/quality.md, docs/quality-levels.txt and docs/quality/" >&2
