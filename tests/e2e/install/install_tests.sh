#!/usr/bin/env bash
# The programs as a Linux system installs them: the command line, the manual
# pages, the desktop entry, the AppStream metadata, `make install`'s files,
# the Debian package unpacked and run, the README's picture made again.
#   install_tests.sh BUILD_DIR SOURCE_DIR VERSION SCENARIO
set -u
build=$1
src=$2
version=$3
scenario=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:$PATH

fail() {
  echo "FAIL [$scenario]: $*" >&2
  exit 1
}

case "$scenario" in
  command-line)
    intro=$build/brisken-intro
    "$intro" --help >"$tmp/help" 2>"$tmp/err" || fail "--help exited with $?"
    [ ! -s "$tmp/err" ] || fail "--help wrote to standard error"
    [ "$(wc -l <"$tmp/help")" -le 24 ] || fail "--help is more than one screen"
    # What the README's controls table lists, and every exit code.
    for want in "any key" "closing the window" "Alt+Enter" "Ctrl+Break" "Ctrl+ScrollLock" \
                "Ctrl+C" "Ctrl+Z" "Pause" "Print Screen" "--terminal" "--fullscreen" "--scaling" "255" "129" "128 + n"; do
      grep -qF -- "$want" "$tmp/help" || fail "--help does not mention '$want'"
    done
    for want in "Alt+Enter" "Pause" "Print Screen" "Ctrl+Break" "Ctrl+ScrollLock" "Ctrl+C" "Ctrl+Z"; do
      grep -qF -- "| $want" "$src/README.md" || fail "the README's controls do not list '$want'"
    done
    [ "$("$intro" --version | head -1)" = "brisken-intro $version" ] || fail "--version: $("$intro" --version)"
    "$intro" --version | sed -n 2p | grep -q "^Copyright (c) .* MIT License" || fail "--version: no copyright and licence line"
    [ "$("$build/brisken-capture" --version | head -1)" = "brisken-capture $version" ] || fail "capture --version"
    "$build/brisken-capture" --version | sed -n 2p | grep -q "^Copyright (c) .* MIT License" ||
      fail "capture --version: no copyright and licence line"
    for bad in --bogus -x --frames help; do
      "$intro" "$bad" >"$tmp/out" 2>"$tmp/err"
      status=$?
      [ "$status" -eq 2 ] || fail "'$bad' exited with $status"
      [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -qF -- "$bad" "$tmp/err" || fail "'$bad': $(cat "$tmp/err")"
      [ ! -s "$tmp/out" ] || fail "'$bad' wrote to standard output"
    done
    # A typo gets the option most likely meant; a value for an option
    # that takes none is said so.
    "$intro" --fullscren 2>&1 | grep -qF "unknown option '--fullscren' (did you mean --fullscreen?)" ||
      fail "--fullscren: $("$intro" --fullscren 2>&1)"
    "$intro" --terminal=yes 2>&1 | grep -qF "'--terminal' takes no value" || fail "--terminal=yes: $("$intro" --terminal=yes 2>&1)"
    "$intro" --help >/dev/full 2>/dev/null && fail "--help to a full device succeeded"
    true
    ;;
  manual-pages)
    for page in "$build/man/brisken-intro.6" "$build/man/brisken-capture.1"; do
      head -n 1 "$page" | grep -q " \"brisken-intro $version\" " || fail "$page: $(head -n 1 "$page")"
      MANWIDTH=80 man --warnings -l "$page" >"$tmp/out" 2>"$tmp/warnings" || fail "man failed on $page"
      [ ! -s "$tmp/warnings" ] || fail "$page: $(cat "$tmp/warnings")"
      [ -s "$tmp/out" ] || fail "$page rendered nothing"
      name=$(basename "$page" | sed 's/\.[0-9]$//')
      lexgrog "$page" | grep -q "\"$name - " || fail "lexgrog finds no name line in $page"
    done
    ;;
  desktop-entry)
    desktop-file-validate "$src/data/brisken-intro.desktop" || fail "desktop-file-validate"
    metainfo=$build/data/brisken-intro.metainfo.xml
    # The one id (the desktop entry's, the icon's, the package's name) is
    # not a reverse domain name: the project has no domain to claim. That
    # is the one remark allowed.
    appstreamcli validate --no-net --pedantic "$metainfo" >"$tmp/validate"
    grep '^[EW]:' "$tmp/validate" | grep -v ': cid-desktopapp-is-not-rdns brisken-intro$' >&2 &&
      fail "appstreamcli validate: $(cat "$tmp/validate")"
    grep -q '<launchable type="desktop-id">brisken-intro.desktop</launchable>' "$metainfo" &&
      grep -q '<icon type="stock">brisken-intro</icon>' "$metainfo" && grep -q '^Icon=brisken-intro$' "$src/data/brisken-intro.desktop" ||
      fail "the AppStream id, the desktop entry and the icon are not one"
    ! grep -rn "example\.\(org\|com\)" "$metainfo" "$src/data" "$src/debian" || fail "a placeholder address"
    grep -q "<release version=\"$version\" " "$metainfo" || fail "the release is not $version"
    head -n 1 "$src/debian/changelog" | grep -qF "brisken-intro ($version)" || fail "the changelog's last entry is not $version"
    for size in 16 32 48 64 128 256; do
      icon=$build/icons/hicolor/${size}x$size/apps/brisken-intro.png
      [ -f "$icon" ] || fail "no $size x $size icon"
      # The PNG header: width and height.
      [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
        fail "$icon is not $size x $size"
    done
    ;;
  install-files)
    DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
    (cd "$tmp/root" && find . -type f | sort) >"$tmp/got"
    cat >"$tmp/want" <<LIST
./usr/bin/brisken-capture
./usr/bin/brisken-intro
./usr/share/applications/brisken-intro.desktop
./usr/share/bash-completion/completions/brisken-capture
./usr/share/bash-completion/completions/brisken-intro
./usr/share/doc/brisken-intro/README.md
./usr/share/doc/brisken-intro/changelog.gz
./usr/share/doc/brisken-intro/copyright
./usr/share/fish/vendor_completions.d/brisken-capture.fish
./usr/share/fish/vendor_completions.d/brisken-intro.fish
./usr/share/icons/hicolor/128x128/apps/brisken-intro.png
./usr/share/icons/hicolor/16x16/apps/brisken-intro.png
./usr/share/icons/hicolor/256x256/apps/brisken-intro.png
./usr/share/icons/hicolor/32x32/apps/brisken-intro.png
./usr/share/icons/hicolor/48x48/apps/brisken-intro.png
./usr/share/icons/hicolor/64x64/apps/brisken-intro.png
./usr/share/man/man1/brisken-capture.1.gz
./usr/share/man/man6/brisken-intro.6.gz
./usr/share/metainfo/brisken-intro.metainfo.xml
./usr/share/zsh/site-functions/_brisken-capture
./usr/share/zsh/site-functions/_brisken-intro
LIST
    diff "$tmp/want" "$tmp/got" >&2 || fail "the installed files differ"
    grep -q "MIT License" "$tmp/root/usr/share/doc/brisken-intro/copyright" || fail "no licence"
    ;;
  debian-package)
    # `make deb` in two clones at different paths, at different core counts:
    # the same packages to the byte, built by Debian's tools from the
    # source package, lintian clean, their time stamps the last commit's,
    # every hardening flag on.
    git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || fail "the source is not a git clone"
    for where in a/brisken-intro "longer path/to another"; do
      git clone -q "$src" "$tmp/$where" || fail "git clone"
    done
    (cd "$tmp/a/brisken-intro" && env -u SOURCE_DATE_EPOCH make deb JOBS="$(nproc)" >"$tmp/deb-a.log" 2>&1) ||
      fail "make deb: $(tail -n 20 "$tmp/deb-a.log")"
    (cd "$tmp/longer path/to another" && env -u SOURCE_DATE_EPOCH make deb JOBS=1 >"$tmp/deb-b.log" 2>&1) ||
      fail "make deb: $(tail -n 20 "$tmp/deb-b.log")"
    out_a=$tmp/a/brisken-intro/build-deb out_b="$tmp/longer path/to another/build-deb"
    arch=$(dpkg --print-architecture)
    commit_time=$(git -C "$src" log -1 --format=%ct)
    stamp=$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')
    [ -f "$out_a/brisken-intro_$version.dsc" ] || fail "no source package"
    for package in brisken-intro brisken-capture; do
      deb=$out_a/${package}_${version}_$arch.deb
      [ -f "$deb" ] || fail "no $package package"
      cmp "$deb" "$out_b/${package}_${version}_$arch.deb" || fail "the $package packages differ"
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package: Version $(dpkg-deb -f "$deb" Version)"
      dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc >"$tmp/files" || fail "dpkg-deb"
      ! grep -v -F "$stamp" "$tmp/files" || fail "$package: time stamps other than the last commit's ($stamp)"
      ! dpkg-deb -c "$deb" | grep -q 'usr/local\|usr/share/doc/[^/]*/README.md$' || fail "$package: misplaced files"
      dpkg-deb -x "$deb" "$tmp/root"
    done
    intro_deb=$out_a/brisken-intro_${version}_$arch.deb capture_deb=$out_a/brisken-capture_${version}_$arch.deb
    [ "$(dpkg-deb -f "$intro_deb" Section)" = games ] && [ "$(dpkg-deb -f "$capture_deb" Section)" = video ] ||
      fail "sections: $(dpkg-deb -f "$intro_deb" Section), $(dpkg-deb -f "$capture_deb" Section)"
    # The player pulls in neither FFmpeg nor giflib.
    intro_depends=$(dpkg-deb -f "$intro_deb" Depends)
    grep -q "libsdl2-2.0-0" <<<"$intro_depends" || fail "Depends: $intro_depends"
    ! grep -q "libav\|libswscale\|libgif" <<<"$intro_depends" || fail "the intro depends on $intro_depends"
    grep -q "libavcodec" <<<"$(dpkg-deb -f "$capture_deb" Depends)" || fail "capture Depends: $(dpkg-deb -f "$capture_deb" Depends)"
    [ "$(dpkg-deb -f "$intro_deb" Recommends)" = libdecor-0-plugin-1-cairo ] || fail "Recommends"
    # Not even a pedantic or informational remark, on the source or the binaries.
    lintian --pedantic -I --tag-display-limit 0 "$out_a"/*.changes >"$tmp/lintian" 2>/dev/null
    [ ! -s "$tmp/lintian" ] || fail "lintian: $(cat "$tmp/lintian")"
    # Unpacked, not installed: the programs run from where they landed.
    [ -x "$tmp/root/usr/games/brisken-intro" ] && [ -x "$tmp/root/usr/bin/brisken-capture" ] || fail "the programs' places"
    for program in brisken-intro brisken-capture; do
      [ -f "$tmp/root/usr/share/bash-completion/completions/$program" ] &&
        [ -f "$tmp/root/usr/share/zsh/vendor-completions/_$program" ] &&
        [ -f "$tmp/root/usr/share/fish/vendor_completions.d/$program.fish" ] || fail "$program: no shell completions"
    done
    dpkg-deb -c "$intro_deb" | grep -q "brisken-capture" && fail "the intro's package holds brisken-capture's files"
    "$tmp/root/usr/bin/brisken-capture" --frames 3 --text "$tmp/t.txt" || fail "unpacked capture failed"
    grep -q "^exit 0$" "$tmp/t.txt" || fail "unpacked capture: $(cat "$tmp/t.txt")"
    [ "$("$tmp/root/usr/games/brisken-intro" --version | head -1)" = "brisken-intro $version" ] || fail "unpacked --version"
    grep -q "^License: Expat" "$tmp/root/usr/share/doc/brisken-capture/copyright" || fail "no copyright file"
    ;;
  shell-completions)
    # Each shell's own completion, on the files made from the option
    # tables: bash and zsh typed into in tmux, fish asked with complete -C.
    comp=$build/completions
    mkdir -p "$tmp/work/folder" && touch "$tmp/work/clip.gif" "$tmp/work/notes.txt"
    sock= n=0
    trap '[ -n "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
    # shell_lists SHELL-COMMAND SETUP LINE WANT...: types LINE and Tab as
    # often as the shell needs to list what a common beginning leaves open
    # ($tabs), and waits for each WANT on the screen.
    shell_lists() {
      local shell=$1 setup=$2 line=$3; shift 3
      [ -n "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
      sock=$tmp/tmux.$((n += 1))
      tmux -S "$sock" new-session -d -x 160 -y 40 -c "$tmp/work" \
        "env -i PATH=/usr/bin:/bin HOME=$tmp/work TERM=xterm $shell" || fail "tmux"
      tmux -S "$sock" send-keys "$setup" Enter "clear" Enter
      sleep 0.3
      tmux -S "$sock" send-keys "$line"
      local i
      for ((i = 0; i < tabs; i++)); do tmux -S "$sock" send-keys Tab; sleep 0.2; done
      local end=$((SECONDS + 5)) want
      while :; do
        tmux -S "$sock" capture-pane -p >"$tmp/screen"
        for want in "$@"; do grep -qF -- "$want" "$tmp/screen" || break; done
        grep -qF -- "$want" "$tmp/screen" && break
        [ $SECONDS -ge $end ] && fail "$shell, '$line': no '$want' in: $(cat "$tmp/screen")"
        sleep 0.1
      done
      sleep 0.3  # what should not be there has had its time too
      tmux -S "$sock" capture-pane -p >"$tmp/screen"
    }
    bash_setup="source $comp/bash/brisken-intro; source $comp/bash/brisken-capture"
    zsh_setup="fpath=($comp/zsh \$fpath); autoload -Uz compinit; compinit -u -D"
    for shell in "3|bash --norc --noprofile|$bash_setup" "2|zsh -f|$zsh_setup"; do
      tabs=${shell%%|*} shell=${shell#*|}
      name=${shell%%|*} setup=${shell#*|}
      shell_lists "$name" "$setup" "brisken-intro --format=" kitty sixel quadrants sextants auto
      shell_lists "$name" "$setup" "brisken-intro --colors " 24bit 256 none
      shell_lists "$name" "$setup" "brisken-capture --video " clip.gif folder/
      ! grep -q notes.txt "$tmp/screen" || fail "$name: --video offers notes.txt"
      shell_lists "$name" "$setup" "brisken-capture --gif-speed=" every real
      shell_lists "$name" "$setup" "brisken-intro --fullsc" "--fullscreen"
      shell_lists "$name" "$setup" "brisken-capture --vi" "--video" "--video-size"
    done
    fish_offers() {
      (cd "$tmp/work" && env -i PATH=/usr/bin:/bin HOME="$tmp/work" fish --no-config -c \
        "source $comp/fish/brisken-intro.fish; source $comp/fish/brisken-capture.fish; complete -C '$1'") | cut -f1
    }
    fish_offers "brisken-intro --format=" >"$tmp/fish"
    for want in --format=kitty --format=sixel --format=quadrants --format=auto; do
      grep -qx -- "$want" "$tmp/fish" || fail "fish, --format=: $(cat "$tmp/fish")"
    done
    [ "$(fish_offers "brisken-capture --video " | sort | tr '\n' ' ')" = "clip.gif folder/ " ] ||
      fail "fish, --video: $(fish_offers "brisken-capture --video ")"
    [ "$(fish_offers "brisken-capture --png " | tr '\n' ' ')" = "folder/ " ] || fail "fish, --png: $(fish_offers "brisken-capture --png ")"
    fish_offers "brisken-capture --" | grep -qx -- "--gif-speed" || fail "fish: no --gif-speed"
    ;;
  readme-picture)
    command -v convert >/dev/null || fail "no ImageMagick"
    "$src/tools/readme-picture.sh" "$build/brisken-capture" "$tmp/intro.png" "$tmp/intro.gif" >/dev/null ||
      fail "the script failed"
    # Compared as decoded pixels (and the animation's frame delays), so a
    # newer libpng, zlib or encoder that packs the same picture differently
    # still passes.
    same_pixels() { cmp -s <(convert "$1" -coalesce rgba:-) <(convert "$2" -coalesce rgba:-); }
    same_pixels "$tmp/intro.png" "$src/docs/intro.png" || fail "made again, the picture differs from docs/intro.png"
    same_pixels "$tmp/intro.gif" "$src/docs/intro.gif" || fail "made again, the animation differs from docs/intro.gif"
    [ "$(identify -format '%wx%h %T,' "$tmp/intro.gif")" = "$(identify -format '%wx%h %T,' "$src/docs/intro.gif")" ] ||
      fail "made again, the animation's frames or delays differ from docs/intro.gif"
    [ "$(stat -c %s "$src/docs/intro.gif")" -le 2097152 ] || fail "docs/intro.gif is over 2 MB"
    # No time chunk, and a pixel aspect of 1:1 (pHYs x = y).
    python3 - "$tmp/intro.png" <<'PY' || fail "chunks"
import struct, sys
d = open(sys.argv[1], 'rb').read()
i, chunks = 8, {}
while i < len(d):
    n, = struct.unpack('>I', d[i:i + 4])
    chunks[d[i + 4:i + 8]] = d[i + 8:i + 8 + n]
    i += 12 + n
assert b'tIME' not in chunks and b'tEXt' not in chunks, chunks.keys()
x, y, unit = struct.unpack('>IIB', chunks[b'pHYs'])
assert x == y, (x, y)
PY
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
echo "ok [$scenario]"
