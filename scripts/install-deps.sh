#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Tolvaren desktop.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # Build tools
  build-essential cmake ninja-build pkg-config clang-format python3
  # Libraries of the program
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libicu-dev libpng-dev libglib2.0-dev
  # Unit tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Fuzzers (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
  clang-14 libclang-rt-14-dev clang
  # End-to-end tests: a real X display, a window manager, input, D-Bus,
  # Mesa's DRI drivers (WebKit aborts without them) and screenshots
  xvfb xauth openbox xdotool x11-utils dbus dbus-x11 libgl1-mesa-dri
  # Other window managers the window's remembered place is tested under
  xfwm4 metacity
  python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 imagemagick desktop-file-utils
  # GIO's proxy resolver module, through which a test serves a listed outside host
  glib-networking
  # Signing update packages in tests
  minisign
  # Icon generation (also the installed icons, made from the program's .ico)
  icoutils
  # The install test: the desktop's link handler (xdg-open, xdg-mime) and the validators of the
  # installed desktop entry (desktop-file-utils, above) and AppStream metadata
  xdg-utils appstream
  # The Windows build: mingw-w64 with posix threads, windres, and Wine to run its tests
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
