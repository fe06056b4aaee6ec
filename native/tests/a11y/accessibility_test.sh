#!/usr/bin/env bash
# Starts the shipped app on a private Xvfb against the local hub service with the demo catalogue,
# then signs in and finds a row's Install button through the accessibility bus
# (accessibility_test.py). Run inside scripts/with-secret-service.sh: the first request for the
# accessibility bus has that private session bus start at-spi-bus-launcher, which starts the bus and
# its registry.
#
#   accessibility_test.sh VARN_HUB_BINARY VARN_HUB_SERVICE_BINARY [PLUGIN_NAME]
set -euo pipefail
binary=$1
service=$2
plugin=${3:-Drift Chorus}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/private-display.sh"

work=$(mktemp -d)
app_pid=""
service_pid=""
xvfb_pid=""
# The app and its web processes form a process group of their own. Waits for all of them to end,
# so nothing writes into the folders removed after them.
stop_app() {
    [[ -n $app_pid ]] || return 0
    kill -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        ps -eo pgid=,stat= | awk -v group="$app_pid" '$1 == group && $2 !~ /^Z/ {live = 1} END {exit !live}' ||
            return 0
        sleep 0.1
    done
}
cleanup() {
    local pid
    stop_app
    for pid in $service_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "no private session bus; run inside scripts/with-secret-service.sh"
# Either would keep the app off the accessibility bus; an inherited bus address would lead out of
# the private session.
unset NO_AT_BRIDGE GTK_A11Y AT_SPI_BUS_ADDRESS

"$service" seed-demo "$work/hub.db" >"$work/seed.txt"
# Made before the service starts, so that reading it never races the shell that opens it.
: >"$work/service.out"
"$service" serve "$work/hub.db" --listen 127.0.0.1 --port 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
api_base=""
for _ in $(seq 100); do
    api_base=$(sed -n 's/^Listening on //p' "$work/service.out")
    [[ -n $api_base ]] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n $api_base ]] || fail "the hub service did not start: $(cat "$work/service.log")"
email=$(sed -n 's/^Demo account: //p' "$work/seed.txt")
password=$(sed -n 's/^Demo password: //p' "$work/seed.txt")

start_private_display "$work" || fail "Xvfb did not start"

# The accessibility bus and its registry start on demand from the session bus, and the registry
# synthesises key presses on this display.
dbus-update-activation-environment DISPLAY

mkdir -p "$work/home"
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_CACHE_HOME="$work/home/cache" OMBREL_HUB_API_BASE="$api_base" setsid "$binary" >"$work/app.log" 2>&1 &
app_pid=$!

# Debian's python, which python3-pyatspi is built for; a python3 earlier on PATH may be another.
if ! /usr/bin/python3 "$here/accessibility_test.py" "$app_pid" "$email" "$password" "$plugin"; then
    echo "app log:" >&2
    cat "$work/app.log" >&2
    exit 1
fi
echo "accessibility test passed"
