#!/usr/bin/env bash
# Builds the ZIP reader's fuzz targets with clang in their own build folder (which the message
# targets' run-fuzz.sh may share), writes the seed corpora and runs the archive target (open and
# extract) for the given number of seconds (0: build only) over <build-folder>/corpus/zip_fuzz;
# what it finds lands in <build-folder>/artifacts/zip_fuzz/. Further arguments go to libFuzzer.
# Exits non-zero when the fuzzer finds a crash, a leak or a hang. The decoders' target
# (decoders_fuzz, seeds in decoder-seeds/) is built too, for longer runs by hand.
#   run-fuzz.sh <build-folder> [seconds] [libFuzzer options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-fuzz.sh <build-folder> [seconds] [libFuzzer options...]}
seconds=${2:-60}
shift $(($# >= 2 ? 2 : 1))

source "$here/../../fuzz/fuzz-build.sh"
fuzz_build "$build" zip_fuzz decoders_fuzz zip_seed_writer
((seconds > 0)) || exit 0

corpus=$build/corpus/zip_fuzz
artifacts=$build/artifacts/zip_fuzz
mkdir -p "$corpus" "$build/decoder-seeds" "$artifacts"
"$build/zip_seed_writer" "$corpus" "$build/decoder-seeds"
if command -v 7z >/dev/null 2>&1; then
    # The only writer of Deflate64 here; the seed writer has no encoder for it.
    seed_dir=$(mktemp -d)
    trap 'rm -rf "$seed_dir"' EXIT
    for i in $(seq 1 300); do echo "row $((i % 17)) of a Deflate64 seed, $((i * i % 101))"; done >"$seed_dir/rows.txt"
    (cd "$seed_dir" && 7z a -tzip -mm=Deflate64 "$corpus/method-9.zip" rows.txt >/dev/null)
fi
exec "$build/zip_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus"
