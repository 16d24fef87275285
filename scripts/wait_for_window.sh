#!/usr/bin/env bash
# Prints the id of Tervalo's main window as soon as it shows on the current X display; fails
# when none shows within ten seconds. Needs xdotool.
for _ in $(seq 40); do
    window=$(xdotool search --onlyvisible --name "^Tervalo" 2>/dev/null | head -1) || true
    if [ -n "$window" ]; then
        echo "$window"
        exit 0
    fi
    sleep 0.25
done
exit 1
