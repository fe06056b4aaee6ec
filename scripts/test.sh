#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything, and runs every test suite
# through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh -DVARN_WARNINGS_AS_ERRORS=ON -DVARN_BUILD_TESTS=ON
# The Windows build from Debian's sources takes a while; done here, it competes with no test.
bash scripts/test-windows.sh --build-only
cd build
ctest --output-on-failure --timeout 900 -j2
