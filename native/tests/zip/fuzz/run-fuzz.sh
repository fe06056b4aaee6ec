#!/usr/bin/env bash
# Builds the ZIP reader's fuzz targets with clang in their own build folder (which the message
# targets' run-fuzz.sh may share), writes the seed corpora and runs, for the given number of
# seconds each (0: build only), the archive target (open and extract) over
# <build-folder>/corpus/zip_fuzz, then the read-ahead's target (any stream followed as it arrives)
# over <build-folder>/corpus/content_ahead_fuzz; what they find lands in
# <build-folder>/artifacts/<target>/. Further arguments go to libFuzzer. Exits non-zero when a
# fuzzer finds a crash, a leak or a hang. The decoders' target (decoders_fuzz, seeds in
# decoder-seeds/) is built too, for longer runs by hand.
#   run-fuzz.sh <build-folder> [seconds] [libFuzzer options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-fuzz.sh <build-folder> [seconds] [libFuzzer options...]}
seconds=${2:-60}
shift $(($# >= 2 ? 2 : 1))

source "$here/../../fuzz/fuzz-build.sh"
fuzz_build "$build" zip_fuzz decoders_fuzz content_ahead_fuzz zip_seed_writer
((seconds > 0)) || exit 0

corpus=$build/corpus/zip_fuzz
read_ahead_corpus=$build/corpus/content_ahead_fuzz
mkdir -p "$corpus" "$build/decoder-seeds" "$read_ahead_corpus" "$build/artifacts/zip_fuzz" \
    "$build/artifacts/content_ahead_fuzz"
"$build/zip_seed_writer" "$corpus" "$build/decoder-seeds" "$read_ahead_corpus"
if command -v 7z >/dev/null 2>&1; then
    # The only writer of Deflate64 here; the seed writer has no encoder for it.
    seed_dir=$(mktemp -d)
    trap 'rm -rf "$seed_dir"' EXIT
    for i in $(seq 1 300); do echo "row $((i % 17)) of a Deflate64 seed, $((i * i % 101))"; done >"$seed_dir/rows.txt"
    (cd "$seed_dir" && 7z a -tzip -mm=Deflate64 "$corpus/method-9.zip" rows.txt >/dev/null)
fi
failed=()
"$build/zip_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/zip_fuzz/" "$@" "$corpus" || failed+=(zip_fuzz)
echo "== content_ahead_fuzz for $seconds s" >&2
"$build/content_ahead_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=30 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/content_ahead_fuzz/" "$@" "$read_ahead_corpus" ||
    failed+=(content_ahead_fuzz)
if ((${#failed[@]})); then
    echo "run-fuzz.sh: findings from ${failed[*]} (see $build/artifacts)" >&2
    exit 1
fi
