#!/usr/bin/env bash
# Installs every Debian and npm package that the build, the app and the tests need.
# Safe to run again: apt-get and npm only add what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=$(grep -hv '^\s*#' scripts/packages/*.txt | sed '/^\s*$/d' | sort -u)
missing=()
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    echo "Installing Debian packages: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js comes with the machine; Debian's nodejs only when there is none.
if ! command -v node >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi
for dir in web-tests; do
    if [[ -f $dir/package.json ]]; then
        (cd "$dir" && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    fi
done
