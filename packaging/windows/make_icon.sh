#!/usr/bin/env bash
# Makes tervalo.ico, the Windows programs' icon, from the desktop icon packaging/tervalo.svg: one
# image for each size that Explorer, the taskbar and the title bar ask for, at 100 % to 200 %.
# Run again after the SVG changes, and commit the result: the build takes the .ico as it is.
# Needs Debian's librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 96 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --format png ../tervalo.svg >"$work/$size.png"
done
# The largest as PNG inside the .ico, as Windows Vista and later take it; the rest as bitmaps.
small=()
for size in "${sizes[@]:0:${#sizes[@]}-1}"; do small+=("$work/$size.png"); done
icotool --create --output tervalo.ico "${small[@]}" --raw="$work/256.png"
