#!/usr/bin/env bash
# The A/V sync test in a real window: an X server of its own (Xvfb), the test on Qt's xcb.
# Usage: xvfb-sync.sh <test_sound>
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb "$1" --gtest_filter='AvSync.*'
