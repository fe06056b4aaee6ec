#!/usr/bin/env bash
# Checks that every C++ source of the native program, the hub service and the benchmarks is
# formatted by the committed .clang-format; lists the files that are not and exits 1. With --fix it
# formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $formatter ]]; then
    echo "check-format.sh: clang-format is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
# Tracked files and new ones not yet added; a file deleted but not yet committed is left out.
mapfile -t listed < <(git ls-files --cached --others --exclude-standard -- 'native/*.cpp' 'native/*.h' \
    'server/*.cpp' 'server/*.h' 'bench/*.cpp' 'bench/*.h')
sources=()
for source in "${listed[@]}"; do
    [[ -f $source ]] && sources+=("$source")
done
if [[ ${1:-} == --fix ]]; then
    "$formatter" -i "${sources[@]}"
    exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
    "$formatter" --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if ((${#unformatted[@]})); then
    printf 'Not formatted with .clang-format (run scripts/check-format.sh --fix):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "All ${#sources[@]} C++ sources match .clang-format."
