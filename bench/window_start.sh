#!/usr/bin/env bash
# The window's start-up and memory, on X11 (Xvfb) and on Wayland (weston,
# pixman renderer, nested in Xvfb), both at 960 x 720 without a GPU: the
# time from exec to the end of the first frame (the frame loop's first
# wait for the next frame), the peak resident memory once running, and
# whether any OpenGL library is mapped. Median of RUNS runs each.
#   window_start.sh BUILD_DIR [RUNS]
set -u
build=$1
runs=${2:-10}
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"
mkdir -m 700 "$tmp/run"
XDG_RUNTIME_DIR=$tmp/run weston --backend=x11-backend.so --use-pixman --socket=bench \
  --width=1280 --height=800 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$tmp/run/bench" ] && break; sleep 0.1; done
sleep 1

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for display in x11 wayland; do
  if [ "$display" = wayland ]; then
    run=(env -u DISPLAY XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=bench)
  else
    run=(env -u WAYLAND_DISPLAY)
  fi
  : >"$tmp/ms"
  : >"$tmp/kb"
  gl=none
  for _ in $(seq "$runs"); do
    # Only execve and ppoll are traced (seccomp filter): the rest runs at
    # full speed. The pacer's ppoll is the first after the first frame.
    "${run[@]}" strace -f -qq --seccomp-bpf -ttt -e trace=execve,ppoll -o "$tmp/trace" \
      "$build/brisken-intro" </dev/null >/dev/null 2>&1 &
    tracer=$!
    sleep 1.5
    pid=$(pgrep -P "$tracer" -x brisken-intro | head -n 1)
    awk '/VmHWM/ { print $2 }' "/proc/$pid/status" >>"$tmp/kb"
    if grep -qE 'libEGL|libGLX|libLLVM|dri\.so' "/proc/$pid/maps"; then
      gl=$(grep -oE '[^/]*(libEGL|libGLX|libLLVM|dri)[^/]*\.so[^ ]*' "/proc/$pid/maps" | sort -u | tr '\n' ' ')
    fi
    kill -TERM "$pid"
    wait "$tracer" 2>/dev/null
    awk '/execve\(/ && !start { start = $2 } /ppoll\(/ && start { printf "%.1f\n", ($2 - start) * 1000; exit }' \
      "$tmp/trace" >>"$tmp/ms"
  done
  printf '%-8s first frame %5.1f ms, peak memory %6.1f MB, OpenGL libraries mapped: %s\n' "$display:" \
    "$(median <"$tmp/ms")" "$(median <"$tmp/kb" | awk '{ print $1 / 1024 }')" "$gl"
done
exit 0
