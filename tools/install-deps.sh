#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, only those missing:
#   install-deps.sh run     building and running the programs
#   install-deps.sh web     building the web page (emscripten)
#   install-deps.sh deb     building the programs and their Debian package
#   install-deps.sh test    all that, and what the tests and benchmarks need
# Runs apt-get directly as root, through sudo otherwise. Without apt-get it
# checks what it can (pkg-config, commands) and names what is missing.
set -euo pipefail

purpose=${1:-run}

# package : what it is for
run_packages=(
  "cmake:the build" "make:the build" "g++:the C++20 compiler" "pkg-config:finding the libraries"
  "libsdl2-dev:the window (SDL2)" "libx11-dev:the window's X11 details (Xlib)"
  "libwayland-dev:the window's Wayland connection (waiting for its events)"
  "libdecor-0-dev:the window of our own on Wayland (its title bar and states)"
  "libxkbcommon-dev:the window of our own on Wayland (its keys)"
  "libfontconfig-dev:the window of our own on Wayland (its title's fonts, read beside the first frame)"
  "libncurses-dev:terminfo, for the terminal view's colours"
  "zlib1g-dev:the terminal view's graphics, compressed" "libglib2.0-dev:the terminal view's graphics, in base64"
  "libpng-dev:PNG output of brisken-capture"
  "libgif-dev:GIF output of brisken-capture (giflib)"
  "libavformat-dev:video files of brisken-capture (FFmpeg containers)"
  "libavcodec-dev:video files of brisken-capture (FFmpeg encoders)"
  "libswscale-dev:video files of brisken-capture (FFmpeg scaling)"
  "libavutil-dev:video files of brisken-capture (FFmpeg utilities)"
  "libdecor-0-plugin-1-cairo:title bars and close buttons for windows on Wayland"
)
web_packages=("emscripten:the web page (WebAssembly)")
deb_packages=("dpkg-dev:building the Debian packages (dpkg-buildpackage)"
              "debhelper:the packages' build, the Debian way (dh)"
              "git:the time stamps of the package, from the last commit")
test_packages=(
  "chromium:a real browser for the web page's tests" "chromium-driver:driving it (ChromeDriver)"
  "npm:installing axe-core, the page's accessibility check, which Debian does not package"
  "python3-selenium:the web page's tests (Selenium)"
  "libwebp-dev:reading the animated WebP export in the tests (libwebpdemux)"
  "ffmpeg:the export benchmark's comparison (the ffmpeg command line)"
  "gifsicle:the export benchmark's GIF optimiser" "apngopt:the export benchmark's APNG optimiser"
  "mpv:the terminal benchmark's peer (--vo=sixel, --vo=tct)" "chafa:the terminal benchmark's other peer"
  "libvterm-dev:the reference terminal the in-process terminal tests hold their reading to"
  "libgtest-dev:the unit tests (GoogleTest)" "libbenchmark-dev:the benchmarks (Google Benchmark)"
  "xvfb:a real X server for the window tests" "xdotool:real key events in the window tests"
  "weston:a real Wayland compositor for the window tests"
  "openbox:a small window manager for the full-screen tests" "x11-utils:xprop, the window's icon"
  "man-db:checking the manual pages" "desktop-file-utils:checking the desktop entry"
  "appstream:checking the AppStream metadata" "lintian:checking the Debian package"
  "python3:reading PNG chunks"
  "imagemagick:screenshots of the window"
  "kitty:a terminal with the kitty graphics protocol" "xterm:a terminal with sixel (-ti vt340) and 24-bit colour"
  "libgl1-mesa-dri:kitty's OpenGL, on the CPU" "fonts-dejavu-core:the terminals' font"
  "mlterm:a terminal with sixel that rounds colours its own way" "foot:a Wayland terminal with sixel (under weston)"
  "rxvt-unicode:a terminal that says what it is only through its device attributes"
  "xfce4-terminal:a VTE terminal, which gives its pixel size only when asked"
  "konsole:a second terminal with the kitty graphics protocol"
  "asciinema:reading the terminal recording as asciinema does"
  "zsh:running the zsh completion" "fish:running the fish completion"
  "screen:GNU screen, for the terminal view inside it" "tmux:a real terminal emulator for the terminal tests"
  "clang:the fuzz targets (libFuzzer)" "libclang-rt-14-dev:libFuzzer and the sanitizers for clang"
  "openssh-server:an SSH link for the terminal tests (sshd on the loopback)" "openssh-client:the SSH link's other end"
  "bsdutils:script, a pseudo-terminal" "procps:process look-ups" "time:CPU seconds in the benchmarks"
  "strace:the window's first frame in the start-up benchmark"
  "libxdamage-dev:the frames a terminal shows, in the terminal benchmark"
)

case $purpose in
  run) wanted=("${run_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  deb) wanted=("${run_packages[@]}" "${deb_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${web_packages[@]}" "${deb_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [run|web|test|deb]" >&2; exit 2 ;;
esac

have_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Without dpkg: what pkg-config or the PATH can tell for each package.
found_elsewhere() {
  case $1 in
    libsdl2-dev) pkg-config --exists sdl2 ;;
    libpng-dev) pkg-config --exists libpng ;;
    libgif-dev) pkg-config --exists libgif ;;
    libx11-dev) pkg-config --exists x11 ;;
    libwayland-dev) pkg-config --exists wayland-client ;;
    libdecor-0-dev) pkg-config --exists libdecor-0 ;;
    libxkbcommon-dev) pkg-config --exists xkbcommon ;;
    libfontconfig-dev) pkg-config --exists fontconfig ;;
    libncurses-dev) pkg-config --exists tinfo ;;
    zlib1g-dev) pkg-config --exists zlib ;;
    libglib2.0-dev) pkg-config --exists glib-2.0 ;;
    libavformat-dev) pkg-config --exists libavformat ;;
    libavcodec-dev) pkg-config --exists libavcodec ;;
    libswscale-dev) pkg-config --exists libswscale ;;
    libavutil-dev) pkg-config --exists libavutil ;;
    libgtest-dev) pkg-config --exists gtest ;;
    libvterm-dev) pkg-config --exists vterm ;;
    libwebp-dev) pkg-config --exists libwebpdemux ;;
    libbenchmark-dev) pkg-config --exists benchmark ;;
    libxdamage-dev) pkg-config --exists xdamage ;;
    g++) command -v g++ >/dev/null || command -v c++ >/dev/null ;;
    xvfb) command -v Xvfb >/dev/null ;;
    imagemagick) command -v convert >/dev/null ;;
    bsdutils) command -v script >/dev/null ;;
    procps) command -v pgrep >/dev/null ;;
    x11-utils) command -v xprop >/dev/null ;;
    desktop-file-utils) command -v desktop-file-validate >/dev/null ;;
    appstream) command -v appstreamcli >/dev/null ;;
    dpkg-dev) command -v dpkg-buildpackage >/dev/null ;;
    debhelper) command -v dh >/dev/null ;;
    time) [ -x /usr/bin/time ] ;;
    emscripten) command -v em++ >/dev/null ;;
    chromium-driver) command -v chromedriver >/dev/null ;;
    python3-selenium) /usr/bin/python3 -c "import selenium" 2>/dev/null ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

missing=()
for entry in "${wanted[@]}"; do
  p=${entry%%:*}
  # npm may come with a Node.js from elsewhere than Debian: on the PATH is enough.
  if [ "$p" = npm ]; then
    command -v npm >/dev/null || missing+=("$entry")
  elif command -v dpkg-query >/dev/null; then
    have_package "$p" || missing+=("$entry")
  else
    found_elsewhere "$p" || missing+=("$entry")
  fi
done

# The test tools that come from npm, at the versions package-lock.json
# holds, into tests/e2e/web/node_modules (nothing is fetched at build or
# test time).
npm_tools() {
  [ "$purpose" = test ] || return 0
  local web
  web=$(cd "$(dirname "$0")/../tests/e2e/web" && pwd)
  [ -f "$web/node_modules/axe-core/axe.min.js" ] && return 0
  echo "install-deps: installing axe-core from npm (tests/e2e/web)" >&2
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >&2)
}

if [ ${#missing[@]} -eq 0 ]; then
  npm_tools
  exit 0
fi

if ! command -v apt-get >/dev/null; then
  echo "install-deps: missing, and no apt-get to install them (Debian package names):" >&2
  for entry in "${missing[@]}"; do echo "  ${entry%%:*}: ${entry#*:}" >&2; done
  exit 1
fi

names=()
for entry in "${missing[@]}"; do names+=("${entry%%:*}"); done
echo "install-deps: installing ${names[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q >&2
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${names[@]}" >&2
npm_tools
