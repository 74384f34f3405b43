#!/usr/bin/env bash
# The terminal view's bytes and CPU a frame in its cell outputs, beside
# what a user would otherwise pick to watch the same clip in a terminal:
# mpv (--vo=sixel, --vo=tct) playing the project's own lossless Matroska
# export of the run (320 x 200 FFV1, the input it plays most cheaply: a
# 1440 x 1080 H.264 file cost it several times as much), and chafa (--format kitty, sixels, symbols) playing its GIF export,
# at the same size, each for the given seconds on a pseudo-terminal of its
# own (a cell taken as 8 x 16 pixels). Bytes and CPU are per frame of the
# intro's 70.086 Hz, whatever rate the peer keeps. (A pseudo-terminal tells
# no pixel size, so the view's kitty and sixel outputs are measured by
# brisken-bench's BM_TerminalOutput instead, at 8 x 16 pixels a cell.)
#   terminal_peers.sh BUILD_DIR [SECONDS]
set -u
build=$1
seconds=${2:-4}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hz=$(getconf CLK_TCK)

"$build/brisken-capture" --seconds $((seconds + 2)) --video "$tmp/run.mkv" >/dev/null 2>&1
"$build/brisken-capture" --seconds $((seconds + 2)) --aspect --video "$tmp/run.gif" >/dev/null 2>&1

# measure LABEL COLS ROWS COMMAND...: the command on a pseudo-terminal of
# COLS x ROWS for $seconds; prints its bytes and CPU a frame.
measure() {
  local label=$1 cols=$2 rows=$3
  shift 3
  rm -f "$tmp/time"
  # (Its input held open and silent: at an end of input script would hang
  # the terminal up.)
  sleep $((seconds + 2)) | script -qfec "stty cols $cols rows $rows; exec /usr/bin/time -f '%U %S' \
    -o $tmp/time timeout --foreground -s INT $seconds $*" /dev/null 2>/dev/null | wc -c >"$tmp/bytes"
  if [ ! -s "$tmp/time" ]; then
    printf '  %-28s (did not run)\n' "$label"
    return
  fi
  awk -v label="$label" -v b="$(cat "$tmp/bytes")" -v s="$seconds" -v hz="$hz" \
    '{ cpu = $(NF - 1) + $NF } END {
       printf "  %-32s %9.0f bytes a frame, %6.3f ms CPU a frame (%5.1f %% of a core)\n",
         label, b / (s * 70.086), cpu * 1000 / (s * 70.086), cpu * 100 / s }' "$tmp/time"
}

intro="env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor $build/brisken-intro"
for size in 80x24 160x50 400x120; do
  cols=${size%x*} rows=${size#*x}
  w=$((cols * 8)) h=$((rows * 16))
  echo "$cols x $rows cells ($w x $h pixels):"
  for format in octants sextants quadrants; do
    measure "brisken-intro --format=$format" "$cols" "$rows" "$intro --format=$format"
  done
  if command -v mpv >/dev/null; then
    mpv="mpv --no-config --really-quiet --no-audio --loop-file=inf"
    measure "mpv --vo=sixel" "$cols" "$rows" \
      "$mpv --vo=sixel --vo-sixel-width=$w --vo-sixel-height=$h --vo-sixel-cols=$cols --vo-sixel-rows=$rows $tmp/run.mkv"
    measure "mpv --vo=tct" "$cols" "$rows" \
      "$mpv --vo=tct --vo-tct-width=$cols --vo-tct-height=$rows $tmp/run.mkv"
  fi
  if command -v chafa >/dev/null; then
    for format in kitty sixels symbols; do
      measure "chafa --format $format" "$cols" "$rows" \
        "chafa --format $format --size ${cols}x$rows --animate on --duration $seconds $tmp/run.gif"
    done
  fi
done
