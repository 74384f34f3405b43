#!/usr/bin/env bash
# CPU seconds for 10 s of the intro's window under Xvfb, beside a bare SDL
# loop showing a static 320 x 200 texture at 70 Hz in the same window size.
#   window_cpu.sh BUILD_DIR [SECONDS]
set -eu
build=$1
seconds=${2:-10}
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"

measure() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f "%U %S" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" </dev/null || true
  cat "$tmp/err" >&2
  read -r user sys < <(tail -n 1 "$tmp/time")
  awk -v l="$label" -v u="$user" -v s="$sys" -v t="$seconds" \
    'BEGIN { printf "%-32s %6.2f CPU s in %d s = %5.1f %% of a core\n", l, u + s, t, (u + s) * 100 / t }'
}

measure "bare SDL loop (software)" "$build/bench/bare-window" "$seconds"
measure "brisken-intro (window)" timeout -s TERM "$seconds" "$build/brisken-intro"
