#!/usr/bin/env bash
# Builds the library with warnings as errors and runs the whole test suite.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh build hardening
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

# Hardening.  The API fuzzer for a bounded time, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
bash fuzz/run-fuzzer.sh 60

# The thread test under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# Memcheck over a representative subset of the ci build: no errors, no leaks.
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
for test in "c_api_test" "fuzz_regression_tests" "alloc_update_fault_tests" "thread_tests" \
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
