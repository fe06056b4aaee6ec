#!/usr/bin/env bash
# Drives the real shell with a probe page: its script calls commands through window.hubShell and
# reports every outcome through open_url, which a stand-in xdg-open records.
#
#   bridge_test.sh PROBE_BINARY
set -euo pipefail
binary=$1
source "$(dirname "$0")/display.sh"

mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STAND_IN
#!/bin/sh
printf '%s\n' "\$#" > "$work/argc"
printf '%s' "\$1" > "$work/opened.part" && mv "$work/opened.part" "$work/opened"
STAND_IN
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_display
start_app "$binary"
for _ in $(seq 300); do [[ -s $work/opened ]] && break; sleep 0.1; done
[[ -s $work/opened ]] || fail "the probe page reported nothing: $(cat "$work/app.log")"
[[ $(cat "$work/argc") == 1 ]] || fail "xdg-open received $(cat "$work/argc") arguments"

python3 - "$work/opened" <<'CHECK'
import json, sys, urllib.parse
url = open(sys.argv[1], encoding="utf-8").read()
prefix = "https://probe.test/?"
assert url.startswith(prefix), url
r = json.loads(urllib.parse.unquote(url[len(prefix):]))
expected = {
    "hasDialog": False,
    "styled": "rgb(14, 15, 18)",
    "logo": 100,
    "unknown": {"err": "Unknown command `Paths_info`."},
    "badArgs": {"err": "invalid args `url` for command `open_url`: invalid type: an integer, expected a string"},
    "http": {"err": "Only https URLs are permitted."},
    "text": {"err": "Unknown command `\u00e9\u2028\"\\\u0000\U0001F3B9`."},
    "origin": "varn://app/index.html",
    "navigated": False,
}
failures = [f"{k}: {r.get(k)!r} != {v!r}" for k, v in expected.items() if r.get(k) != v]
paths = r.get("paths", {}).get("ok", {})
if list(paths) != ["api_base", "data_dir", "vst3_dir"] or not paths["vst3_dir"].endswith("/Programs/Common/VST3"):
    failures.append(f"paths_info answered {paths!r}")
if failures:
    sys.exit("FAIL: " + "; ".join(failures))
print("bridge test passed")
CHECK
