#!/usr/bin/env bash
# Builds the message fuzz targets (records_fuzz, error_text_fuzz, page_message_fuzz) with clang in
# their own build folder and runs each for the given number of seconds over its corpus, one after
# the other, or only the target named (0 seconds: build only). The corpus of each starts from the
# committed seeds in seeds/ and grows in <build-folder>/corpus/<target>; what a run finds lands in
# <build-folder>/artifacts/<target>/. Further arguments go to libFuzzer. Exits non-zero when any
# target finds a crash, a broken property, a leak or a hang.
#   run-fuzz.sh <build-folder> [seconds] [target|all] [libFuzzer options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: run-fuzz.sh <build-folder> [seconds] [target|all] [libFuzzer options...]"
build=${1:?$usage}
seconds=${2:-60}
chosen=${3:-all}
shift $(($# >= 3 ? 3 : $#))

all_targets=(records_fuzz error_text_fuzz page_message_fuzz)
if [[ $chosen == all ]]; then
    targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $chosen "* ]]; then
    targets=("$chosen")
else
    echo "run-fuzz.sh: no target $chosen (one of: ${all_targets[*]}, all)" >&2
    exit 2
fi

source "$here/fuzz-build.sh"
fuzz_build "$build" "${targets[@]}"
((seconds > 0)) || exit 0

failed=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    cp "$here/seeds/${target%_fuzz}"/* "$corpus"/
    # The page protocol writes a line to standard error for each message it drops.
    quiet=()
    [[ $target == page_message_fuzz ]] && quiet=(-close_fd_mask=2)
    echo "== $target for $seconds s" >&2
    if ! "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -dict="$here/seeds/json.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" "${quiet[@]}" "$@" \
        "$corpus"; then
        failed+=("$target")
    fi
done
if ((${#failed[@]})); then
    echo "run-fuzz.sh: findings from ${failed[*]} (see $build/artifacts)" >&2
    exit 1
fi
