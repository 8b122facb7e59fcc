#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
if [ -x "$build/tolvaren" ]; then
  exec "$build/tolvaren" "$@"
fi
echo "Nothing to run yet: the program tolvaren is not part of the build." >&2
exit 1
