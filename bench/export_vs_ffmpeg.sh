#!/usr/bin/env bash
# brisken-capture's export of the default cycle (627 frames) in each format
# beside the ffmpeg command line making the same format from the same
# frames at the same settings: bytes, wall time, and the optimisers'
# results on the GIF (gifsicle -O3) and the APNG (apngopt), where installed.
#   export_vs_ffmpeg.sh BUILD_DIR
# The frames go to ffmpeg as raw RGB (the DAC's colours), so its time is its
# own encoding and scaling, not a decoder's.
set -u
build=$1
capture=$build/brisken-capture
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rate=125875/1796  # mode 13h's refresh, exactly

seconds() {  # the wall time of a command, in seconds to the millisecond
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$tmp/err" || { echo "failed: $* ($(tail -n 1 "$tmp/err"))" >&2; echo "-"; return; }
  end=$(date +%s%N)
  awk -v n=$((end - start)) 'BEGIN { printf "%.3f", n / 1e9 }'
}

size() { stat -c %s "$1" 2>/dev/null || echo -; }

# The frames as ffmpeg takes them: 320 x 200 RGB, records 1 to 627.
"$capture" --raw "$tmp/records.raw" >/dev/null
python3 - "$tmp/records.raw" "$tmp/frames.rgb" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
size = 65536 + 768
out = open(sys.argv[2], 'wb')
e = lambda v: (v * 255 * 2 + 63) // 126  # round(v * 255 / 63)
for n in range(1, len(data) // size):
    r = data[n * size:(n + 1) * size]
    dac = r[65536:]
    pal = [bytes((e(dac[3 * i]), e(dac[3 * i + 1]), e(dac[3 * i + 2]))) for i in range(256)]
    out.write(b''.join(pal[i] for i in r[:64000]))
PY
input=(-f rawvideo -pix_fmt rgb24 -s 320x200 -framerate "$rate" -i "$tmp/frames.rgb")
gif_input=(-f rawvideo -pix_fmt rgb24 -s 320x200 -framerate 50 -i "$tmp/frames.rgb")  # every frame, 2 cs
palette='split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p];[b][p]paletteuse=dither=none'
big='scale=1440:1080:flags=neighbor'
small='scale=640:400:flags=neighbor'

echo "| Format | brisken-capture bytes | seconds | ffmpeg bytes | seconds | time against ffmpeg |"
echo "|---|---|---|---|---|---|"
row() {  # extension, then ffmpeg's arguments after the input
  local ext=$1; shift
  local ours theirs
  ours=$(seconds "$capture" --video "$tmp/ours.$ext")
  local in=("${input[@]}")
  [ "$ext" = gif ] && in=("${gif_input[@]}")
  theirs=$(seconds ffmpeg -nostdin -y -loglevel error "${in[@]}" "$@" "$tmp/theirs.$ext")
  local ratio=-
  [ "$ours" != - ] && [ "$theirs" != - ] && ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  echo "| .$ext | $(size "$tmp/ours.$ext") | $ours | $(size "$tmp/theirs.$ext") | $theirs | $ratio |"
}
if command -v ffmpeg >/dev/null; then
  row mkv -c:v ffv1 -level 3 -slices 16 -threads 0 -pix_fmt 0rgb
  row mp4 -vf "$big" -c:v libx264 -crf 14 -preset medium -pix_fmt yuv420p -threads 4 -movflags +faststart
  row webm -vf "$big" -c:v libvpx-vp9 -crf 16 -b:v 0 -deadline good -cpu-used 4 -row-mt 1 -tile-columns 2 \
    -threads 4 -pix_fmt yuv420p
  row gif -vf "$small,$palette" -loop 0
  row apng -vf "$small,$palette" -plays 0 -f apng
  row webp -vf "$small" -c:v libwebp_anim -lossless 1 -loop 0
else
  echo "(no ffmpeg: apt-get install ffmpeg for the comparison)"
fi

# What the optimisers make of the tool's own GIF and APNG.
echo
if command -v gifsicle >/dev/null; then
  t=$(seconds gifsicle -O3 "$tmp/ours.gif" -o "$tmp/opt.gif")
  echo "gifsicle -O3 on the GIF: $(size "$tmp/ours.gif") to $(size "$tmp/opt.gif") bytes in $t s"
fi
if command -v apngopt >/dev/null; then
  # apngopt reads names ending in .png only, and takes the first dot of a
  # path for the extension's: relative names, from the folder.
  cp "$tmp/ours.apng" "$tmp/in.png"
  t=$(cd "$tmp" && seconds apngopt in.png opt.png)
  echo "apngopt on the APNG: $(size "$tmp/ours.apng") to $(size "$tmp/opt.png") bytes in $t s"
fi

# --png: every record as a PNG, beside ffmpeg's PNGs of the same frames.
mkdir "$tmp/png" "$tmp/ffpng"
t=$(seconds "$capture" --png "$tmp/png")
echo "--png: $(du -sb "$tmp/png" | cut -f1) bytes for $(ls "$tmp/png" | wc -l) frames in $t s"
if command -v ffmpeg >/dev/null; then
  t=$(seconds ffmpeg -nostdin -loglevel error "${input[@]}" -vf "$palette" "$tmp/ffpng/frame-%04d.png")
  echo "ffmpeg's PNGs (paletted): $(du -sb "$tmp/ffpng" | cut -f1) bytes for $(ls "$tmp/ffpng" | wc -l) frames in $t s"
fi

# The terminal recording: no peer makes one of itself; its size and time
# for the default cycle, at two terminal sizes.
for size in 80x24 160x50; do
  t=$(seconds "$capture" --video "$tmp/intro-$size.cast" --size "$size")
  echo ".cast at $size: $(size "$tmp/intro-$size.cast") bytes in $t s"
done
