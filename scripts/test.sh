#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"
# --no-tests=error: a run in which no test ran is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "${CTEST_PARALLEL:-2}" "$@"
# The Windows pieces, cross-built with mingw-w64 and tested under Wine (label "windows").
./scripts/test-windows.sh
