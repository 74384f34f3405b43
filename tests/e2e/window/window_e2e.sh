#!/usr/bin/env bash
# End-to-end tests of brisken-intro in a real X server (Xvfb) with real key
# events (XTEST), its text screen on a real pseudo-terminal (script).
#   window_e2e.sh INTRO SCENARIO
set -u
export PATH=/usr/bin:/bin:$PATH  # ImageMagick's own convert, not a stand-in

intro=$1
scenario=$2
# wayland-SCENARIO: the same scenario with the intro a native Wayland
# client of weston (x11 backend, pixman renderer: no GPU), nested in Xvfb.
# Weston has a seat there, so XTEST keys sent to Xvfb reach the intro, and
# a screenshot of Xvfb's root is weston's output.
wayland=0
case $scenario in wayland-*) wayland=1; scenario=${scenario#wayland-} ;; esac
weston_pid=
tmp=$(mktemp -d)
xvfb_pid=
script_pid=
# Leaks are looked for in the program's own Wayland window (the sanitizer
# build's exit code is then the program's, or 1 for a leak of ours); X11 and
# Mesa keep what they allocate, and fontconfig its configuration.
if [ "$wayland" = 1 ] && [ "$scenario" != broken-uses-x11 ]; then
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")/../.." && pwd)/sanitizer/lsan.supp:print_suppressions=0
else
  export ASAN_OPTIONS=detect_leaks=0
fi

wm_pid=
# script(1) runs its command in $SHELL, or sh without one; the limits set
# there (ulimit -f counts 512-byte blocks in dash, 1024 in bash) must mean
# the same wherever the suite runs.
export SHELL=/bin/bash

cleanup() {
  [ -n "$script_pid" ] && kill -KILL "$script_pid" 2>/dev/null
  [ -n "${own_pid:-}" ] && kill -KILL "$own_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# A failed picture test keeps its evidence: the screenshot and, where a
# frame was looked for, the nearest frame as the window should show it.
evidence_dir=${BRISKEN_TEST_EVIDENCE:-$PWD/test-evidence}/window.$scenario
fail() {
  echo "FAIL [$scenario]: $*" >&2
  if [ -f "$tmp/shot.png" ]; then
    mkdir -p "$evidence_dir"
    cp "$tmp/shot.png" "$evidence_dir/actual.png"
    [ -f "$tmp/expected.png" ] && cp "$tmp/expected.png" "$evidence_dir/expected.png"
  fi
  if [ -s "$tmp/intro.err" ]; then
    mkdir -p "$evidence_dir"
    cp "$tmp/intro.err" "$evidence_dir/stderr.txt"
  fi
  [ -d "$evidence_dir" ] && echo "evidence kept in $evidence_dir" >&2
  if [ -f "$tmp/transcript" ]; then echo "--- transcript:" >&2; cat -v "$tmp/transcript" >&2; fi
  exit 1
}

# Polls a command for up to $1 seconds.
poll() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  while ! "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${screen_width:-1280}x${screen_height:-800}x${xvfb_depth:-24}" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  poll 10 test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$tmp/display")"
  unset WAYLAND_DISPLAY
}

# Weston in Xvfb at output scale $1 (default 1), 1280 x 800 output pixels.
# Its socket is in a runtime directory of the test's own.
start_weston() {
  local scale=${1:-1}
  start_xvfb
  mkdir -m 700 "$tmp/run"
  XDG_RUNTIME_DIR=$tmp/run weston --backend=x11-backend.so --use-pixman --socket=brisken-test \
    --width=$((${screen_width:-1280} / scale)) --height=$((${screen_height:-800} / scale)) --scale="$scale" \
    >"$tmp/weston.log" 2>&1 &
  weston_pid=$!
  poll 10 test -S "$tmp/run/brisken-test" || fail "weston did not start: $(cat "$tmp/weston.log")"
  sleep 0.5  # its shell and panel
  xdotool mousemove 1200 700 sleep 0.1 mousemove 1279 799  # the pointer away from the picture
}

start_display() {
  if [ "$wayland" -eq 1 ]; then start_weston 1; else start_xvfb; fi
}

# The display goes away under the intro: weston killed, or Xvfb ended.
kill_display() {
  if [ "$wayland" -eq 1 ]; then
    kill -KILL "$weston_pid"
    weston_pid=
  else
    kill "$xvfb_pid"
    xvfb_pid=
  fi
}

# The intro's picture in weston's output, found by its banners' frames.
find_picture() {
  shot || return 1
  convert "$tmp/shot.png" -depth 8 "rgb:$tmp/shot.rgb" || return 1
  eval "$(python3 "$(dirname "$0")/../../support/find_picture.py" "$tmp/shot.rgb" "${screen_width:-1280}" \
    "${screen_height:-800}")"
  [ "$WIDTH" -gt 0 ]
}

# Starts the intro as a Wayland client only (no DISPLAY) under a
# pseudo-terminal, and finds its picture.
start_wayland_intro() {
  script -qec "${intro_prefix:-} exec env -u DISPLAY XDG_RUNTIME_DIR=$tmp/run WAYLAND_DISPLAY=brisken-test ${intro_env:-} $intro \
    ${intro_args:-} >$tmp/stdout 2>$tmp/intro.err" "$tmp/transcript" </dev/null >/dev/null 2>"$tmp/stderr" &
  script_pid=$!
  intro_pid=
  poll 10 find_intro || fail "the intro did not start"
  # (The CRT look has none of the exact colours the picture is found by.)
  [ "${find_first:-1}" -eq 0 ] || poll 10 find_picture || fail "no picture in weston's output: $(cat "$tmp/intro.err")"
}

# A small window manager, for what full screen means on a desktop.
start_wm() {
  openbox --sm-disable >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
  sleep 1
}

geometry() { eval "$(xdotool getwindowgeometry --shell "$window")"; }

# Starts the intro under a pseudo-terminal, its standard output in a file.
start_intro() {
  if [ "$wayland" -eq 1 ]; then start_wayland_intro; return; fi
  SDL_RENDER_DRIVER=software script -qec "exec >$tmp/stdout 2>$tmp/intro.err; ${intro_prefix:-} \
    exec env ${intro_env:-} $intro ${intro_args:-}" "$tmp/transcript" \
    </dev/null >/dev/null 2>"$tmp/stderr" &
  script_pid=$!
  intro_pid=
  poll 10 find_intro || fail "the intro did not start"
  # shellcheck disable=SC2086 # the query is words
  window=$(timeout 10 xdotool search --sync ${window_query:---name ^Brisken-Tarvon$} | head -n 1)
  [ -n "$window" ] || fail "no window titled Brisken-Tarvon"
  # Keys go to the window that has the focus: SDL gives it to the window
  # once mapped, which a loaded machine may not have done yet.
  poll 5 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]' || fail "the window never had the focus"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
}

find_intro() {
  intro_pid=$(pgrep -P "$script_pid" | head -n 1)
  [ -n "$intro_pid" ]
}

# Waits for the run to end and checks its exit status.
expect_exit() {
  local want=$1
  poll 10 bash -c "! kill -0 $script_pid 2>/dev/null" || fail "the intro did not end${2:+ $2}"
  wait "$script_pid"
  local got=$?
  script_pid=
  [ "$got" -eq "$want" ] || fail "exit status $got, expected $want: $(tr "\n" " " <"$tmp/intro.err" 2>/dev/null)"
}

still_running() {
  sleep "$1"
  kill -0 "$intro_pid" 2>/dev/null || fail "the intro ended early"
}

shot() { import -window root "png:$tmp/shot.png" 2>/dev/null; }

# The colour of window pixel (x, y), as rrggbb.
pixel() {
  convert "$tmp/shot.png" -depth 8 -format '%[hex:p{'$((X + $1))','$((Y + $2))'}]' info: | cut -c1-6 |
    tr 'A-F' 'a-f'
}

# Whether window pixel (x, y) is within $4 of colour rrggbb $3 in each
# component (a display of fewer bits keeps fewer of each).
pixel_near() {
  local got want=$3
  got=$(pixel "$1" "$2")
  python3 -c 'import sys; g, w, t = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.exit(0 if all(abs(int(g[i:i + 2], 16) - int(w[i:i + 2], 16)) <= t for i in (0, 2, 4)) else 1)' \
    "$got" "$want" "$4"
}

count_colour() {  # colour, then the window region x y w h
  convert "$tmp/shot.png" -crop "$4x$5+$((X + $2))+$((Y + $3))" +repage txt:- |
    grep -ci "#$1" || true
}

figure_between_banners() {
  shot || return 1
  # Source columns 38 to 282 hold the figure; at 960 wide they are x = 114 to 849.
  local primary mirror
  primary=$(count_colour 8e55df 114 0 736 "$HEIGHT")  # colour 20: (35, 21, 55)
  mirror=$(count_colour eb5592 114 0 736 "$HEIGHT")   # colour 10: (58, 21, 36)
  [ "$primary" -gt 0 ] && [ "$mirror" -gt 0 ]
}

# The window's inside (X, Y, WIDTH, HEIGHT) in the last screenshot, as RGB
# triples in file $1.
window_rgb() { convert "$tmp/shot.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage -depth 8 "rgb:$1"; }

# Whether the picture moves: two screenshots of the window half a second
# apart differ (35 frames: never equal in this animation).
moving() {
  shot && window_rgb "$tmp/a.rgb" && sleep 0.5 && shot && window_rgb "$tmp/b.rgb" && ! cmp -s "$tmp/a.rgb" "$tmp/b.rgb"
}

# Whether it is held: two screenshots a second apart are the same.
held() {
  shot && window_rgb "$tmp/a.rgb" && sleep 1 && shot && window_rgb "$tmp/b.rgb" && cmp -s "$tmp/a.rgb" "$tmp/b.rgb"
}

title_is() { [ "$wayland" -eq 1 ] || [ "$(xdotool getwindowname "$window")" = "$1" ]; }

credits_in_transcript() {
  tr -d '\r' <"$tmp/transcript" >"$tmp/plain"
  grep -q $'\e\[H\e\[2J' "$tmp/plain" || fail "the terminal was not cleared"
  local after
  after=$(sed $'s/.*\e\\[H\e\\[2J//' "$tmp/plain")
  case "$after" in
    *"Call Brisken-Tarvon Now!"*"Coded by Mirvex/ZWQ"*"VGA Routines by Quarn/ZWQ"*) ;;
    *) fail "the three credit lines do not follow the clear" ;;
  esac
}

case "$scenario" in
  picture-and-key)
    start_display
    start_intro
    [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ] || fail "window is ${WIDTH}x$HEIGHT, not 960x720"
    # The left banner's frame (colour 13: 49, 34, 63) on source column 0 and
    # 11 at row 88, which land on x = 1 and 34, y = 318; the background at
    # source (20, 100) is black.
    poll 5 eval '[ "$(shot; pixel 1 318)" = c68aff ]' || fail "no banner frame at (1, 318): $(pixel 1 318)"
    [ "$(pixel 34 318)" = c68aff ] || fail "no banner frame at (34, 318): $(pixel 34 318)"
    [ "$(pixel 61 362)" = 000000 ] || fail "background is not black: $(pixel 61 362)"
    poll 5 figure_between_banners || fail "no pixels of colours 20 and 10 between the banners"
    if [ "$wayland" -eq 0 ]; then
      # The window's icon is the framed B, 64 x 64, its top row the frame's colour.
      xprop -id "$window" _NET_WM_ICON >"$tmp/icon" 2>&1 || fail "no icon: $(cat "$tmp/icon")"
      grep -q "Icon (64 x 64)" "$tmp/icon" || grep -q "= 64, 64," "$tmp/icon" || fail "icon: $(head -c 200 "$tmp/icon")"
    else
      # Decorations by libdecor's plugin, and nothing said about it.
      [ ! -s "$tmp/intro.err" ] || fail "said: $(cat "$tmp/intro.err")"
      # Without a GPU nothing of OpenGL is loaded: no EGL, no GLX, no Mesa
      # driver, no LLVM.
      if grep -E 'libEGL|libGLX|libGL\.|libGLESv2|_dri\.so|libLLVM|libgallium' "/proc/$intro_pid/maps" >"$tmp/gl"; then
        fail "OpenGL is loaded: $(awk '{ print $6 }' "$tmp/gl" | sort -u | tr '\n' ' ')"
      fi
    fi
    xdotool key a
    expect_exit 0
    credits_in_transcript
    [ ! -s "$tmp/stdout" ] || fail "standard output is not empty: $(cat "$tmp/stdout")"
    ;;
  resize)
    start_xvfb
    start_intro
    # 1280 x 720: the 4:3 picture is 960 x 720 with 160-pixel black bars.
    xdotool windowmove "$window" 0 0 windowsize "$window" 1280 720
    X=0 Y=0
    poll 5 eval '[ "$(shot; pixel 161 318)" = c68aff ]' || fail "no banner frame at (161, 318) after the resize"
    [ "$(pixel 80 318)" = 000000 ] || fail "the left bar is not black: $(pixel 80 318)"
    [ "$(pixel 1200 318)" = 000000 ] || fail "the right bar is not black: $(pixel 1200 318)"
    xdotool key a
    expect_exit 0
    ;;
  break-by-signal)
    start_display
    start_intro
    kill -INT "$intro_pid"
    expect_exit 255
    tr -d '\r' <"$tmp/transcript" | grep -q "Call Brisken-Tarvon Now!" || fail "no first line"
    tr -d '\r' <"$tmp/transcript" | grep -q "^^C$" || fail "no ^C line"
    ! grep -q "Coded by" "$tmp/transcript" || fail "the second line was written"
    ;;
  break-by-key)
    start_display
    start_intro
    xdotool key ctrl+Pause
    expect_exit 255
    tr -d '\r' <"$tmp/transcript" | grep -q "^^C$" || fail "no ^C line"
    ;;
  ctrl-c-is-a-key)
    start_display
    start_intro
    xdotool key ctrl+c
    expect_exit 0
    credits_in_transcript
    ;;
  modifiers-and-alt-enter)
    start_display
    start_intro
    for k in shift ctrl alt super Caps_Lock Num_Lock; do xdotool key "$k"; done
    xdotool key alt+Return
    still_running 1
    xdotool key alt+Return
    still_running 0.5
    xdotool key Escape
    expect_exit 0
    ;;
  sigterm)
    start_display
    start_intro
    kill -TERM "$intro_pid"
    expect_exit 143
    if [ "$wayland" -eq 0 ]; then
      timeout 2 xdotool search --name '^Brisken-Tarvon$' >/dev/null && fail "the window is still there"
    else
      sleep 0.5
      find_picture && fail "the picture is still there"
    fi
    true
    ;;
  alt-enter-geometry)
    start_xvfb
    start_wm
    start_intro
    xdotool key alt+Return
    # Full screen on 1280 x 800: the picture is 1066 x 800 from x = 107, so
    # the left banner's frame (source column 0, row 88) is at (108, 353) and
    # the right one's (source column 319) at (1171, 353).
    poll 5 eval 'geometry; [ "$WIDTH" -eq 1280 ] && [ "$HEIGHT" -eq 800 ]' || fail "not full screen: ${WIDTH}x$HEIGHT"
    poll 5 eval '[ "$(shot; pixel 108 353)" = c68aff ]' || fail "no left frame at (108, 353): $(pixel 108 353)"
    [ "$(pixel 1171 353)" = c68aff ] || fail "no right frame at (1171, 353): $(pixel 1171 353)"
    [ "$(pixel 50 353)" = 000000 ] || fail "the bar is not black: $(pixel 50 353)"
    xdotool key alt+Return
    poll 5 eval 'geometry; [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ]' || fail "not back: ${WIDTH}x$HEIGHT"
    poll 5 eval '[ "$(shot; pixel 1 318)" = c68aff ]' || fail "no banner frame at (1, 318) after the way back"
    xdotool key a
    expect_exit 0
    ;;
  fullscreen-option)
    # --fullscreen: full screen from the start (X11 under a window manager,
    # or weston); Alt+Enter leaves it for the usual 960 x 720.
    intro_args=--fullscreen
    if [ "$wayland" -eq 1 ]; then
      start_weston 1
      start_intro
      poll 5 eval 'find_picture && [ "$WIDTH" -eq 1066 ] && [ "$X" -eq 107 ] && [ "$Y" -le 1 ]' ||
        fail "not full screen: the picture is ${WIDTH}x$HEIGHT at $X,$Y"
      xdotool key alt+Return
      poll 5 eval 'find_picture && [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ]' || fail "not back: ${WIDTH}x$HEIGHT"
    else
      start_xvfb
      start_wm
      start_intro
      poll 5 eval 'geometry; [ "$WIDTH" -eq 1280 ] && [ "$HEIGHT" -eq 800 ]' || fail "not full screen: ${WIDTH}x$HEIGHT"
      poll 5 eval '[ "$(shot; pixel 108 353)" = c68aff ]' || fail "no left frame at (108, 353): $(pixel 108 353)"
      xdotool key alt+Return
      poll 5 eval 'geometry; [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ]' || fail "not back: ${WIDTH}x$HEIGHT"
    fi
    xdotool key a
    expect_exit 0
    ;;
  pause)
    # Pause holds the picture; the next key goes on without ending it; a
    # later key ends it. A break while paused is a break.
    start_display
    start_intro
    sleep 0.5
    xdotool key Pause
    poll 5 title_is "Brisken-Tarvon (paused)" || fail "title: $(xdotool getwindowname "$window")"
    sleep 0.2
    held || fail "the picture moved while paused"
    still_running 0
    xdotool key b
    poll 5 moving || fail "the picture did not move on after a key"
    title_is "Brisken-Tarvon" || fail "title: $(xdotool getwindowname "$window")"
    still_running 0.5
    xdotool key a
    expect_exit 0 "after a key that followed the pause"
    credits_in_transcript
    start_intro
    sleep 0.5
    xdotool key Pause
    sleep 0.3
    xdotool key ctrl+Pause
    expect_exit 255 "after Ctrl+Pause while paused"
    # SIGTERM while paused ends the run as it does while running.
    start_intro
    sleep 0.5
    xdotool key Pause
    poll 5 title_is "Brisken-Tarvon (paused)" || fail "title: $(xdotool getwindowname "$window")"
    sleep 0.3
    kill -TERM "$intro_pid"
    expect_exit 143 "after SIGTERM while paused"
    ;;
  print-screen)
    # Print Screen saves the picture as the window shows it into the
    # pictures folder the desktop names, and the animation goes on.
    mkdir -p "$tmp/home/Bilder" "$tmp/config"
    echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$tmp/config/user-dirs.dirs"
    intro_env="HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config"
    intro_prefix="umask 027;"
    start_display
    start_intro
    sleep 0.5
    xdotool key Pause
    sleep 0.5
    xdotool key Print
    poll 5 eval '[ "$(ls "$tmp/home/Bilder" | wc -l)" -eq 1 ]' || fail "no screenshot: $(ls -A "$tmp/home/Bilder")"
    saved=$(ls "$tmp/home/Bilder")
    # A new file, with the mode the umask gives any.
    [ "$(stat -c %a "$tmp/home/Bilder/$saved")" = 640 ] || fail "mode $(stat -c %a "$tmp/home/Bilder/$saved") under umask 027"
    [[ $saved =~ ^brisken-intro-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}-frame-[0-9]{6}\.png$ ]] || fail "named $saved"
    title_is "Brisken-Tarvon (paused): saved $saved" || fail "title: $(xdotool getwindowname "$window")"
    shot && window_rgb "$tmp/window.rgb" || fail "no screenshot of the window"
    [ "$(identify -format %wx%h "$tmp/home/Bilder/$saved")" = "${WIDTH}x$HEIGHT" ] ||
      fail "saved at $(identify -format %wx%h "$tmp/home/Bilder/$saved"), the window is ${WIDTH}x$HEIGHT"
    convert "$tmp/home/Bilder/$saved" -depth 8 "rgb:$tmp/saved.rgb"
    # (In weston's output the window's place is found from the picture's
    # banners, to within a pixel: the nearest places are tried.)
    same=0
    for dy in 0 -1 1; do
      for dx in 0 -1 1; do
        [ "$wayland" -eq 1 ] || [ "$dx$dy" = 00 ] || continue
        (X=$((X + dx)) Y=$((Y + dy)) && window_rgb "$tmp/window.rgb") && cmp -s "$tmp/saved.rgb" "$tmp/window.rgb" &&
          same=1
      done
    done
    [ "$same" -eq 1 ] || fail "the saved picture is not what the window shows"
    # Twice more on the same frame, in the same second: two more files,
    # none replaced.
    sum=$(md5sum <"$tmp/home/Bilder/$saved")
    xdotool key Print
    sleep 0.3
    xdotool key Print
    poll 5 eval '[ "$(ls "$tmp/home/Bilder" | wc -l)" -eq 3 ]' || fail "files: $(ls -A "$tmp/home/Bilder")"
    [ "$(md5sum <"$tmp/home/Bilder/$saved")" = "$sum" ] || fail "the first picture was replaced"
    xdotool key b
    poll 5 moving || fail "the picture did not move on"
    # While it runs: another picture, and the run goes on.
    xdotool key Print
    poll 5 eval '[ "$(ls -A "$tmp/home/Bilder" | wc -l)" -eq 4 ]' || fail "files: $(ls -A "$tmp/home/Bilder")"
    still_running 0.5
    xdotool key a
    expect_exit 0
    credits_in_transcript
    [ "$(ls -A "$tmp/home/Bilder" | grep -vc '\.png$')" -eq 0 ] || fail "left behind: $(ls -A "$tmp/home/Bilder")"
    ;;
  crt-look)
    # --look=crt: the window shows exactly one frame of the run in the CRT
    # look, drawn as the scaler draws it whole, though the window draws only
    # what changed (held by Pause for the screenshot: no redraw), at a size
    # with scanlines and at one without.
    build=$(dirname "$intro")
    "$build/brisken-capture" --frames 627 --raw "$tmp/records.raw" || fail "no records"
    crt_frame() {
      shot && convert "$tmp/shot.png" -depth 8 "rgb:$tmp/shot.rgb" &&
        MATCH_FRAME_LOOK=crt MATCH_FRAME_EXPECTED="$tmp/expected.rgb" "$build/tests/match-frame" "$tmp/records.raw" \
          "$tmp/shot.rgb" "$screen_width" 0 0 "$w" "$h" >"$tmp/match"
    }
    # The screen shows the CRT look of one frame of the run, whole, and not
    # the exact picture.
    expect_crt() {
      if ! poll 10 crt_frame; then
        [ -f "$tmp/expected.rgb" ] && convert -size "${w}x$h" -depth 8 "rgb:$tmp/expected.rgb" "$tmp/expected.png"
        fail "$w x $h: $(cat "$tmp/match")"
      fi
      if MATCH_FRAME_EXPECTED= "$build/tests/match-frame" "$tmp/records.raw" "$tmp/shot.rgb" "$screen_width" 0 0 \
        "$w" "$h" >/dev/null; then
        fail "$w x $h: the exact picture, not the CRT look"
      fi
    }
    if [ "$wayland" -eq 1 ]; then
      # Our own Wayland window, full screen on weston's 1,280 x 800 output
      # (where a window goes is the compositor's): 800 rows, the scanlines.
      screen_width=1280 screen_height=800 w=1280 h=800
      intro_args="--look=crt --fullscreen" find_first=0
      start_weston 1
      start_intro
      sleep 1
      xdotool key Pause
      expect_crt
      xdotool key b key a
      expect_exit 0
    else
      screen_width=1600 screen_height=1200
      intro_args=--look=crt
      start_xvfb
      start_intro
      for size in "1440 1080" "960 720"; do
        read -r w h <<<"$size"
        xdotool windowmove "$window" 0 0 windowsize "$window" "$w" "$h"
        poll 5 eval 'geometry; [ "$WIDTH" -eq $w ] && [ "$HEIGHT" -eq $h ]' || fail "the window is ${WIDTH}x$HEIGHT"
        sleep 1  # frames drawn at this size, only what changed
        xdotool key Pause
        expect_crt
        xdotool key b  # goes on
        sleep 0.3
      done
      xdotool key a
      expect_exit 0
    fi
    ;;
  integer-scaling)
    # --scaling=integer at three sizes: every source pixel the same whole
    # block, the largest near 4:3, centred, black around (held by Pause so
    # that the screenshot is of one frame).
    build=$(dirname "$intro")
    "$build/brisken-capture" --frames 627 --raw "$tmp/records.raw" || fail "no records"
    intro_args=--scaling=integer
    start_xvfb
    start_intro
    sleep 0.5
    xdotool key Pause
    #  window      picture at   block
    for size in "960 720 0 60 3 3" "1280 800 160 0 3 4" "700 500 30 50 2 2"; do
      read -r w h x0 y0 sx sy <<<"$size"
      xdotool windowmove "$window" 0 0 windowsize "$window" "$w" "$h"
      poll 5 eval 'geometry; [ "$WIDTH" -eq $w ] && [ "$HEIGHT" -eq $h ]' || fail "the window is ${WIDTH}x$HEIGHT"
      # The left banner's frame at source column 0, row 88: one whole block.
      fy=$((y0 + 88 * sy))
      poll 10 eval 'shot && [ "$(pixel $x0 $fy)" = c68aff ]' || fail "$w x $h: no frame at ($x0, $fy): $(pixel "$x0" "$fy")"
      [ "$(pixel $((x0 + sx - 1)) $((fy + sy - 1)))" = c68aff ] || fail "$w x $h: the frame's block is not $sx x $sy"
      [ "$x0" -eq 0 ] || [ "$(pixel $((x0 - 1)) "$fy")" = 000000 ] || fail "$w x $h: the left bar is not black"
      [ "$y0" -eq 0 ] || [ "$(pixel "$x0" $((y0 - 1)))" = 000000 ] || fail "$w x $h: the top bar is not black"
      # And the whole window exactly one frame of the run drawn so (looked
      # at again while the window may still be drawing its new size).
      whole_pixel_frame() {
        shot && convert "$tmp/shot.png" -depth 8 "rgb:$tmp/shot.rgb" &&
          MATCH_FRAME_SCALING=integer "$build/tests/match-frame" "$tmp/records.raw" "$tmp/shot.rgb" 1280 0 0 \
            "$w" "$h" >"$tmp/match"
      }
      poll 20 whole_pixel_frame || fail "$w x $h: $(cat "$tmp/match")"
    done
    xdotool key b
    poll 5 moving || fail "the picture did not move on"
    xdotool key a
    expect_exit 0
    ;;
  alt-enter-held)
    start_xvfb
    start_wm
    start_intro
    # Held for a second the keys repeat; one press is one toggle, and no keystroke.
    xdotool keydown alt+Return
    sleep 1
    xdotool keyup alt+Return
    still_running 0.5
    poll 5 eval 'geometry; [ "$WIDTH" -eq 1280 ] && [ "$HEIGHT" -eq 800 ]' || fail "not full screen: ${WIDTH}x$HEIGHT"
    xdotool key a
    expect_exit 0
    ;;
  alt-enter-no-wm)
    start_xvfb
    start_intro
    # Without a window manager the window keeps its size: the picture is
    # laid out for what it has, both banners whole (the right frame at
    # source column 319 is x = 957 to 959).
    xdotool key alt+Return
    sleep 0.5
    poll 5 eval '[ "$(shot; pixel 958 318)" = c68aff ]' || fail "the right banner is cut: $(pixel 958 318)"
    [ "$(pixel 1 318)" = c68aff ] || fail "no left frame at (1, 318): $(pixel 1 318)"
    xdotool key alt+Return
    sleep 0.5
    poll 5 eval '[ "$(shot; pixel 958 318)" = c68aff ]' || fail "the right banner is cut after the way back"
    xdotool key a
    expect_exit 0
    ;;
  display-lost)
    # The X server, or on Wayland the compositor, goes away: exit 3, one line.
    start_display
    start_intro
    kill_display
    expect_exit 3
    [ "$(wc -l <"$tmp/intro.err")" -eq 1 ] || fail "message: $(cat "$tmp/intro.err")"
    grep -q "^brisken-intro: lost the display" "$tmp/intro.err" || fail "message: $(cat "$tmp/intro.err")"
    ;;
  sigterm-display-lost)
    # Told to end, and the display gone before the intro could act on it
    # (a session ending takes both): the run ends as the signal says, 143.
    # Started without script, which would stop itself with its stopped child.
    start_display
    if [ "$wayland" -eq 1 ]; then
      env -u DISPLAY XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=brisken-test "$intro" </dev/null \
        >"$tmp/stdout" 2>"$tmp/intro.err" &
    else
      SDL_RENDER_DRIVER=software "$intro" </dev/null >"$tmp/stdout" 2>"$tmp/intro.err" &
    fi
    own_pid=$!
    poll 10 find_picture || fail "no picture: $(cat "$tmp/intro.err")"
    kill -STOP "$own_pid"
    kill -TERM "$own_pid"
    kill_display
    sleep 0.5
    kill -CONT "$own_pid"
    status=0
    wait "$own_pid" || status=$?
    [ "$status" -eq 143 ] || fail "exit status $status, expected 143: $(cat "$tmp/intro.err")"
    ;;
  window-destroyed)
    # Another client destroys the window: taken as a close (credits, 0),
    # not Xlib's own "BadWindow" and exit 1.
    start_xvfb
    start_intro
    xdotool windowclose "$window"
    expect_exit 0
    credits_in_transcript
    ! grep -q "BadWindow\|X Error" "$tmp/intro.err" || fail "said: $(cat "$tmp/intro.err")"
    ;;
  depth-16 | depth-8)
    # A display of 16-bit colour (as a VNC session may have): the window
    # shows the picture, each colour as near as 5 and 6 bits come. Of 8-bit
    # colour (a colour map): each colour exact, in cells of its own.
    depth=${scenario#depth-}
    tolerance=8
    [ "$depth" -eq 8 ] && tolerance=0
    xvfb_depth=$depth start_xvfb
    start_intro
    poll 10 eval 'shot && pixel_near 1 318 c68aff $tolerance' || fail "no banner frame at (1, 318): $(pixel 1 318)"
    pixel_near 34 318 c68aff "$tolerance" || fail "no banner frame at (34, 318): $(pixel 34 318)"
    [ "$(pixel 61 362)" = 000000 ] || fail "background is not black: $(pixel 61 362)"
    if [ "$depth" -eq 8 ]; then
      poll 10 figure_between_banners || fail "no pixels of colours 20 and 10 between the banners"
    fi
    # A new size: the picture drawn anew at it, bars black.
    xdotool windowmove "$window" 0 0 windowsize "$window" 1280 720
    X=0 Y=0
    poll 10 eval 'shot && pixel_near 161 318 c68aff $tolerance' || fail "no banner frame at (161, 318) after the resize"
    [ "$(pixel 80 318)" = 000000 ] || fail "the left bar is not black: $(pixel 80 318)"
    [ ! -s "$tmp/intro.err" ] || fail "said: $(cat "$tmp/intro.err")"
    # Paused long enough to look only once a second, then a window over
    # the picture and gone: what it covered is drawn again at once, not at
    # the next look. Once as a window does it, once as one Expose alone.
    xdotool key Pause
    sleep 1.5
    xterm -geometry 20x10+100+250 -e sleep 30 &
    cover_pid=$!
    poll 5 eval 'shot && ! pixel_near 161 318 c68aff $tolerance' || fail "no window came over the picture"
    kill "$cover_pid"
    wait "$cover_pid" 2>/dev/null
    start_ms=$(date +%s%3N)
    until shot && pixel_near 161 318 c68aff "$tolerance"; do
      [ $(($(date +%s%3N) - start_ms)) -lt 500 ] || fail "paused, what was covered was not drawn within 0.5 s"
    done
    sleep 1.5
    shot && window_rgb "$tmp/paused.rgb" || fail "no screenshot"
    python3 "$(dirname "$0")/scribble.py" "$window" 0 0 "$WIDTH" "$HEIGHT" || fail "could not draw over the window"
    start_ms=$(date +%s%3N)
    until shot && window_rgb "$tmp/now.rgb" && cmp -s "$tmp/paused.rgb" "$tmp/now.rgb"; do
      [ $(($(date +%s%3N) - start_ms)) -lt 500 ] || fail "paused, one expose was not drawn whole within 0.5 s"
    done
    if [ "$depth" -eq 8 ]; then
      # The same in a window so small that its picture (7,500 bytes) fits
      # in what Xlib holds back until told to send it.
      xdotool windowsize "$window" 100 75
      poll 5 eval 'geometry; [ "$WIDTH" -eq 100 ] && [ "$HEIGHT" -eq 75 ]' || fail "the window is ${WIDTH}x$HEIGHT"
      X=0 Y=0
      sleep 1.5
      shot && window_rgb "$tmp/paused.rgb" || fail "no screenshot"
      python3 "$(dirname "$0")/scribble.py" "$window" 0 0 100 75 || fail "could not draw over the window"
      start_ms=$(date +%s%3N)
      until shot && window_rgb "$tmp/now.rgb" && cmp -s "$tmp/paused.rgb" "$tmp/now.rgb"; do
        [ $(($(date +%s%3N) - start_ms)) -lt 500 ] || fail "paused, a small window's expose was not drawn within 0.5 s"
      done
    fi
    xdotool key b
    xdotool key a
    expect_exit 0
    credits_in_transcript
    ;;
  fallback-says-why)
    # A display is named but cannot be used: the terminal view runs, and on
    # the way out one line says why there was no window.
    DISPLAY=:4242 TERM=xterm script -qec "timeout -s TERM 1 $intro 2>$tmp/intro.err" "$tmp/transcript" \
      </dev/null >/dev/null 2>&1
    grep -q $'\e\[?1049h' "$tmp/transcript" || fail "the terminal view did not start"
    [ "$(wc -l <"$tmp/intro.err")" -eq 1 ] || fail "message: $(cat "$tmp/intro.err")"
    grep -q "no window (cannot open the X11 display :4242: no X server answers there)" "$tmp/intro.err" ||
      fail "message: $(cat "$tmp/intro.err")"
    ;;
  terminal-option)
    # --terminal: the picture in the terminal although a display works.
    start_xvfb
    TERM=xterm script -qec "timeout -s TERM 1 $intro --terminal 2>$tmp/intro.err" "$tmp/transcript" \
      </dev/null >/dev/null 2>&1
    grep -q $'\e\[?1049h' "$tmp/transcript" || fail "the terminal view did not start"
    xdotool search --name '^Brisken-Tarvon$' >/dev/null 2>&1 && fail "a window was opened"
    [ ! -s "$tmp/intro.err" ] || fail "said: $(cat "$tmp/intro.err")"
    ;;
  fullscreen)
    # Alt+Enter on Wayland: weston's 1280 x 800 output, the picture
    # 1066 x 800 from x = 107, sharp; back to 960 x 720 after the second.
    start_display
    start_intro
    xdotool key alt+Return
    poll 5 eval 'find_picture && [ "$WIDTH" -eq 1066 ] && [ "$X" -eq 107 ] && [ "$Y" -le 1 ]' ||
      fail "not full screen: ${WIDTH}x$HEIGHT at $X,$Y"
    [ "$(pixel -50 300)" = 000000 ] || fail "the bar is not black: $(pixel -50 300)"
    xdotool key alt+Return
    poll 5 eval 'find_picture && [ "$WIDTH" -eq 960 ]' || fail "not back: ${WIDTH}x$HEIGHT"
    xdotool key a
    expect_exit 0
    ;;
  protocol)
    # The shared-memory presenter as the compositor sees it, from the
    # client's own protocol log.
    start_weston 1
    intro_env=WAYLAND_DEBUG=client
    start_wayland_intro
    sleep 2
    # The title, and the title while paused, as the window's own requests.
    xdotool key Pause
    sleep 0.5
    xdotool key b
    sleep 0.5
    xdotool key a
    expect_exit 0
    python3 "$(dirname "$0")/wayland_protocol.py" "$tmp/intro.err" 640 >"$tmp/protocol" 2>&1 ||
      fail "protocol: $(cat "$tmp/protocol")"
    grep -q 'set_app_id("brisken-intro")' "$tmp/intro.err" || fail "no app id brisken-intro"
    [ "$(grep -o 'set_title("[^"]*")' "$tmp/intro.err" | head -n 1)" = 'set_title("Brisken-Tarvon")' ] ||
      fail "the first title: $(grep -o 'set_title("[^"]*")' "$tmp/intro.err" | head -n 1)"
    grep -q 'set_title("Brisken-Tarvon (paused)")' "$tmp/intro.err" || fail "no title saying paused"
    [ "$(grep -o 'set_title("[^"]*")' "$tmp/intro.err" | tail -n 1)" = 'set_title("Brisken-Tarvon")' ] ||
      fail "the title after the pause: $(grep -o 'set_title("[^"]*")' "$tmp/intro.err" | tail -n 1)"
    ;;
  hidpi)
    # Output scale 2: 640 x 400 points on 1280 x 800 pixels. The first
    # window counts in output pixels (960 x 720, as at scale 1), and the
    # picture uses them: 3 output pixels a source pixel across, every pixel
    # of a row across the banner one of the banner's own colours.
    start_weston 2
    start_wayland_intro
    [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ] || fail "the picture is ${WIDTH}x$HEIGHT, not 960x720"
    [ "$CLEAN" -eq 1 ] || fail "the banner is blurred: not drawn in the output's pixels"
    [ "$(pixel 2 400)" = c68aff ] && [ "$(pixel 3 400)" != c68aff ] || fail "the frame is not 3 pixels wide"
    xdotool key a
    expect_exit 0
    ;;
  broken-uses-x11)
    # A desktop with XWayland whose Wayland socket is gone: the window opens
    # on X11, and nothing is said.
    start_xvfb
    mkdir -m 700 "$tmp/run"
    script -qec "exec env XDG_RUNTIME_DIR=$tmp/run WAYLAND_DISPLAY=gone $intro >$tmp/stdout 2>$tmp/intro.err" \
      "$tmp/transcript" </dev/null >/dev/null 2>"$tmp/stderr" &
    script_pid=$!
    poll 10 find_intro || fail "the intro did not start"
    window=$(timeout 10 xdotool search --sync --name '^Brisken-Tarvon$' | head -n 1)
    [ -n "$window" ] || fail "no X11 window: $(cat "$tmp/intro.err")"
    xdotool key a
    expect_exit 0
    [ ! -s "$tmp/intro.err" ] || fail "said: $(cat "$tmp/intro.err")"
    ;;
  says-why)
    # Only a Wayland display is named, and it cannot be used: the terminal
    # view runs, and on the way out one line says why.
    mkdir -m 700 "$tmp/run"
    env -u DISPLAY XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY=gone TERM=xterm \
      script -qec "timeout -s TERM 1 $intro 2>$tmp/intro.err" "$tmp/transcript" </dev/null >/dev/null 2>&1
    grep -q $'\e\[?1049h' "$tmp/transcript" || fail "the terminal view did not start"
    [ "$(wc -l <"$tmp/intro.err")" -eq 1 ] || fail "message: $(cat "$tmp/intro.err")"
    grep -q "^brisken-intro: no window (cannot open the Wayland display gone: no compositor answers there)" \
      "$tmp/intro.err" || fail "message: $(cat "$tmp/intro.err")"
    ;;
  changed-only-stays-exact)
    # 2,000 frames drawn and sent by what changed only, with a new size
    # half-way (a resize on X11, full screen on Wayland): the window then
    # shows exactly a whole draw of one frame of the run.
    build=$(dirname "$intro")
    "$build/brisken-capture" --frames 627 --raw "$tmp/records.raw" || fail "no records"
    start_display
    start_intro
    sleep 14
    if [ "$wayland" -eq 0 ]; then
      xdotool windowmove "$window" 0 0 windowsize "$window" 1100 700
    else
      xdotool key alt+Return
    fi
    sleep 14.5
    kill -STOP "$intro_pid"
    sleep 0.3
    shot || fail "no screenshot"
    kill -CONT "$intro_pid"
    kill -CONT "$script_pid"  # script(1) stops itself when its child stops
    skip=
    if [ "$wayland" -eq 0 ]; then
      geometry
    else
      X=0 Y=0 WIDTH=1280 HEIGHT=800  # the whole output
      skip=--pointer                 # weston draws its pointer over the output
    fi
    convert "$tmp/shot.png" -depth 8 "rgb:$tmp/shot.rgb"
    # shellcheck disable=SC2086
    if ! MATCH_FRAME_EXPECTED="$tmp/expected.rgb" "$build/tests/match-frame" "$tmp/records.raw" "$tmp/shot.rgb" \
        1280 "$X" "$Y" "$WIDTH" "$HEIGHT" $skip >"$tmp/match"; then
      [ -f "$tmp/expected.rgb" ] && convert -size "${WIDTH}x$HEIGHT" -depth 8 "rgb:$tmp/expected.rgb" "$tmp/expected.png"
      fail "$(cat "$tmp/match") in ${WIDTH}x$HEIGHT at $X,$Y"
    fi
    xdotool key a
    expect_exit 0
    ;;
  buffer-retry)
    # Buffers that cannot be made at one size (the file size limit stops
    # the shared memory growing: 10,000 KiB hold the three buffers of
    # 960 x 720, not those of full screen's 960 x 1000) are said once; a
    # later size that keeps one side is tried again, and drawn.
    screen_width=960 screen_height=1000
    start_weston 1
    intro_prefix="trap '' XFSZ; ulimit -f 10000;"
    start_wayland_intro
    [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ] || fail "the window's picture is ${WIDTH}x$HEIGHT, not 960x720"
    xdotool key alt+Return
    poll 5 grep -q "cannot make the window's 960 x 1000 buffers" "$tmp/intro.err" || fail "said: $(cat "$tmp/intro.err")"
    xdotool key alt+Return
    poll 5 eval 'find_picture && [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 720 ]' ||
      fail "not drawn again at 960 x 720 (${WIDTH:-0}x${HEIGHT:-0})"
    # (The compositor shows the last picture it was given until a new one
    # comes: the picture must move.)
    poll 5 moving || fail "the picture at 960 x 720 does not move: not drawn again: $(cat "$tmp/intro.err")"
    xdotool key a
    expect_exit 0
    ;;
  few-descriptors)
    # With one descriptor to spare the display cannot be opened, and the
    # message says why; with two or three the window opens (with two, Xlib
    # cannot read its locale files: the window has no title, found by its
    # class) and the credits still reach the terminal.
    start_xvfb
    # Only 0, 1 and 2 open before the limit, whatever the test runner left open.
    only_standard='for f in $(ls /proc/$$/fd); do [ "$f" -gt 2 ] && eval "exec $f>&-"; done;'
    setsid -w bash -c "$only_standard ulimit -n 4; exec \"\$0\"" "$intro" </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 1 ] || fail "exit status $status with 4 descriptors, expected 1"
    grep -q "too many open files" "$tmp/err" || fail "message: $(cat "$tmp/err")"
    for n in 5 6; do
      intro_prefix="$only_standard ulimit -n $n;"
      window_query="--class brisken"
      start_intro
      xdotool key a
      expect_exit 0
      credits_in_transcript
    done
    ;;
  no-display)
    start=$(date +%s%N)
    setsid -w env -u DISPLAY -u WAYLAND_DISPLAY "$intro" </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    [ "$elapsed_ms" -lt 1000 ] || fail "took $elapsed_ms ms"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q display "$tmp/err" || fail "message: $(cat "$tmp/err")"
    [ ! -s "$tmp/out" ] || fail "wrote to standard output"
    # A display that cannot be opened is no display either.
    setsid -w env DISPLAY=:4242 "$intro" </dev/null >"$tmp/out" 2>"$tmp/err"
    [ $? -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "unreachable display: $(cat "$tmp/err")"
    # Each reason in the display's own words, libwayland's said once in
    # ours, and the driver SDL_VIDEODRIVER names is the one named.
    mkdir -m 700 "$tmp/run"
    while IFS='|' read -r env want; do
      # shellcheck disable=SC2086
      setsid -w env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER $env "$intro" \
        </dev/null >"$tmp/out" 2>"$tmp/err"
      [ $? -eq 1 ] && [ "$(cat "$tmp/err")" = "brisken-intro: $want, and no terminal to draw on" ] ||
        fail "with $env: $(cat "$tmp/err")"
    done <<EOF
DISPLAY=:4242|cannot open the X11 display :4242: no X server answers there
-u TERM DISPLAY=:4242|cannot open the X11 display :4242: no X server answers there
WAYLAND_DISPLAY=gone|cannot open the Wayland display gone: XDG_RUNTIME_DIR is invalid or not set in the environment
XDG_RUNTIME_DIR=$tmp/run WAYLAND_DISPLAY=gone|cannot open the Wayland display gone: no compositor answers there
SDL_VIDEODRIVER=x11 DISPLAY=:4242 XDG_RUNTIME_DIR=$tmp/run WAYLAND_DISPLAY=gone|cannot open the X11 display :4242: no X server answers there
SDL_VIDEODRIVER=x11 WAYLAND_DISPLAY=gone|no display: SDL_VIDEODRIVER=x11, but DISPLAY is not set
SDL_VIDEODRIVER=dummy DISPLAY=:4242|no display: SDL_VIDEODRIVER=dummy names neither x11 nor wayland
EOF
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
echo "ok [$scenario]"
