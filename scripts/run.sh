#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it. TOLVAREN_URL in the
# environment builds it for another service address (a loopback stand-in, say), and
# TOLVAREN_IDENTIFIER gives that build an identifier of its own, so that it runs beside the
# real program instead of handing its start over to it. Only the program and its backend
# module are built, not the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build="${BUILD_DIR:-build}"
settings=()
if [ -n "${TOLVAREN_URL:-}" ]; then settings+=("-DTOLVAREN_URL=${TOLVAREN_URL}"); fi
if [ -n "${TOLVAREN_IDENTIFIER:-}" ]; then settings+=("-DTOLVAREN_IDENTIFIER=${TOLVAREN_IDENTIFIER}"); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}"
cmake --build "$build" --target tolvaren --parallel "$(nproc)"
exec "$build/tolvaren" "$@"
