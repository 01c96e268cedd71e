#!/usr/bin/env bash
# Builds Corvane and runs every test, three times over:
#   build/       the normal build and its tests;
#   build-asan/  the whole test suite again, widget tests included (offscreen),
#                under AddressSanitizer, UndefinedBehaviorSanitizer (undefined
#                behaviour aborts the test) and LeakSanitizer, built with -O1;
#   build-fuzz/  bounded, reproducible runs of the fuzz targets in fuzz/
#                (clang, libFuzzer with ASan and UBSan; fixed seed and inputs).
# Every part runs even when an earlier one fails; the script fails when any
# part failed.
cd "$(dirname "$0")"
source tools/setup.sh
corvane_install "${corvane_packages[@]}" "${corvane_test_packages[@]}" || exit 1

failed=()
jobs="$(nproc)"
took() { echo "test.sh: $1 took $((SECONDS - start)) s on $jobs cores" >&2; start=$SECONDS; }
start=$SECONDS

if corvane_build build; then
  (cd build && ctest --output-on-failure -j "$jobs") || failed+=(tests)
else
  failed+=(build)
fi
took "the normal build and tests"

# No leak or error report is silenced: the sanitizers' findings fail the test.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if corvane_build build-asan -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF \
     -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"; then
  (cd build-asan && ctest --output-on-failure -j "$jobs") || failed+=(sanitizer-tests)
else
  failed+=(sanitizer-build)
fi
took "the sanitizer build and tests"

if corvane_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON \
     -DCORVANE_WINDOW=OFF -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF; then
  (cd build-fuzz && ctest --output-on-failure -j "$jobs") || failed+=(fuzz-runs)
else
  failed+=(fuzz-build)
fi
took "the fuzz build and runs"

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
