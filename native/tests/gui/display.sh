# Shared by the GUI tests: a private Xvfb, a temp HOME, and cleanup of what they started.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/private-display.sh"

start_display() {
    start_private_display "$work" || fail "could not start Xvfb"
}

# Runs the app in the background with its folders in the temp HOME.
start_app() {
    mkdir -p "$work/home"
    HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        OMBREL_HUB_API_BASE="${OMBREL_HUB_API_BASE:-http://127.0.0.1:9}" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
}
