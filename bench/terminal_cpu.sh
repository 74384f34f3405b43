#!/usr/bin/env bash
# CPU use of the terminal view at 70 frames per second, and the bytes it
# writes: brisken-intro in tmux panes from 80 x 24 to 400 x 120 with no
# display, 24-bit colour, for the given seconds each.
#   terminal_cpu.sh BUILD_DIR [SECONDS]
set -eu
build=$1
seconds=${2:-10}
sock=
trap '[ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null' EXIT
hz=$(getconf CLK_TCK)
for size in 80x24 160x50 240x70 400x120; do
  cols=${size%x*} rows=${size#*x}
  [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null
  sock=brisken-bench-$$-$size  # a server of its own for each size
  tmux -u -L "$sock" -f /dev/null new-session -d -x "$cols" -y "$rows" \
    "env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 COLORTERM=truecolor $build/brisken-intro; sleep 60"
  # The pane's own process: the command tmux started, not any brisken-intro
  # that happens to run (another checkout's, another benchmark's).
  pane=$(tmux -L "$sock" display -p '#{pane_pid}')
  pid=
  for _ in $(seq 50); do pid=$(pgrep -P "$pane" -x brisken-intro | head -n 1) && [ -n "$pid" ] && break; sleep 0.1; done
  [ -n "$pid" ] || { echo "terminal_cpu: the intro did not start" >&2; exit 1; }
  sleep 1
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  written() { awk '/^wchar/ {print $2}' "/proc/$pid/io"; }
  t0=$(ticks); w0=$(written)
  sleep "$seconds"
  t1=$(ticks); w1=$(written)
  tmux -L "$sock" send-keys a
  awk -v size="$cols x $rows" -v t=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v w=$((w1 - w0)) 'BEGIN {
    printf "terminal view, %-9s 24-bit: %5.1f %% of a core, %6.0f bytes a frame at 70.086 Hz\n",
      size, t / hz * 100 / s, w / (s * 70.086) }'
done
