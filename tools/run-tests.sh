#!/usr/bin/env bash
# Builds the library with warnings as errors and runs the whole test suite,
# natively, then cross-built for ARMv7-A hard-float under qemu-arm, for
# AArch64 under qemu-aarch64 (the converter and the ALSA plugin with the
# Debian ports' libraries and aplay) and for WebAssembly under Node (with the
# JavaScript package and its demo page in headless Chromium); builds the
# Debian packages for x86-64, armhf and arm64 and tests them installed.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh build armhf aarch64 armhf-target aarch64-target packaging cli reference \
    quality-tests hardening alsa docs python
jobs=$(nproc 2>/dev/null || echo 2)

for preset in ci armhf aarch64; do
    echo "== $preset" >&2
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

# The Debian packages (debian/), native and cross-built for armhf and arm64
# with Debian's cross toolchains, each checked by lintian, then installed
# with apt and used as a user would, and purged (as root: the machine's own
# package database).  The package builds run no tests (nocheck): the presets
# above have just run the same suite on the same sources, natively and under
# qemu.
bash tools/install-deps.sh debian debian-cross
native_arch=$(dpkg --print-architecture)
debian_outs=()
for arch in "$native_arch" armhf arm64; do
    profiles=cross,nocheck
    if [ "$arch" = "$native_arch" ]; then
        [ ${#debian_outs[@]} -eq 0 ] || continue  # built first
        profiles=nocheck
    fi
    echo "== debian $arch" >&2
    bash tests/install/debian_packages.sh "$arch" "build/debian/$arch" -j"$jobs" -P"$profiles"
    debian_outs+=("build/debian/$arch")
done
if [ "$(id -u)" -eq 0 ]; then
    bash tests/install/debian_install_test.sh "${debian_outs[@]}"
else
    echo "debian_install_test: skipped, it installs packages: run as root" >&2
fi

# The API reference from the public headers; any Doxygen warning fails it.
cmake --build --preset ci --target docs

# Hardening.  The API fuzzer for a bounded time, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
bash fuzz/run-fuzzer.sh 60

# The thread test under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# Memcheck over a representative subset of the ci build: no errors, no leaks.
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --suppressions=tests/valgrind.supp
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
for test in "c_api_test" "cxx_api_tests_exceptions" "core_tests" "stream_control_tests" "golden_variant_tests" \
    "simd_equivalence_tests" "fuzz_regression_tests" "alloc_update_fault_tests" "thread_tests" \
    "hazards_tests --gtest_filter=-Hazards.LargestChannelCountWhoseBuffersFit"; do
    echo "memcheck: $test"
    # shellcheck disable=SC2086
    "${memcheck[@]}" build/ci/tests/$test >build/ci/memcheck.log 2>&1 ||
        { cat build/ci/memcheck.log; exit 1; }
done

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# WebAssembly: both modules' digests and kernel equivalence under Node, then
# the JavaScript package's tests (exactness against the native build above,
# streaming, errors, memory, the worklets and the playback queue, the types,
# the packed package, its bundles by esbuild, webpack, Rollup and Vite run in
# Node and in headless Chromium, and the demo page).  The package's test
# tools and the bundlers come from the npm registry, each project from its
# own package-lock.json; the tests run offline.
bash tools/install-deps.sh wasm browser
(cd js && npm ci --no-audit --no-fund --prefer-offline)
(cd js/test/bundlers && npm ci --no-audit --no-fund --prefer-offline)
cmake --preset wasm
cmake --build --preset wasm -j "$jobs"
VELMODSP_NATIVE_BUILD="$PWD/build/ci" ctest --preset wasm -j "$jobs"
