#!/usr/bin/env bash
# Builds, packs the benchmark's bundle with every method (make-archives.sh), seeds the local hub
# service with the archives and prints, per method, our whole-install time beside standard tools
# doing the same work, their ratio and our peak memory against its budget (install_bench.py),
# and the stored and deflated ones again beside one core kept busy by a spinning process that it
# starts and ends itself; then the large archives (a stored one of LARGE_MIB, 2048 unless told,
# and the same tree deflated) with our time and peak memory beside their size (LARGE_MIB=0 leaves
# them out). Last, the stored archive's download cut at half by the service and resumed, with
# the bytes it cost.
#   run-install-bench.sh [build-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
large_mib=${LARGE_MIB:-2048}

cmake --build "$build" --target varn-hub-cli varn-hub-service zip_bench >/dev/null
archives=$here/out/archives
large=()
if [[ $large_mib != 0 ]]; then
    bash "$here/make-archives.sh" "$build/bench/zip_bench" "$large_mib"
    large=("$archives"/large-{stored,deflate}.zip)
else
    bash "$here/make-archives.sh" "$build/bench/zip_bench"
fi
bash "$root/scripts/with-secret-service.sh" python3 "$here/install_bench.py" \
    "$build/native/varn-hub-cli" "$build/server/varn-hub-service" "$runs" \
    "$archives"/{stored,deflate,deflate64,bzip2,lzma,xz,zstd}.zip "${large[@]}"
