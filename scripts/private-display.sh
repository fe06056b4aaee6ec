# Sourced by the GUI tests and the start-up benchmark.
# start_private_display FOLDER starts an Xvfb of its own: it picks a free display itself and writes
# the number to FOLDER/display once it takes connections. The root window is black, so that any
# light pixel on screen is a window's, and -noreset keeps the server from resetting (and briefly
# refusing connections) whenever its last client, a probe such as xdpyinfo, leaves. Sets DISPLAY
# and xvfb_pid (the caller ends it); returns 1 with the server's log on standard error when it
# does not start.
start_private_display() {
    local folder=$1
    Xvfb -displayfd 3 -screen 0 1280x900x24 -br -nolisten tcp -noreset 3>"$folder/display" \
        2>"$folder/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $folder/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $folder/display ]]; then
        cat "$folder/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(cat "$folder/display")"
}
