#!/usr/bin/env bash
# Makes the waiting page's picture and every bundle icon from one source, the drawn mark:
#   dist/icon.png            512 x 512, 8-bit RGB, not interlaced
#   config/icons/*.png       32, 128 and 256 (128x128@2x) pixels, 32-bit RGBA
#   config/icons/icon.ico    16, 24, 32, 48, 64 and 256 pixels, each stored as PNG
#   config/icons/icon.icns   128, 256 and 512 pixels (ic07, ic08, ic09), PNG
# Needs python3, ImageMagick and icoutils (scripts/install-deps.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$root/config/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ImageMagick 6 installs "convert"; prefer Debian's own binary over any other on PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert="$(command -v convert)"

python3 "$root/tools/icons/draw_icon.py" 512 "$root/dist/icon.png"
mkdir -p "$icons"

# Scaled copies of the one source, forced to 8-bit RGBA.
scaled() {
  "$convert" "$root/dist/icon.png" -filter Lanczos -resize "$1x$1" -alpha on \
    -define png:color-type=6 -define png:bit-depth=8 -strip "PNG32:$2"
}

scaled 32 "$icons/32x32.png"
scaled 128 "$icons/128x128.png"
scaled 256 "$icons/128x128@2x.png"

ico_args=()
for size in 16 24 32 48 64 256; do
  scaled "$size" "$work/$size.png"
  ico_args+=("--raw=$work/$size.png")
done
icotool -c -o "$icons/icon.ico" "${ico_args[@]}"

scaled 128 "$work/128.png"
scaled 512 "$work/512.png"
python3 - "$icons/icon.icns" "$work/128.png" "$work/256.png" "$work/512.png" <<'PY'
# ICNS: "icns" and the file's length, then entries of a 4-byte type, the entry's
# length (header included) and its PNG data; all lengths big-endian.
import struct, sys
out, pngs = sys.argv[1], sys.argv[2:]
body = b""
for kind, path in zip((b"ic07", b"ic08", b"ic09"), pngs):
    data = open(path, "rb").read()
    body += kind + struct.pack(">I", 8 + len(data)) + data
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
