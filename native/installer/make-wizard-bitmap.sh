#!/usr/bin/env bash
# Renders wizard.bmp, the picture beside the setup program's first and last pages (164 x 314, as
# NSIS's Modern UI wants it): the application icon on the page's dark background. The result is
# committed, so this only needs to run after the artwork changes. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert --width 96 --height 96 --format png --output "$work/icon.png" ../icons/icon.svg
# A 24-bit BMP without colour-space fields, which every Windows version reads.
convert -size 164x314 xc:'#0e0f12' "$work/icon.png" -geometry +34+48 -composite \
    -strip -type TrueColor BMP3:wizard.bmp
