#!/usr/bin/env bash
# The terminal view in real terminal emulators under a real X server (Xvfb):
# what the screen shows, compared pixel by pixel where the terminal can show
# pixels, and what the terminal is left with. Each scenario is a row of
# emulators.table beside this script: a new terminal is one row there.
#   terminal_emulators.sh BUILD SCENARIO
set -u
export PATH=/usr/bin:/bin:$PATH
build=$1
scenario=$2
intro=$build/brisken-intro
tmp=$(mktemp -d)
xvfb_pid=
term_pid=
export ASAN_OPTIONS=detect_leaks=0
export LIBGL_ALWAYS_SOFTWARE=1  # kitty draws with OpenGL: Mesa's, on the CPU
evidence_dir=${BRISKEN_TEST_EVIDENCE:-$PWD/test-evidence}/terminal.$scenario

weston_pid=
cleanup() {
  [ -n "$term_pid" ] && kill -KILL "$term_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  [ -S "$tmp/tmux.sock" ] && tmux -S "$tmp/tmux.sock" kill-server 2>/dev/null
  pkill -KILL -f "$tmp/run.sh" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$scenario]: $*" >&2
  if [ -f "$tmp/shot.png" ]; then
    mkdir -p "$evidence_dir"
    cp "$tmp/shot.png" "$evidence_dir/actual.png"
    [ -f "$tmp/expected.png" ] && cp "$tmp/expected.png" "$evidence_dir/expected.png"
    echo "evidence kept in $evidence_dir" >&2
  fi
  [ -s "$tmp/err" ] && { echo "--- stderr:" >&2; cat "$tmp/err" >&2; }
  exit 1
}

poll() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  while ! "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

command -v Xvfb >/dev/null || fail "no Xvfb"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
poll 10 test -s "$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset WAYLAND_DISPLAY

shot() { import -window root "png:$tmp/shot.png" 2>/dev/null && convert "$tmp/shot.png" -depth 8 "rgb:$tmp/shot.rgb"; }
# This test's own intro, the child of its shell script: never another
# test's, which a stop would hold.
intro_pid() {
  local p
  for p in $(pgrep -f "$tmp/run.sh"); do pgrep -P "$p" -f "^$intro"; done | head -n 1
}

# The shell in the terminal: the settings before and after, the intro's
# exit status, then a pause to look at what is left.
cat >"$tmp/run.sh" <<SH
#!/bin/sh
stty -g > $tmp/before
$intro --terminal \$BRISKEN_ARGS 2>$tmp/err
echo \$? > $tmp/status
stty -g > $tmp/after
sleep 30
SH
chmod +x "$tmp/run.sh"

# konsole's profile of its own: the font the other terminals have, no
# scroll bar (XDG_* point at it in konsole's row).
konsole_profile() {
  mkdir -p "$tmp/config/konsole" "$tmp/data/konsole" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  cat >"$tmp/data/konsole/test.profile" <<INI
[Appearance]
Font=DejaVu Sans Mono,10,-1,5,50,0,0,0,0,0

[General]
Name=test
Parent=FALLBACK/

[Scrolling]
ScrollBarPosition=2
INI
}

# weston nested in Xvfb (whose screen is weston's output), for a Wayland
# terminal: its socket brisken-foot in $tmp/run.
start_weston() {
  mkdir -m 700 "$tmp/run"
  XDG_RUNTIME_DIR=$tmp/run weston --backend=x11-backend.so --use-pixman --socket=brisken-foot \
    --width=1280 --height=800 >"$tmp/weston.log" 2>&1 &
  weston_pid=$!
  poll 10 test -S "$tmp/run/brisken-foot" || fail "weston did not start: $(cat "$tmp/weston.log")"
  xdotool mousemove 1279 799
}

# GNU screen without its start-up message.
screenrc() {
  cat >"$tmp/screenrc" <<RC
startup_message off
RC
}

# tmux's configuration, with pass-through on or off ($1), the status line
# at the top or the bottom ($2, bottom where not said); its server's
# socket is $tmp/tmux.sock.
tmux_conf() {
  printf 'set -g allow-passthrough %s\nset -g status-position %s\n' "$1" "${2:-bottom}" >"$tmp/tmux.conf"
}

# tmux's status line, green, is on the screen's first row of cells (as
# status-position top puts it), not covered by the picture: the picture went
# to the pane's cells, below it.
status_line_shown() {
  shot
  python3 - "$tmp/shot.rgb" 1280 <<'PY' || fail "$1: the status line at the top is covered"
import sys
d, w = open(sys.argv[1], 'rb').read(), int(sys.argv[2])
green = sum(1 for y in range(0, 12) for x in range(0, 800)
            if d[3 * (y * w + x) + 1] > 150 and d[3 * (y * w + x)] < 100 and d[3 * (y * w + x) + 2] < 100)
print(f'{green} green pixels in the first row')
sys.exit(0 if green > 2000 else 1)
PY
  echo "$1: the status line shown above the picture"
}

# tmux's title of the intro's pane is still its own (the host's name): no
# query was taken for one.
pane_title_kept() {
  local title
  title=$(tmux -S "$tmp/tmux.sock" display-message -p '#{pane_title}') || fail "tmux did not answer"
  [ "$title" = "$(hostname)" ] || fail "$1: the pane's title became '$title'"
  echo "$1: the pane's title still '$title'"
}

# The terminal's window title is still $2: no query was taken for one.
window_title_kept() {
  local title
  title=$(xdotool getwindowname "$(xdotool search --pid "$term_pid" | head -1)")
  [ "$title" = "$2" ] || fail "$1: the window's title became '$title'"
  echo "$1: the window's title still '$title'"
}

# A shell for a VTE terminal that first asks it its text area (CSI 14 t),
# kept in $tmp/area as height and width, then runs the intro's.
vte_wrapper() {
  cat >"$tmp/vte.sh" <<SH
#!/bin/sh
python3 - >$tmp/area <<'PY'
import os, re, select, termios, tty
fd = os.open('/dev/tty', os.O_RDWR)
old = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(fd, b'\033[14t')
reply = b''
while select.select([fd], [], [], 2)[0]:
    reply += os.read(fd, 64)
    if reply.endswith(b't'): break
termios.tcsetattr(fd, termios.TCSANOW, old)
m = re.search(rb'\033\[4;(\d+);(\d+)t', reply)
print(*(int(v) for v in (m.groups() if m else (0, 0))))
PY
exec $tmp/run.sh
SH
  chmod +x "$tmp/vte.sh"
}

# The terminal's window to a new size.
resize() {
  xdotool windowsize "$(xdotool search --pid "$term_pid" | head -1)" "$1" "$2"
  sleep 2
}

records() { "$build/brisken-capture" --frames 1000 --raw "$tmp/records.raw" || fail "no records"; }

# The picture on the screen now equals one frame of the run drawn whole by
# the sharp scaler at its size. The intro is held still for the screenshot
# (a frame can be half drawn by the terminal at any moment); a few tries.
# Holds the intro still, between two frames where it can be caught there
# (stopped while it waits for the next frame, not while it writes one):
# true then; false when it never was (a loaded machine, where it only
# writes), and it is held wherever it was.
hold_between_frames() {
  local pid=$1
  # Stopped only once it is seen waiting with nothing left on its way to
  # the terminal (a wait in poll may be a write waiting for room): every
  # return from a stop draws the whole picture again, which a terminal on
  # a loaded machine is slow to take, and stops that miss would pile such
  # draws up, or catch one half sent, look after look.
  python3 - "$pid" <<'PY'
import fcntl, os, signal, struct, sys, termios, time
pid = int(sys.argv[1])


def between_frames():
    try:
        if open(f'/proc/{pid}/syscall').read().split()[0] not in ('271', '7', '230'):
            return False
        fd = os.open(f'/proc/{pid}/fd/0', os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    except (OSError, IndexError):
        return False
    try:
        return struct.unpack('i', fcntl.ioctl(fd, termios.TIOCOUTQ, bytes(4)))[0] == 0
    finally:
        os.close(fd)


for attempt in range(40):
    end = time.monotonic() + 3
    while time.monotonic() < end and not between_frames():
        time.sleep(0.005)
    os.kill(pid, signal.SIGSTOP)
    time.sleep(0.05)
    if between_frames():
        sys.exit(0)
    if attempt == 39:
        sys.exit(1)  # held wherever it was
    os.kill(pid, signal.SIGCONT)
    time.sleep(0.01 * (attempt % 9 + 1))
PY
}

# Holds the intro still ($1), takes the screenshot once the terminal has
# drawn all it was sent, and lets it go on. Sets mixed (--mixed when it was
# caught in the middle of a frame) and the text area as the terminal
# reports it: rows, columns, xpixel, ypixel.
# Whether the screenshot has a pixel of this colour (hex RRGGBB).
shows_colour() {
  python3 -c 'import sys; sys.exit(0 if bytes.fromhex(sys.argv[2]) in open(sys.argv[1], "rb").read() else 1)' \
    "$tmp/shot.rgb" "$1"
}

held_shot() {
  local n
  mixed=
  if [ -n "${live:-}" ]; then live_shot "$1"; return; fi
  hold_between_frames "$1" || mixed=--mixed
  # The terminal may still be drawing what it was sent (after a return from
  # a stop the intro sends the whole picture again, which a terminal on a
  # loaded machine takes a while to show): the screenshot once the screen
  # has stopped changing, and where $2 names a colour the picture shows
  # exactly, once it is there (up to 10 s).
  sleep 0.4
  shot || fail "no screenshot"
  for n in $(seq 33); do
    cp "$tmp/shot.rgb" "$tmp/before.rgb"
    sleep 0.3
    shot || fail "no screenshot"
    cmp -s "$tmp/shot.rgb" "$tmp/before.rgb" || continue
    [ -z "${2:-}" ] || [ "$n" -ge 33 ] || shows_colour "$2" && break
  done
  python3 -c 'import fcntl, struct, termios, sys; print(*struct.unpack("HHHH", fcntl.ioctl(open(sys.argv[1]), termios.TIOCGWINSZ, bytes(8))))' \
    "/proc/$1/fd/0" >"$tmp/size" || fail "no size of the text area: $(cat "$tmp/err" 2>/dev/null)"
  kill -CONT "$1"
  read -r rows columns xpixel ypixel <"$tmp/size"
}

# The screenshot of the run as it goes, never stopped: a look at what the
# frames drawn one over the other left, which no return from a stop (that
# draws the whole picture again) can have mended. Caught while the terminal
# draws a frame, each pixel is that frame's or the one before's (mixed).
live_shot() {
  shot || fail "no screenshot"
  python3 -c 'import fcntl, struct, termios, sys; print(*struct.unpack("HHHH", fcntl.ioctl(open(sys.argv[1]), termios.TIOCGWINSZ, bytes(8))))' \
    "/proc/$1/fd/0" >"$tmp/size" || fail "no size of the text area"
  read -r rows columns xpixel ypixel <"$tmp/size"
  mixed=--mixed
}

# With "first", the looks are of the run as it goes (live_shot), never
# stopped, and must show a frame past the first few (a picture that stopped
# changing shows the one drawn whole at the start); without, they follow a
# resize, which draws the whole picture anyway, and hold the intro still.
exact_picture() {
  local pid tries=0 unseen=0 y rows columns xpixel ypixel width height mixed frame live
  pid=$(intro_pid)
  echo "the picture never showed" >"$tmp/match"
  # Five looks at the picture; waits of a second while it is not there yet
  # (a slow terminal redrawing after a resize) do not count, up to 30. All
  # in at most 200 s, so that a terminal that never settles says so before
  # the test's time is up.
  local deadline=$((SECONDS + 200))
  while [ "$tries" -lt 5 ] && [ "$SECONDS" -lt "$deadline" ]; do
    # Caught while a frame was half sent, the picture is exactly the frame
    # before where it was not yet sent, and the frame after where it was.
    # The picture is the largest 4:3 in the text area (in whole cells, as
    # the tiles are); where it is on the screen comes from the banners'
    # frames, to a row. The banners' frame is (49, 34, 63) through the DAC.
    live=
    [ "${2:-}" = first ] && live=1
    held_shot "$pid" c68aff
    # A terminal slow to read (a loaded machine) can leave a frame half
    # sent while the intro waits to write the rest, which looks like the
    # wait between frames: after a first try, as caught in the middle.
    [ "$tries" -gt 0 ] && mixed=--mixed
    # The whole text area is compared, the black around the picture too.
    width=$((xpixel / columns * columns)) height=$((ypixel / rows * rows))
    local fitx=0 fity=0
    if [ $((width * 3)) -gt $((height * 4)) ]; then fitx=$(((width - height * 4 / 3) / 2)); else fity=$(((height - width * 3 / 4) / 2)); fi
    eval "$(python3 "$(dirname "$0")/../../support/find_picture.py" "$tmp/shot.rgb" 1280 800)"
    # Not drawn yet (a slow build, just after a resize): a moment more.
    if [ "${WIDTH:-0}" -le 0 ]; then
      unseen=$((unseen + 1))
      [ "$unseen" -ge 30 ] && break
      sleep 1
      continue
    fi
    tries=$((tries + 1))
    # The banners' top is found from the first row of their frame's colour,
    # which a blend can put up to three rows below where it falls (a tmux
    # pane below a status line, 1000 x 680): the nearest first.
    for y in $((Y - fity)) $((Y - fity - 1)) $((Y - fity + 1)) $((Y - fity - 2)) $((Y - fity + 2)) \
      $((Y - fity - 3)) $((Y - fity + 3)); do
      # shellcheck disable=SC2086
      if [ "${WIDTH:-0}" -gt 0 ] && MATCH_FRAME_EXPECTED="$tmp/expected.rgb" "$build/tests/match-frame" \
          "$tmp/records.raw" "$tmp/shot.rgb" 1280 $((X - fitx)) "$y" "$width" "$height" $mixed >"$tmp/match"; then
        echo "$1: $(cat "$tmp/match") exact at ${width}x$height"
        frame=$(grep -o '[0-9][0-9]*' "$tmp/match" | head -n 1)
        [ -z "$live" ] || [ "$frame" -gt 5 ] || fail "$1: the first look shows frame $frame"
        return 0
      fi
    done
    sleep 0.5
  done
  [ -f "$tmp/expected.rgb" ] && convert -size "${width}x$height" -depth 8 "rgb:$tmp/expected.rgb" "$tmp/expected.png"
  fail "$1: $(cat "$tmp/match" 2>/dev/null) (picture ${width}x$height at ${X:-?},${Y:-?})"
}

# After the key: the intro ended with 0, the settings are as they were, and
# no trace of the picture is left on the screen.
ends_cleanly() {
  # A real key event (XTEST) to the terminal's window, given the focus:
  # terminals ignore keys sent to a window directly.
  local w
  for w in $(xdotool search --pid "$term_pid" 2>/dev/null); do xdotool windowfocus "$w" 2>/dev/null; done
  xdotool key a
  poll 10 test -s "$tmp/status" || fail "the intro did not end"
  [ "$(cat "$tmp/status")" = 0 ] || fail "exit status $(cat "$tmp/status")"
  [ "$(cat "$tmp/before")" = "$(cat "$tmp/after")" ] || fail "terminal settings not restored"
  sleep 0.5
  shot
  ! grep -q . <(python3 - "$tmp/shot.rgb" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
# the banners' frame colour, (49, 34, 63) through the DAC
if bytes([0xC6, 0x8A, 0xFF]) in d: print('left')
PY
) || fail "the picture is still on the screen after the end"
}

# In a sixel terminal: the centre of every source pixel has the DAC's
# colour within $2 levels (sixel gives colours in percent) in one frame,
# or the frame before's where the next was not yet drawn.
sixel_picture() {
  local pid tries x y rows columns xpixel ypixel width height tw th mixed frame live=1
  pid=$(intro_pid)
  # Looks at the run as it goes, never stopped: after the first picture
  # only the frames' changes are drawn, each over the last, and that is
  # what is seen. Each look is as good as the first, so a few.
  for tries in 1 2 3 4 5; do
    held_shot "$pid"
    # The image covers every row of cells but the last.
    width=$((xpixel / columns * columns)) height=$((ypixel / rows * (rows - 1)))
    if [ $((width * 3)) -gt $((height * 4)) ]; then tw=$((height * 4 / 3)) th=$height; else tw=$width th=$((width * 3 / 4)); fi
    eval "$(python3 "$(dirname "$0")/../../support/find_picture.py" "$tmp/shot.rgb" 1280 800 --near)"
    for y in "$Y" $((Y - 1)) $((Y + 1)); do
      for x in "$X" $((X - 1)) $((X + 1)); do
        # shellcheck disable=SC2086
        if [ "${WIDTH:-0}" -gt 0 ] && "$build/tests/match-frame" "$tmp/records.raw" "$tmp/shot.rgb" 1280 "$x" "$y" \
            "$tw" "$th" --centres "$2" $mixed >"$tmp/match"; then
          echo "$1: $(cat "$tmp/match"), every source pixel within $2 at ${tw}x$th"
          # Seconds in, the changes drawn over the first picture show the
          # frame of the moment, not the first (a slow terminal, mlterm on
          # a loaded machine, may be far behind, so only past the first few).
          frame=$(grep -o '[0-9][0-9]*' "$tmp/match" | head -n 1)
          [ "$frame" -gt 5 ] || fail "$1: the look shows frame $frame"
          return 0
        fi
      done
    done
    sleep 0.5
  done
  fail "$1: $(cat "$tmp/match" 2>/dev/null) (picture ${tw}x$th at ${X:-?},${Y:-?})"
}

# How many pixels of the screenshot have exactly this colour (hex RRGGBB).
count_colour() {
  python3 - "$tmp/shot.rgb" "$1" <<'PY'
import sys
d, c = open(sys.argv[1], 'rb').read(), bytes.fromhex(sys.argv[2])
print(sum(1 for i in range(0, len(d), 3) if d[i:i + 3] == c))
PY
}

# The banner fill in the DAC's own colour, (69, 32, 113): the terminal
# took and kept the 24-bit colour.
banner_fill_exact() {
  local n
  shot
  n=$(count_colour 452071)
  [ "$n" -gt 1000 ] || fail "$1: the banner fill (69, 32, 113) is on $n pixels only"
  echo "$1: the banner fill on $n pixels"
}

# The picture moves on for $2 seconds, never stopped: a screenshot each
# second differs from the one before (the animation never repeats a frame
# a second apart).
keeps_moving() {
  local n
  shot || fail "no screenshot"
  for n in $(seq "$2"); do
    cp "$tmp/shot.rgb" "$tmp/before.rgb"
    sleep 1
    shot || fail "no screenshot"
    cmp -s "$tmp/shot.rgb" "$tmp/before.rgb" && fail "$1: the picture stopped moving after $n s"
  done
  echo "$1: moving for $2 s"
}

# No trails where the figure has passed: every lit pixel of the terminal's
# window has a pixel of a picture colour near it (a glyph's own edge),
# none is left alone. Three screenshots apart.
no_trails() {
  local n
  for n in 1 2 3; do
    sleep 0.7
    shot
    python3 - "$tmp/shot.rgb" 1280 800 <<'PY' || fail "$1: trails: $(cat "$tmp/shot.rgb.trails")"
import sys
d, w, h = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3])
colours = {bytes.fromhex(c) for c in ('452071', 'ae5592', 'c68aff', '8e55df', 'eb5592')}
def px(x, y): i = 3 * (y * w + x); return d[i:i + 3]
# The terminal's own window only (the screen beyond is black).
alone = []
for y in range(3, 560):
    for x in range(3, 800):
        p = px(x, y)
        if p == b'\0\0\0' or p in colours or p == b'\xff\xff\xff': continue
        if not any(px(x + dx, y + dy) in colours for dx in range(-3, 4) for dy in range(-3, 4)):
            alone.append((x, y, p.hex()))
open(sys.argv[1] + '.trails', 'w').write(f'{len(alone)} pixels away from the picture, first {alone[:5]}')
sys.exit(1 if len(alone) > 20 else 0)
PY
    echo "$1: $(cat "$tmp/shot.rgb.trails")"
  done
}

# The banner fill in the 256-colour palette's (95, 0, 95): 24-bit colour
# not passed on.
banner_fill_in_256() {
  local n
  shot
  n=$(count_colour 5f005f)
  [ "$n" -gt 1000 ] || fail "the banner fill as (95, 0, 95) on $n pixels only"
  echo "$1: the banner fill in 256 colours on $n pixels"
}

# Across, the picture runs from the left banner's frame (source column 0)
# to the right one's (319); its height is its width's 3 / 4: the largest
# 4:3 in the text area the terminal reported (to a cell of the 100 x 36
# there are).
fills_reported_area() {
  read -r area_height area_width <"$tmp/area"
  [ "${area_width:-0}" -gt 0 ] || fail "$1 did not say its text area's size"
  shot
  python3 - "$tmp/shot.rgb" 1280 "$area_width" "$area_height" <<'PY' >"$tmp/shape" || fail "$(cat "$tmp/shape")"
import sys
d, w = open(sys.argv[1], 'rb').read(), int(sys.argv[2])
aw, ah = int(sys.argv[3]), int(sys.argv[4])
xs = [i // 3 % w for i in range(0, len(d), 3) if d[i:i + 3] == bytes.fromhex('c68aff')]
width = max(xs) - min(xs) + 1
want = min(aw, ah * 4 / 3)
cell = aw / 100
print(f'picture {width} pixels across, the largest 4:3 in {aw} x {ah} is {want:.0f}')
sys.exit(0 if abs(width - want) <= max(0.03 * want, cell) else 1)
PY
  echo "$1: $(cat "$tmp/shape")"
}

# The scenario's row: what it needs, what is made ready, how the terminal
# starts (running $run), and what is checked once it has run 2.5 s.
row=$(grep -E "^$scenario +\|" "$(dirname "$0")/emulators.table") || fail "unknown scenario"
IFS='|' read -r _ needs prepare start checks <<<"$row"
run=$tmp/run.sh
for program in $needs; do command -v "$program" >/dev/null || fail "no $program"; done
eval "$prepare"
eval "exec $start" >"$tmp/terminal.log" 2>&1 &
term_pid=$!
poll 15 eval '[ -n "$(intro_pid)" ]' || fail "the intro did not start: $(cat "$tmp/terminal.log")"
sleep 2.5
eval "$checks"
echo "ok [$scenario]"
