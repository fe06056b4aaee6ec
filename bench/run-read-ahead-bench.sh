#!/usr/bin/env bash
# Prints whole-install time, CPU time and peak memory for an archive of millions of empty local
# headers before a two-file bundle, beside its control, in which nothing is followed
# (read_ahead_bench.py).
# The archives are written once into bench/out/read-ahead/.
#   run-read-ahead-bench.sh [build-folder] [runs] [headers]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
headers=${3:-3500000}

cmake --build "$build" --target varn-hub-cli varn-hub-service >/dev/null
bash "$root/scripts/with-secret-service.sh" python3 "$here/read_ahead_bench.py" \
    "$build/native/varn-hub-cli" "$build/server/varn-hub-service" "$runs" "$here/out/read-ahead" "$headers"
