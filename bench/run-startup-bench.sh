#!/usr/bin/env bash
# Times the hub's start as a user sees it, on a private Xvfb, polling the screen (startup_probe):
#   - launch -> the Sign in button on screen (no stored session);
#   - launch -> the catalogue's rows on screen (a stored session, the local hub service on loopback),
#     and how long after the page's first paint they follow;
# against a bare WebKitGTK window of the same size that shows an orange block where the button is
# (bare_web_view). The runs alternate; it prints medians, the ratio, and how many runs showed a
# light frame (a window corner in a light colour, such as GTK's default background).
#   run-startup-bench.sh [build-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/private-display.sh"
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}

if [[ -z ${VARN_PRIVATE_SECRET_SERVICE:-} ]]; then
    cmake --build "$build" --target varn-hub varn-hub-cli varn-hub-service startup_probe bare_web_view >/dev/null
    # A keyring of its own, so that the stored session is the benchmark's and nobody else's.
    exec bash "$root/scripts/with-secret-service.sh" bash "$0" "$build" "$runs"
fi

app=$build/native/varn-hub
cli=$build/native/varn-hub-cli
service=$build/server/varn-hub-service
probe=$build/bench/startup_probe
bare=$build/bench/bare_web_view
work=$(mktemp -d)
xvfb_pid=
service_pid=
cleanup() {
    [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" || { echo "could not start Xvfb" >&2; exit 1; }

"$service" seed-demo "$work/hub.db" >"$work/seed.txt"
# Made before the service starts, so that reading it never races the shell that opens it.
: >"$work/service.out"
"$service" serve "$work/hub.db" --listen 127.0.0.1 --port 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 100); do
    OMBREL_HUB_API_BASE=$(sed -n 's/^Listening on //p' "$work/service.out")
    [[ -n $OMBREL_HUB_API_BASE ]] && break
    sleep 0.1
done
[[ -n $OMBREL_HUB_API_BASE ]] || { echo "the hub service did not start" >&2; exit 1; }
export OMBREL_HUB_API_BASE
email=$(sed -n 's/^Demo account: //p' "$work/seed.txt")
password=$(sed -n 's/^Demo password: //p' "$work/seed.txt")

# Where the Sign in button is (its left part, clear of the text), and the catalogue's Install
# buttons (their column, below the bars, with or without the update banner). The selected filter
# tab is the page's first paint when a session is stored: it shows with the catalogue's view,
# before the rows have loaded.
accent=ff5a2c
sign_in_mark=signin:330,380,470:$accent
rows_mark=rows:812,180,640:$accent
tab_mark=tab:30,120,220:$accent

signed_out() { "$cli" sign-out >/dev/null 2>&1 || true; }
signed_in() { printf '%s\n%s\n' "$email" "$password" | "$cli" sign-in >/dev/null; }
field() { sed -n "s/.*\\b$1=\\([0-9-]*\\).*/\\1/p" <<<"$2"; }

declare -a bare_ms signin_ms catalogue_ms after_paint_ms
declare -A light_runs=([bare]=0 [signin]=0 [catalogue]=0)
record_light() {
    [[ $(field light_polls "$2") != 0 ]] && light_runs[$1]=$((light_runs[$1] + 1))
    return 0
}
sign_in_flashes=0

# One warm-up of each (the web view's first start creates its folders), then the timed runs.
for round in $(seq 0 "$runs"); do
    line=$("$probe" --mark "$sign_in_mark" --until signin -- "$bare")
    ((round > 0)) && { bare_ms+=("$(field signin "$line")"); record_light bare "$line"; }

    signed_out
    line=$("$probe" --mark "$sign_in_mark" --until signin -- "$app")
    ((round > 0)) && { signin_ms+=("$(field signin "$line")"); record_light signin "$line"; }

    signed_in
    line=$("$probe" --mark "$tab_mark" --mark "$sign_in_mark" --mark "$rows_mark" --until rows -- "$app")
    if ((round > 0)); then
        record_light catalogue "$line"
        catalogue_ms+=("$(field rows "$line")")
        after_paint_ms+=($(($(field rows "$line") - $(field tab "$line"))))
        [[ $(field signin "$line") == - ]] || sign_in_flashes=$((sign_in_flashes + 1))
    fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }
bare=$(median "${bare_ms[@]}")
signin=$(median "${signin_ms[@]}")
catalogue=$(median "${catalogue_ms[@]}")
after_paint=$(median "${after_paint_ms[@]}")

echo "Start-up on a private Xvfb, median of $runs alternating runs"
echo
echo "| | median | runs with a light frame |"
echo "|---|---|---|"
echo "| bare WebKitGTK window to its block | $(seconds "$bare") | ${light_runs[bare]} of $runs |"
echo "| varn-hub to the Sign in button | $(seconds "$signin") | ${light_runs[signin]} of $runs |"
echo "| ratio | $(awk -v a="$signin" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') | |"
echo "| varn-hub to the catalogue (stored session) | $(seconds "$catalogue") | ${light_runs[catalogue]} of $runs |"
echo "| the catalogue after the page's first paint | $(seconds "$after_paint") | |"
echo
echo "runs with a stored session in which the sign-in view showed first: $sign_in_flashes of $runs"
