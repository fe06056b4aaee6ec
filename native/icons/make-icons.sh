#!/usr/bin/env bash
# Renders the application and window icons from icon.svg. The results are committed, so this only
# needs to run after the artwork changes. Needs rsvg-convert (librsvg2-bin), ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each size is rendered from the vector source rather than scaled down from a large bitmap,
# which keeps the small sizes sharp. PNG32 forces 8-bit RGBA output whatever the colours are;
# no dates or colour chunks are written, so a second run gives the same bytes.
render() {
    rsvg-convert --width "$1" --height "$1" --format png --output "$work/raw-$1.png" icon.svg
    convert "$work/raw-$1.png" -strip -define png:exclude-chunks=date,time,bKGD \
        -define png:color-type=6 "PNG32:$work/$1.png"
}
for size in 16 24 32 48 64 128 256 512 1024; do
    render "$size"
done

cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 128x128@2x.png

# Windows icon: every size as a 32-bit image.
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" \
    -define icon:format=bmp -depth 8 -type TrueColorAlpha icon.ico

python3 make-icns.py icon.icns \
    ic11="$work/32.png" ic12="$work/64.png" ic07="$work/128.png" ic13="$work/256.png" \
    ic08="$work/256.png" ic14="$work/512.png" ic09="$work/512.png" ic10="$work/1024.png"
