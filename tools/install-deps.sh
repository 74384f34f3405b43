#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with, but only
# those that are missing. Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
  # build
  cmake make g++ pkg-config
  libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev
  # end-to-end tests: a real X server, real key events, screenshots,
  # a real terminal emulator, a pseudo-terminal, process look-ups
  xvfb xdotool imagemagick tmux bsdutils procps
  # benchmarks: CPU seconds of a whole run
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q >&2
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
