#!/usr/bin/env bash
# Makes the window's icon, tervalo-<size>.png, from the desktop icon packaging/tervalo.svg: one
# image for each size that title bars, taskbars, docks and window switchers ask for, at 100 % to
# 200 %. Qt reads no SVG without its SVG module, which the program does without. Run again after
# the SVG changes, and commit the result: the build compiles the PNGs in as they are
# (tervalo_icons.qrc). Needs Debian's librsvg2-bin (rsvg-convert).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png ../tervalo.svg >"tervalo-$size.png"
done
