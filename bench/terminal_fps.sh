#!/usr/bin/env bash
# The frames a real terminal shows a second, and its own CPU, with the intro
# in it: kitty (kitty graphics, and its sextant cells beside them) and mlterm
# (sixel) at 80 x 24, 160 x 50 and 200 x 60 cells, under Xvfb with Mesa's
# OpenGL on the CPU. The frames are the window's changes as the X server
# reports them (damage-rate); the intro draws 70.086 a second.
#   terminal_fps.sh BUILD_DIR [SECONDS]
set -u
build=$1
seconds=${2:-5}
tmp=$(mktemp -d)
xvfb_pid=
term_pid=
cleanup() {
  [ -n "$term_pid" ] && kill -KILL "$term_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export LIBGL_ALWAYS_SOFTWARE=1
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# One row: a name, the --format, the size in cells, how the terminal starts
# (running $tmp/run.sh).
measure() {
  local name=$1 format=$2 size=$3 start=$4 window t0 t1 fps
  cat >"$tmp/run.sh" <<SH
#!/bin/sh
exec env LANG=C.UTF-8 $build/brisken-intro --terminal --format=$format 2>/dev/null
SH
  chmod +x "$tmp/run.sh"
  eval "exec $start" >/dev/null 2>&1 &
  term_pid=$!
  sleep 3
  window=$(xdotool search --pid "$term_pid" 2>/dev/null | head -n 1)
  if [ -z "$window" ]; then
    printf '%-8s %-10s %-8s %s\n' "$name" "$format" "$size" "did not start"
  else
    t0=$(ticks "$term_pid")
    fps=$("$build/bench/damage-rate" "$window" "$seconds")
    t1=$(ticks "$term_pid")
    printf '%-8s %-10s %-8s %6s %5d%%\n' "$name" "$format" "$size" "$fps" $(((t1 - t0) * 100 / (seconds * hz)))
  fi
  kill -KILL "$term_pid" 2>/dev/null
  wait "$term_pid" 2>/dev/null
  term_pid=
}

printf '%-8s %-10s %-8s %6s %6s\n' terminal format cells frames/s CPU
for size in 80x24 160x50 200x60; do
  cols=${size%x*} rows=${size#*x}
  # kitty's cells are 8 x 17 pixels at 10 points, and a pixel of padding.
  width=$((cols * 8)) height=$((rows * 17))
  kitty_start="kitty --config NONE -o font_size=10 -o remember_window_size=no -o initial_window_width=$width \
    -o initial_window_height=$height $tmp/run.sh"
  measure kitty kitty "$size" "$kitty_start"
  measure kitty sextants "$size" "$kitty_start"
  measure mlterm sixel "$size" "mlterm -g ${size}+0+0 --fontsize=10 -e $tmp/run.sh"
done
