#!/usr/bin/env bash
# Prints what watching an install costs: the same install of the benchmark's archives with and
# without a progress listener and a cancel flag, alternating runs (progress_bench).
#   run-progress-bench.sh [build-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-7}

cmake --build "$build" --target progress_bench zip_bench >/dev/null
bash "$here/make-archives.sh" "$build/bench/zip_bench"
"$build/bench/progress_bench" --runs "$runs" "$here"/out/archives/{stored,deflate}.zip
