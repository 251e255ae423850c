#!/usr/bin/env bash
# Builds the library and runs the tone example (installs missing packages).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target tone_example >/dev/null
exec build/default/examples/tone_example "$@"
