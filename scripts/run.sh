#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it. TOLVAREN_URL in the
# environment builds it for another service address (a loopback stand-in, say).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build="${BUILD_DIR:-build}"
url_setting=()
if [ -n "${TOLVAREN_URL:-}" ]; then url_setting=("-DTOLVAREN_URL=${TOLVAREN_URL}"); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${url_setting[@]}"
cmake --build "$build" --parallel "$(nproc)"
exec "$build/tolvaren" "$@"
