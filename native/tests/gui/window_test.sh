#!/usr/bin/env bash
# Starts the real GUI under a private Xvfb and checks its window: title, inner size, minimum size,
# icon, that the page loaded, and that a start without a display fails with the start-up text.
#
#   window_test.sh VARN_HUB_BINARY [SCREENSHOT.png]
set -euo pipefail
binary=$1
screenshot=${2:-}
source "$(dirname "$0")/display.sh"

# Without a display the shell cannot start: the reason goes to standard error, the status is non-zero.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$binary" 2>"$work/stderr" >/dev/null
status=$?
set -e
((status != 0)) || fail "a start without a display exited 0"
grep -q '^error while running Ombrel Hub: ' "$work/stderr" || fail "unexpected start-up error text: $(cat "$work/stderr")"

start_display
start_app "$binary"

window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^VARN Hub$' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || fail "no window titled VARN Hub: $(cat "$work/app.log")"
info=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
[[ $width == 900 && $height == 660 ]] || fail "inner size is ${width}x${height}, expected 900x660"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 760 by 560' <<<"$hints" || fail "minimum size hint missing: $hints"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32x32 window icon"

# The page is served from the executable: the web view's own data lands in the app's folder.
for _ in $(seq 100); do [[ -d "$work/home/data/com.ombrel.varnhub/WebView" ]] && break; sleep 0.1; done
[[ -d "$work/home/data/com.ombrel.varnhub/WebView" ]] || fail "the web view's data is not in the app's folder"
sleep 3
if [[ -n $screenshot ]]; then
    import -display "$DISPLAY" -window "$window" "$screenshot"
fi
kill -0 "$app_pid" 2>/dev/null || fail "the app exited: $(cat "$work/app.log")"
echo "window test passed"
