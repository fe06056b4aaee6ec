#!/usr/bin/env bash
# Builds, packs the benchmark's bundle with every method (make-archives.sh), seeds the local hub
# service with the archives and prints, per method, our whole-install time beside standard tools
# doing the same work, their ratio and our peak memory against its budget (install_bench.py).
#   run-install-bench.sh [build-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}

cmake --build "$build" --target varn-hub-cli varn-hub-service zip_bench >/dev/null
bash "$here/make-archives.sh" "$build/bench/zip_bench"
archives=$here/out/archives
bash "$root/scripts/with-secret-service.sh" python3 "$here/install_bench.py" \
    "$build/native/varn-hub-cli" "$build/server/varn-hub-service" "$runs" \
    "$archives"/{stored,deflate,deflate64,bzip2,lzma,xz,zstd}.zip
