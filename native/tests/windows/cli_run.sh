#!/usr/bin/env bash
# The Windows command-line entry end to end under wine, against the local hub service (the Linux
# build) on loopback: sign in, list, install (a product name beyond ASCII too), update, reinstall,
# remove, the JSON answers, the version and an unknown verb, sign out, and paths_info with a
# service base beyond ASCII. The session token is checked where Windows keeps it, with CredReadW
# from a probe of its own. scripts/test-windows.sh runs it in its wine prefix; by hand, set
# WINEPREFIX first.
#
#   cli_run.sh SERVICE CLI_EXE PROBE_EXE   (SERVICE: the Linux build's varn-hub-service;
#                                          PROBE_EXE: read_credential.exe of the Windows build)
set -euo pipefail
service=$1
cli=$2
probe=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/varn-cli-run.XXXXXX")
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "cli_run: $*" >&2
    exit 1
}
# Runs the CLI; its standard output, with the line ends Windows writes made plain.
run() { wine "$cli" "$@" | tr -d '\r'; }
# Whether the `list` table has a line matching the pattern.
listed() {
    local table
    table=$(run list) || fail "varn-hub-cli list failed"
    grep -q -- "$1" <<<"$table"
}
expect_output() {
    local expected=$1
    shift
    local got
    got=$(run "$@") || fail "varn-hub-cli $* failed"
    [[ $got == "$expected" ]] || fail "varn-hub-cli $*: got '$got', expected '$expected'"
    echo "ok: varn-hub-cli $*"
}

prisme="VARN Prisme Été"
"$service" init "$work/hub.db" >/dev/null
"$service" seed-demo "$work/hub.db" >/dev/null
"$service" make-demo-zip --product "$prisme" --version 1.0.0 --out "$work/prisme.zip" >/dev/null
"$service" add-build "$work/hub.db" --slug prisme --name Prisme --product "$prisme" --version 1.0.0 \
    --zip "$work/prisme.zip" --free >/dev/null
"$service" serve "$work/hub.db" --port 0 >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
    grep -q "Listening on" "$work/serve.log" && break
    sleep 0.1
done
base=$(sed -n 's/^Listening on //p' "$work/serve.log")
[[ -n $base ]] || fail "the hub service did not start: $(cat "$work/serve.log")"
export OMBREL_HUB_API_BASE=$base

info=$(run invoke paths_info)
vst3=$(winepath -u "$(python3 -c 'import json,sys; print(json.load(sys.stdin)["vst3_dir"])' <<<"$info")")
data=$(winepath -u "$(python3 -c 'import json,sys; print(json.load(sys.stdin)["data_dir"])' <<<"$info")")
# The folders are the ones Windows names: %LOCALAPPDATA%\Programs\Common\VST3 and %APPDATA%\VARN Hub.
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"; }
[[ $vst3 == "$(windows_folder LOCALAPPDATA)/Programs/Common/VST3" ]] || fail "the VST3 folder is $vst3"
[[ $data == "$(windows_folder APPDATA)/VARN Hub" ]] || fail "the data folder is $data"
echo "ok: the VST3 folder and the data folder are where Windows puts them"

signed_in=$(printf 'demo@ombrel.example\nvarn-demo-2026\n' | wine "$cli" sign-in | tr -d '\r')
[[ $signed_in == "Signed in as demo@ombrel.example." ]] || fail "sign-in: got '$signed_in'"
echo "ok: varn-hub-cli sign-in"
# The entry the spec'd store writes: target "device-token.com.ombrel.varnhub", user "device-token".
target=device-token.com.ombrel.varnhub
credential=$(wine "$probe" "$target" | tr -d '\r') || fail "CredReadW finds no $target after sign-in"
[[ $credential =~ ^user=device-token\ bytes=[1-9][0-9]*\ utf16le=yes$ ]] ||
    fail "the credential $target reads: $credential"
echo "ok: CredReadW finds the token ($credential)"
listed '^prism-eq .* install$' || fail "list does not offer prism-eq for install"

expect_output "Installed Prism EQ 2.4.0." install prism-eq
[[ -d "$vst3/VARN Prism.vst3" ]] || fail "no VARN Prism.vst3 in $vst3"
expect_output "Installed Prisme 1.0.0." install prisme
[[ -d "$vst3/$prisme.vst3" ]] || fail "no '$prisme.vst3' in $vst3: $(ls "$vst3")"
[[ $(cat "$data/installed.json") == $'{\n  "prism-eq": "2.4.0",\n  "prisme": "1.0.0"\n}' ]] ||
    fail "installed.json reads: $(cat "$data/installed.json")"

"$service" make-demo-zip --product "VARN Prism" --version 2.5.0 --out "$work/prism.zip" >/dev/null
"$service" add-build "$work/hub.db" --slug prism-eq --name "Prism EQ" --product "VARN Prism" --version 2.5.0 \
    --zip "$work/prism.zip" >/dev/null
listed '^prism-eq .* 2\.4\.0 .* update$' || fail "list does not offer the update"
expect_output "Installed Prism EQ 2.5.0." install prism-eq
expect_output "Installed Prism EQ 2.5.0." install prism-eq
listed '^prism-eq .* current$' || fail "prism-eq is not current after the reinstall"

# A removal first says what it deletes: the bundle, and the version kept for a roll-back.
lines=$(run remove prism-eq) || fail "varn-hub-cli remove prism-eq failed"
[[ $(head -n 1 <<<"$lines") =~ ^Deletes\ [0-9]+\.[0-9]\ MB\ at\ .*VARN\ Prism\.vst3\ and\ the\ kept\ version\ [0-9.]+\ \([0-9]+\.[0-9]\ MB\)$ ]] &&
    [[ $(tail -n 1 <<<"$lines") == "Removed Prism EQ." ]] || fail "varn-hub-cli remove prism-eq: $lines"
echo "ok: varn-hub-cli remove prism-eq"
[[ ! -e "$vst3/VARN Prism.vst3" ]] || fail "VARN Prism.vst3 is still there"
[[ $(cat "$data/installed.json") == $'{\n  "prisme": "1.0.0"\n}' ]] ||
    fail "installed.json reads: $(cat "$data/installed.json")"

# With --json: a line per progress event, then the result; a removal answers its result line.
lines=$(run --json install prism-eq) || fail "varn-hub-cli --json install prism-eq failed"
[[ $(tail -n 1 <<<"$lines") == '{"event":"result","slug":"prism-eq","version":"2.5.0"}' ]] ||
    fail "varn-hub-cli --json install prism-eq: $lines"
grep -q '^{"event":"install_progress","slug":"prism-eq","phase":"done",' <<<"$lines" ||
    fail "varn-hub-cli --json install prism-eq sent no done event: $lines"
echo "ok: varn-hub-cli --json install prism-eq"
lines=$(run --json remove prism-eq) || fail "varn-hub-cli --json remove prism-eq failed"
[[ $(head -n 1 <<<"$lines") == '{"event":"deletes","slug":"prism-eq",'* ]] &&
    [[ $(tail -n 1 <<<"$lines") == '{"event":"result","slug":"prism-eq"}' ]] ||
    fail "varn-hub-cli --json remove prism-eq: $lines"
echo "ok: varn-hub-cli --json remove prism-eq"

version=$(run --version)
[[ $version =~ ^varn-hub-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "varn-hub-cli --version: $version"
echo "ok: varn-hub-cli --version"
status=0
wine "$cli" frobnicate >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || fail "varn-hub-cli frobnicate exits with $status, not 2"
echo "ok: an unknown verb exits with 2"

expect_output "Signed out." sign-out
if wine "$probe" "$target" >/dev/null; then
    fail "the credential $target is still there after sign-out"
fi
if run list >/dev/null 2>&1; then
    fail "list still works after sign-out"
fi

unicode_base="https://hüb.example/€"
got=$(OMBREL_HUB_API_BASE=$unicode_base run invoke paths_info)
[[ $got == *"\"api_base\":\"$unicode_base\""* ]] || fail "paths_info with a base beyond ASCII: $got"
echo "ok: varn-hub-cli invoke paths_info with $unicode_base"
echo "The Windows command line ran end to end."
