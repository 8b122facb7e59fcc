#!/usr/bin/env bash
# Cross-builds the Windows pieces with mingw-w64 and runs their tests (label "windows") under
# Wine, in a private prefix with a scratch HOME, a private X display and no session bus.
# The Wine server of that prefix is kept alive during the run and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${WINDOWS_BUILD_DIR:-build-windows}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-wine.XXXXXX")"
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_RUNTIME_DIR="$scratch/run" DBUS_SESSION_BUS_ADDRESS="disabled:"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A private display: Xvfb picks a free number and writes it to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display"

# A persistent server first, so each test's Wine process need not start one.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }

# The default browser records every address it is given.
export TOLVAREN_BROWSER_RECORD="$scratch/browser-addresses.txt"
: >"$TOLVAREN_BROWSER_RECORD"
cat >"$scratch/record-browser.sh" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$1" >>"$TOLVAREN_BROWSER_RECORD"
SCRIPT
chmod +x "$scratch/record-browser.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ \
  /d "$scratch/record-browser.sh" /f >/dev/null 2>&1

ctest --test-dir "$build" -L windows --output-on-failure --no-tests=error \
  --parallel "${CTEST_PARALLEL:-2}" "$@"
