#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything, and runs every test suite
# through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh

# The Windows build goes on beside the Linux builds. On a machine's first run it starts with the
# libraries from Debian's sources, much of which is downloads and configure steps that keep one
# core busy at most. Its output is shown once it is done.
mkdir -p build
windows_log=build/windows-build.log
setsid bash scripts/test-windows.sh --build-only >"$windows_log" 2>&1 &
windows_build=$!
trap 'kill -- -"$windows_build" 2>/dev/null || true' EXIT

bash scripts/build.sh -DVARN_WARNINGS_AS_ERRORS=ON -DVARN_BUILD_TESTS=ON
# The instrumented tree that both fuzz smoke tests share (clang, sanitizers): built here, it
# competes with no test.
echo "Building the fuzz targets in build/fuzz"
bash native/tests/zip/fuzz/run-fuzz.sh build/fuzz 0
bash native/tests/fuzz/run-fuzz.sh build/fuzz 0

windows_status=0
wait "$windows_build" || windows_status=$?
trap - EXIT
cat "$windows_log"
if ((windows_status != 0)); then
    echo "The Windows build failed (its output is above and in $windows_log)" >&2
    exit "$windows_status"
fi

cd build
ctest --output-on-failure --timeout 900 -j2
