#!/usr/bin/env bash
# Makes docs/intro.png, the picture in the README: the flat figure (frame
# 157) with both banners, as brisken-capture records it, enlarged to
# 1280 x 960 (4:3, so pixels 5 wide to 6 high become square ones) with
# ImageMagick. The file carries no time and a 1:1 pixel aspect, so making
# it again gives the same bytes. Then docs/intro.gif, the animation beside
# it: one whole cycle (627 frames, which loops without a jump) at 640 x 480.
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-build/brisken-capture}
out=${2:-docs/intro.png}
animation=${3:-docs/intro.gif}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$capture" --key-at 157 --png "$dir"
convert "$dir/frame-0157.png" -filter point -resize 1280x960\! -strip \
  -units PixelsPerCentimeter -density 28.35 -define png:exclude-chunks=date,time \
  -define png:include-chunk=pHYs \
  "$out"
"$capture" --frames 627 --video "$animation" --aspect 2>/dev/null
echo "$out"
echo "$animation"
