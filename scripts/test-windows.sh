#!/usr/bin/env bash
# Builds the Windows core, the command-line entry and the native test suites with mingw-w64 and
# runs the suites under wine, then varn-hub-cli.exe end to end against the local hub service (the
# Linux build), in a wine prefix made fresh for this run and removed afterwards.
# Needs no display. Leaves build/build-windows/native/varn-hub-cli.exe behind. With --build-only
# it stops once everything is built (scripts/test.sh builds first, then runs every suite).
#
#   bash scripts/test-windows.sh [--build-only] [BUILD_DIR]      (default: build/build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_only=false
if [[ ${1:-} == --build-only ]]; then
    build_only=true
    shift
fi
build_dir=${1:-$root/build/build-windows}
deps=$root/build/windows-deps

for tool in x86_64-w64-mingw32-g++-posix nasm wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    fi
done

bash "$root/scripts/build-windows-deps.sh" "$deps"

# The build machine's own embed_files, which the cross build runs to embed files.
host_tools=$build_dir/host-tools
if [[ ! -x $host_tools/embed_files || $root/native/tools/embed_files.cpp -nt $host_tools/embed_files ]]; then
    mkdir -p "$host_tools"
    g++ -O2 -std=c++23 "$root/native/tools/embed_files.cpp" $(pkg-config --cflags --libs libbrotlienc) \
        -o "$host_tools/embed_files"
fi

cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DVARN_WINDOWS_DEPS="$deps" -DVARN_HOST_TOOLS="$host_tools" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_TESTS=ON -DVARN_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
$build_only && exit 0

# The local hub service of the end-to-end run is the Linux build's.
if [[ -f $root/build/build.ninja ]]; then
    cmake --build "$root/build" --target varn-hub-service >/dev/null
else
    bash "$root/scripts/build.sh"
fi
service=$root/build/server/varn-hub-service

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

tests=$build_dir/native/tests
failed=()
for suite in base/base_tests app/app_tests cli/cli_tests shell/shell_tests service/service_tests plugins/plugins_tests \
    zip/zip_tests platform/platform_tests platform/varn_platform_windows_tests; do
    echo "== $suite.exe under wine"
    wine "$tests/$suite.exe" || failed+=("$suite")
done
echo "== varn-hub-cli.exe end to end under wine"
bash "$root/native/tests/windows/cli_run.sh" "$service" "$build_dir/native/varn-hub-cli.exe" \
    "$tests/windows/read_credential.exe" || failed+=("varn-hub-cli.exe end to end")
echo "== the setup program under wine"
version=$(sed -n 's/^set(VARN_VERSION "\(.*\)")$/\1/p' "$root/native/identity.cmake")
bash "$root/native/tests/windows/installer_run.sh" "$build_dir/VARN-Hub-Setup-$version.exe" ||
    failed+=("the setup program")
echo "== varn-hub.exe under wine, driven by a WebView2 runtime of our own"
bash "$root/native/tests/shell/windows/shell_run.sh" "$service" "$build_dir/native/varn-hub.exe" \
    "$tests/shell/windows/EmbeddedBrowserWebView.dll" "$tests/shell/windows/missing_runtime_probe.exe" \
    "$tests/windows/read_credential.exe" "$tests/shell/windows/webview2_abi_check.exe" \
    "$root/native/tests/shell/windows/webview2_abi_facts.txt" || failed+=("varn-hub.exe with the fake WebView2 runtime")
wineserver -w
if ((${#failed[@]})); then
    echo "Failed under wine: ${failed[*]}" >&2
    exit 1
fi
echo "Every Windows suite and the end-to-end run passed under wine."
