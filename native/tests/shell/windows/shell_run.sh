#!/usr/bin/env bash
# The Windows GUI (varn-hub.exe) under wine, driven by a WebView2 runtime of our own
# (EmbeddedBrowserWebView.dll, registered where the shell's loader looks for the real one) against
# the local hub service: the page served from the executable, the shell's refusals, the page's
# calls (sign in, the catalogue, an install with its progress), a crashed page, the window's sizes
# at 96 and at 144 DPI, closing; the runtime found through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; the
# message box when no runtime is installed; and our WebView2 declarations against the ABI's facts.
# scripts/test-windows.sh runs it in its wine prefix; by hand, set WINEPREFIX first.
#
#   shell_run.sh SERVICE APP_EXE FAKE_DLL PROBE_EXE READ_CREDENTIAL_EXE ABI_CHECK_EXE FACTS_FILE
#
# The windows need a display: wine's headless driver offers one 1024x768 screen, too small for the
# window at 144 DPI, so the runs share a private Xvfb with a large screen.
set -euo pipefail
service=$1
app=$2
fake_dll=$3
probe=$4
read_credential=$5
abi_check=$6
facts=$7
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varn-shell-run.XXXXXX")
runtime_key='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
desktop_key='HKCU\Control Panel\Desktop'
runtime_dir=$WINEPREFIX/drive_c/FakeRuntime
server_pid=""
xvfb_pid=""
failures=0

cleanup() {
    wine reg delete "$runtime_key" /f /reg:32 >/dev/null 2>&1 || true
    wine reg delete "$desktop_key" /v LogPixels /f >/dev/null 2>&1 || true
    # Every wine program, the desktop's too, ends before its display does.
    timeout 60 wineserver -w || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work" "$runtime_dir"
}
trap cleanup EXIT

fail() {
    echo "shell_run: FAIL: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
windows_folder() { wine cmd /c echo "%$1%" | tr -d '\r'; }

# The system DPI as wine reads it: each program takes it from the registry as it starts.
set_dpi() {
    wine reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}

register_runtime() {
    wine reg add "$runtime_key" /v EBWebView /t REG_SZ /d 'C:\FakeRuntime\1.0.0.0' /reg:32 /f >/dev/null
}

# Runs the app with the fake runtime's output in $work/NAME; its exit status is in $status.
run_app() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    status=0
    env VARN_FAKE_WEBVIEW2_OUT="$(winepath -w "$work/$name")" "$@" timeout 180 wine "$app" \
        >"$work/$name.log" 2>&1 || status=$?
}

check_record() {
    python3 "$here/shell_record_check.py" "$@" --page-dir "$root/src" --local-app-data "$local_app_data" \
        --app-data "$app_data" || fail "the record of $2 (above)"
}

# --- The display, the runtime, the hub service. ---
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# Windows are made through the display of the wine session they start in: a session begun
# without one (the suites before this one) must end first.
timeout 60 wineserver -w

# --- Our declarations against the ABI. ---
if wine "$abi_check" "$(winepath -w "$facts")" "$(winepath -w "$root/native/src/shell/windows/webview2.h")" |
    tr -d '\r'; then
    ok "webview2.h against the ABI's facts"
else
    fail "webview2.h disagrees with the ABI's facts (above)"
fi

mkdir -p "$runtime_dir/1.0.0.0/EBWebView/x64"
cp "$fake_dll" "$runtime_dir/1.0.0.0/EBWebView/x64/EmbeddedBrowserWebView.dll"

"$service" init "$work/hub.db" >/dev/null
"$service" seed-demo "$work/hub.db" >/dev/null
"$service" serve "$work/hub.db" --port 0 >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    grep -q "Listening on" "$work/serve.log" && break
    sleep 0.1
done
base=$(sed -n 's/^Listening on //p' "$work/serve.log")
[[ -n $base ]] || { fail "the hub service did not start: $(cat "$work/serve.log")"; exit 1; }
export OMBREL_HUB_API_BASE=$base
export VARN_FAKE_WEBVIEW2_EMAIL=demo@ombrel.example VARN_FAKE_WEBVIEW2_PASSWORD=varn-demo-2026
export VARN_FAKE_WEBVIEW2_INSTALL=prism-eq
unset WEBVIEW2_BROWSER_EXECUTABLE_FOLDER

local_app_data=$(windows_folder LOCALAPPDATA)
app_data=$(windows_folder APPDATA)
vst3=$(winepath -u "$local_app_data\\Programs\\Common\\VST3")
target=device-token.com.ombrel.varnhub
# What the run is to bring about must not be there before it.
if wine "$read_credential" "$target" >/dev/null 2>&1; then
    fail "the credential $target is there before the app signs in"
fi
[[ ! -e "$vst3/VARN Prism.vst3" ]] || fail "VARN Prism.vst3 is in $vst3 before the app installs it"

# --- The whole scenario at 96 DPI. ---
before=$failures
set_dpi 96
register_runtime
run_app full
[[ $status == 0 ]] || fail "varn-hub.exe exited with $status after its window closed: $(tail -n 5 "$work/full.log")"
check_record full "$work/full" --dpi 96 --runtime-type 0 --install prism-eq --email demo@ombrel.example
credential=$(wine "$read_credential" "$target" | tr -d '\r') || credential="none"
[[ $credential =~ ^user=device-token\ bytes=[1-9][0-9]*\ utf16le=yes$ ]] ||
    fail "after sign_in the credential $target reads: $credential"
[[ -d "$vst3/VARN Prism.vst3" ]] || fail "no VARN Prism.vst3 in $vst3 after install_plugin"
((failures == before)) && ok "the whole scenario at 96 DPI, the token in the Credential Manager, the bundle in place"

# --- The window at 144 DPI. ---
before=$failures
set_dpi 144
run_app dpi-144 VARN_FAKE_WEBVIEW2_SCENARIO=sizes
[[ $status == 0 ]] || fail "varn-hub.exe at 144 DPI exited with $status: $(tail -n 5 "$work/dpi-144.log")"
check_record sizes "$work/dpi-144" --dpi 144 --runtime-type 0
((failures == before)) && ok "the run at 144 DPI"
set_dpi 96

# --- The runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, nothing registered. ---
before=$failures
wine reg delete "$runtime_key" /f /reg:32 >/dev/null
run_app folder VARN_FAKE_WEBVIEW2_SCENARIO=sizes WEBVIEW2_BROWSER_EXECUTABLE_FOLDER='C:\FakeRuntime\1.0.0.0'
[[ $status == 0 ]] || fail "varn-hub.exe with the runtime's folder exited with $status: $(tail -n 5 "$work/folder.log")"
check_record sizes "$work/folder" --dpi 96 --runtime-type 1
((failures == before)) && ok "the runtime found through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"

# --- No runtime: the message box, answered No. ---
before=$failures
mkdir -p "$work/missing"
VARN_FAKE_WEBVIEW2_OUT=$(winepath -w "$work/missing") timeout 180 wine "$app" >"$work/missing.log" 2>&1 &
app_pid=$!
answer=$(timeout 90 wine "$probe" "VARN Hub" | tr -d '\r') || fail "no message box came: $answer"
status=0
wait "$app_pid" || status=$?
[[ $status == 1 ]] || fail "varn-hub.exe without a runtime exited with $status once answered, not 1"
echo "$answer" | sed 's/^/  /'
[[ $answer == *"Microsoft Edge WebView2 Runtime"* && $answer == *"https://developer.microsoft.com/microsoft-edge/webview2"* ]] ||
    fail "the message box does not name the runtime and where to get it"
[[ $answer == *"buttons: yes=1 no=1 ok=0 cancel=0"* ]] || fail "the message box does not ask Yes or No"
if grep -q "visible=1\|class=VarnHubWindow" <<<"$answer"; then
    fail "a window besides the message box was opened"
fi
[[ ! -e $work/missing/record.jsonl ]] || fail "a runtime was started though none is installed"
((failures == before)) && ok "no runtime: the message box names it and where to get it, and the app exits with 1"

if ((failures)); then
    echo "shell_run: $failures checks failed" >&2
    exit 1
fi
echo "The Windows shell ran under wine with the fake WebView2 runtime."
