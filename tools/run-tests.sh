#!/usr/bin/env bash
# Builds the library with warnings as errors and runs the whole test suite.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh build cli
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
