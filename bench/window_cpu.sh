#!/usr/bin/env bash
# CPU of the intro's window at 70 Hz, with the display server's own, beside a
# bare SDL loop showing a static texture at the same size and beside mpv
# playing the intro's own lossless export (320 x 200 FFV1, the cheapest input
# for it) in a window of the same size (--vo=x11 or --vo=wlshm, and --vo=gpu
# where it runs), in the same run, the intro's figure against each of mpv's
# last: on X11 (Xvfb) at 960 x 720 and filling 1920 x 1080 and 3840 x 2160
# screens, and on Wayland (weston, pixman renderer, nested in Xvfb) likewise.
#   window_cpu.sh BUILD_DIR [SECONDS]
set -u
build=$1
seconds=${2:-10}
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
hz=$(getconf CLK_TCK)

ticks() {  # the CPU ticks of the given processes so far
  local total=0 p
  for p in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done
  echo "$total"
}

# Over $seconds: the program's CPU and the servers', as % of a core.
measure() {  # label, width, height, servers (pids), --, command...
  local label=$1 w=$2 h=$3; shift 3
  local servers=()
  while [ "$1" != -- ]; do servers+=("$1"); shift; done
  shift
  "$@" >/dev/null 2>"$tmp/err" </dev/null &
  local pid=$!
  sleep 1.5
  if [ "$label" = intro ] && [ "$w" -gt 960 ]; then
    if [ "$wayland" -eq 1 ]; then
      xdotool key alt+Return  # weston's whole output
    else
      xdotool search --name '^Brisken-Tarvon$' windowmove 0 0 windowsize "$w" "$h"
    fi
    sleep 1
  fi
  local p0 s0 p1 s1
  p0=$(ticks "$pid"); s0=$(ticks "${servers[@]}")
  sleep "$seconds"
  p1=$(ticks "$pid"); s1=$(ticks "${servers[@]}")
  if ! kill -0 "$pid" 2>/dev/null; then  # ended by itself: it could not run here
    wait "$pid" 2>/dev/null
    last=0
    printf '  %-16s (does not run here: %s)\n' "$label" "$(grep -v '^$' "$tmp/err" | tail -n 1)"
    return
  fi
  kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  last=$(awk -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v hz="$hz" -v t="$seconds" 'BEGIN { printf "%.2f", (p + s) * 100 / hz / t }')
  awk -v l="$label" -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v hz="$hz" -v t="$seconds" 'BEGIN {
    printf "  %-16s %5.1f %% of a core (itself %4.1f %%, the server %4.1f %%)\n", l, (p + s) * 100 / hz / t,
      p * 100 / hz / t, s * 100 / hz / t }'
}

"$build/brisken-capture" --seconds 20 --video "$tmp/run.mkv" >/dev/null 2>&1

start_xvfb() {  # width height
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$tmp/display")"
  : >"$tmp/display"
}

for display in x11 wayland; do
  for size in 960x720:1280x800 1920x1080:1920x1080 3840x2160:3840x2160; do
    window=${size%%:*} screen=${size#*:}
    w=${window%x*} h=${window#*x}
    start_xvfb "${screen%x*}" "${screen#*x}"
    servers=("$xvfb")
    if [ "$display" = wayland ]; then
      wayland=1
      rm -rf "$tmp/run" && mkdir -m 700 "$tmp/run"
      XDG_RUNTIME_DIR=$tmp/run weston --backend=x11-backend.so --use-pixman --socket=bench \
        --width="${screen%x*}" --height="${screen#*x}" >/dev/null 2>&1 &
      weston=$!
      pids+=("$weston")
      servers+=("$weston")
      sleep 2
      run=(env -u DISPLAY XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=bench)
      mpv_runtime=$tmp/run
    else
      wayland=0
      run=(env -u WAYLAND_DISPLAY)
      mpv_runtime=$tmp/mpv-run
    fi
    echo "$display, $w x $h$([ "$w" -gt 960 ] && echo ', full screen'):"
    measure bare "$w" "$h" "${servers[@]}" -- "${run[@]}" "$build/bench/bare-window" $((seconds + 5)) "$w" "$h"
    measure intro "$w" "$h" "${servers[@]}" -- "${run[@]}" "$build/brisken-intro"
    intro=$last
    if command -v mpv >/dev/null; then
      shm=x11
      [ "$wayland" -eq 1 ] && shm=wlshm
      fit=(--geometry="${w}x$h+0+0")
      [ "$w" -gt 960 ] && fit=(--fs)
      for vo in "$shm" gpu; do
        # (mpv wants a runtime folder, which X11 alone does not give it.)
        mkdir -p -m 700 "$tmp/mpv-run"
        measure "mpv --vo=$vo" "$w" "$h" "${servers[@]}" -- "${run[@]}" XDG_RUNTIME_DIR="$mpv_runtime" \
          mpv --no-config --really-quiet --no-audio --loop-file=inf --vo="$vo" "${fit[@]}" "$tmp/run.mkv"
        awk -v a="$intro" -v b="$last" -v vo="$vo" 'BEGIN { if (b > 0) printf "    the intro against mpv --vo=%s: %.2f\n", vo, a / b }' 
      done
    fi
    kill "${servers[@]}" 2>/dev/null
    wait "${servers[@]}" 2>/dev/null
  done
done
exit 0
