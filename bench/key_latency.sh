#!/usr/bin/env bash
# Key to exit in a window under Xvfb: brisken-intro, and mpv playing the
# intro's own lossless export (its q), each timed by the same tight watch
# from when the X server has taken the key to the process's end
# (key_to_exit.py), the ratio between them last.
#   key_latency.sh BUILD_DIR [RUNS]
set -u
build=$1
runs=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"
ours=$(SDL_RENDER_DRIVER=software python3 "$here/key_to_exit.py" "$runs" a "$build/brisken-intro")
echo "key to exit, $runs runs, brisken-intro: $ours"
if command -v mpv >/dev/null; then
  "$build/brisken-capture" --seconds 10 --video "$tmp/run.mkv" >/dev/null 2>&1
  theirs=$(python3 "$here/key_to_exit.py" "$runs" q mpv --no-config --really-quiet --no-audio --vo=x11 \
    --loop-file=inf "$tmp/run.mkv")
  echo "key to exit, $runs runs, mpv --vo=x11: $theirs"
  awk -v a="${ours#median }" -v b="${theirs#median }" 'BEGIN { printf "  median against mpv: %.2f\n", (a + 0) / (b + 0) }'
fi
