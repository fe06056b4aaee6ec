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

start_display() {
    for _ in $(seq 20); do
        local number=$((100 + RANDOM % 800))
        [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
        # A black root, so that any light pixel on screen is a window's; no reset when the last
        # client (a probe such as xdpyinfo) leaves.
        Xvfb ":$number" -screen 0 1280x900x24 -br -noreset -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            if xdpyinfo -display ":$number" >/dev/null 2>&1; then
                export DISPLAY=":$number"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
    done
    fail "could not start Xvfb"
}

# Runs the app in the background with its folders in the temp HOME.
start_app() {
    mkdir -p "$work/home"
    HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        OMBREL_HUB_API_BASE="${OMBREL_HUB_API_BASE:-http://127.0.0.1:9}" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
}
