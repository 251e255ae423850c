#!/usr/bin/env bash
# Builds the library with warnings as errors and runs the whole test suite,
# natively and then cross-built for ARMv7-A hard-float under qemu-arm.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh build armhf packaging cli reference quality-tests
jobs=$(nproc 2>/dev/null || echo 2)

for preset in ci armhf; do
    echo "== $preset" >&2
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
