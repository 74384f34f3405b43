#!/usr/bin/env bash
# Makes docs/intro.png, the picture in the README: the flat figure (frame
# 157) with both banners, as brisken-capture records it, enlarged 4x and
# shown at 4:3 (pixels 5 wide to 6 high) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-build/brisken-capture}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$capture" --key-at 157 --png "$dir"
convert "$dir/frame-0157.png" -filter point -resize 1280x960\! docs/intro.png
echo "docs/intro.png"
