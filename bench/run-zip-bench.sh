#!/usr/bin/env bash
# Packs the benchmark's bundle tree with every method (make-archives.sh) and prints our
# extraction time and peak memory beside unzip's, bsdtar's and 7-Zip's, alternating runs.
#   run-zip-bench.sh [build-folder] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
out=$here/out
bench=$build/bench/zip_bench

cmake --build "$build" --target zip_bench >/dev/null
bash "$here/make-archives.sh" "$bench"
mkdir -p "$out/scratch"
ZIP_BENCH_SCRATCH=$out/scratch "$bench" compare --runs "$runs" \
    "$out"/archives/{stored,deflate,deflate64,bzip2,lzma,xz,zstd}.zip
