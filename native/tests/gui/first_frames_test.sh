#!/usr/bin/env bash
# Starts the real GUI under a private Xvfb and watches the screen from the launch until the Sign in
# button shows: no poll may catch a corner of the window in a light colour (GTK's default
# background, or a white web view) before the dark page has drawn.
#
#   first_frames_test.sh VARN_HUB_BINARY STARTUP_PROBE
set -euo pipefail
binary=$1
probe=$2
source "$(dirname "$0")/display.sh"

start_display
mkdir -p "$work/home"
line=$(HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    OMBREL_HUB_API_BASE=http://127.0.0.1:9 \
    "$probe" --timeout 60 --mark signin:330,380,470:ff5a2c --until signin -- "$binary" 2>"$work/app.log") ||
    fail "the Sign in button did not show: $line $(cat "$work/app.log")"
echo "$line"
[[ $line == *" light_polls=0 "* ]] || fail "a light frame showed before the page: $line"
echo "first frames test passed"
