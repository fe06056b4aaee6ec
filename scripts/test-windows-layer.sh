#!/usr/bin/env bash
# Cross-compiles the Windows platform layer with mingw-w64 and runs its tests under wine, in a
# wine prefix made fresh for this run and removed afterwards. Needs no display.
#
#   bash scripts/test-windows-layer.sh [BUILD_DIR]      (default: build/build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/build-windows}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    fi
done

cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARN_PLATFORM_ONLY=ON -DVARN_BUILD_TESTS=ON -DVARN_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build_dir" --parallel 2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varn-wine.XXXXXX")
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would look for a download.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A home of its own, so the prefix links no folders of the real one; and no display.
export HOME=$scratch/home
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "Creating a wine prefix in $WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

status=0
wine "$build_dir/native/tests/platform/varn_platform_windows_tests.exe" || status=$?
wineserver -w
exit "$status"
