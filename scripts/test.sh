#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test.
# Then, each in a build folder of its own: the unit tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and, when clang is there, every fuzzer over its seed corpus and
# its saved crash inputs; last, the Windows pieces cross-built with mingw-w64 and tested under
# Wine. Arguments go to the first test run (ctest), e.g. -R <pattern>.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"
# --no-tests=error: a run in which no test ran is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "${CTEST_PARALLEL:-2}" "$@"

sanitize="${SANITIZE_BUILD_DIR:-build-sanitize}"
cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_WERROR=ON \
  -DTOLVAREN_SANITIZE=ON -DTOLVAREN_BENCHMARKS=OFF
cmake --build "$sanitize" --target tolvaren_unit_tests --parallel "$(nproc)"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  ctest --test-dir "$sanitize" -L unit --output-on-failure --no-tests=error \
  --parallel "${CTEST_PARALLEL:-2}"

if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  fuzz="${FUZZ_BUILD_DIR:-build-fuzz}"
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVAREN_WERROR=ON -DTOLVAREN_FUZZ=ON -DTOLVAREN_TESTS=OFF -DTOLVAREN_BENCHMARKS=OFF
  cmake --build "$fuzz" --target tolvaren_fuzzers --parallel "$(nproc)"
  ctest --test-dir "$fuzz" -L fuzz --output-on-failure --no-tests=error \
    --parallel "${CTEST_PARALLEL:-2}"
else
  echo "clang is not installed: the fuzzers are not built" >&2
fi
# The Windows pieces, cross-built with mingw-w64 and tested under Wine (label "windows").
./scripts/test-windows.sh
