#!/usr/bin/env bash
# Key to exit: brisken-intro's window under Xvfb, a key sent (XTEST) at a
# random moment of the frame, and the time until the process has ended.
# Also the time xdotool itself takes to send a key, to set against it.
#   key_latency.sh BUILD_DIR [RUNS]
set -u
build=$1
runs=${2:-20}
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"
now() { date +%s%N; }
: >"$tmp/latency"
: >"$tmp/send"
: >"$tmp/after"
for _ in $(seq "$runs"); do
  SDL_RENDER_DRIVER=software "$build/brisken-intro" </dev/null >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --name '^Brisken-Tarvon$' >/dev/null
  # A random point in the frame: 1 s and 0 to 14.3 ms.
  sleep "1.$(printf '%03d' $((RANDOM % 15)))$(printf '%03d' $((RANDOM % 1000)))"
  t0=$(now)
  xdotool key a
  t1=$(now)
  while kill -0 "$pid" 2>/dev/null; do sleep 0.0005; done
  t2=$(now)
  wait "$pid"
  echo $(((t2 - t0) / 1000)) >>"$tmp/latency"
  echo $(((t1 - t0) / 1000)) >>"$tmp/send"
  echo $(((t2 - t1) / 1000)) >>"$tmp/after"
done
stats() { sort -n "$1" | awk '{ a[NR] = $1 } END { printf "median %.1f ms, 90th percentile %.1f ms", a[int((NR + 1) / 2)] / 1000, a[int(NR * 0.9 + 0.5)] / 1000 }'; }
echo "key to exit, $runs runs: $(stats "$tmp/latency")"
echo "  xdotool running, the key sent on its way out: $(stats "$tmp/send")"
echo "  from xdotool's end to the intro's: $(stats "$tmp/after")"
