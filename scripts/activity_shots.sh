#!/usr/bin/env bash
# Pictures of the window at 1x and 2x: a batch run that skipped a failed row, the activity line
# with a long name during a transfer, and a failure. Builds into build/ and writes the PNGs into
# the folder given (default: shots/ under the build folder). The window draws itself offscreen,
# with the fonts of this machine, as under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/shots}
mkdir -p "$out"
cmake --build build --target activity_shots
for scale in 1 2; do
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale build/tests/activity_shots "$out"
done
