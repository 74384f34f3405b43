#!/usr/bin/env python3
"""Which folder may include which, as the README's map of the code states it,
checked against every #include in src/ and tools/; and the README's table
naming the same folders.

    include_rules.py SOURCE_DIR
"""
import os
import re
import sys

SEAM = ['platform/pc/video_bios.h', 'platform/pc/keyboard_bios.h', 'platform/pc/dac_ports.h',
        'platform/pc/break_key.h', 'platform/pc/dos.h']
MODEL = ['vga/adapter.h', 'vga/types.h']

# Folder: the project headers its files may include.
PROJECT = {
    'src/vga': ['vga/'] + SEAM,
    'src/intro': ['intro/', 'vga/', 'platform/pc/console.h'],
    'src/platform/pc': ['platform/pc/', 'vga/trace.h'] + MODEL,
    'src/platform/headless': ['platform/headless/', 'platform/pc/'] + MODEL,
    'src/platform/picture': ['platform/picture/', 'intro/side_banners.h'] + MODEL,
    'src/platform/host': ['platform/host/', 'platform/pc/', 'vga/refresh.h'] + MODEL,
    'src/platform/window': ['platform/window/', 'platform/host/', 'platform/picture/', 'platform/pc/'] + MODEL,
    'src/platform/terminal': ['platform/terminal/', 'platform/host/', 'platform/picture/', 'platform/pc/'] + MODEL,
    'src/platform/web': ['platform/web/', 'platform/picture/', 'platform/pc/', 'vga/refresh.h'] + MODEL,
    'tools/capture': ['capture/', 'vga/', 'intro/driver.h', 'platform/headless/', 'platform/pc/',
                      'platform/picture/', 'platform/option_hints.h', 'platform/option_table.h',
                      # the terminal recording: the terminal view's painters and text screen
                      'platform/terminal/painters.h', 'platform/terminal/terminal_caps.h',
                      'platform/terminal/terminal_facts.h', 'platform/terminal/tty_session.h',
                      'platform/host/text_terminal.h'],
    'tools/completions': ['capture/capture_options.h', 'platform/intro_options.h'],
}
# Single files with more: the programs' entry points.
FILES = {
    'src/platform/main.cpp': ['intro/driver.h', 'platform/host/', 'platform/terminal/', 'platform/window/',
                              'platform/option_hints.h', 'platform/intro_options.h'],
    'src/platform/web/main.cpp': ['intro/driver.h', 'intro/animation.h', 'intro/motion_tables.h',
                                  'platform/web/', 'vga/'],
}
# Headers of outside libraries, and the only folder that may include them.
OUTSIDE = [
    (r'SDL|X11/|wayland-|libdecor|xkbcommon|fontconfig', ['src/platform/window']),
    (r'emscripten', ['src/platform/web']),
    (r'libav|libsw|gif_lib', ['tools/capture']),
    (r'termios|curses|term\.h', ['src/platform/terminal', 'src/platform/host']),
]
# The core: the C++ library only, no system header of any platform.
CORE = ['src/vga', 'src/intro', 'src/platform/pc', 'src/platform/headless', 'src/platform/picture']
# Within the terminal folder, the decision stays below the painters.
BELOW_PAINTERS = ['src/platform/terminal/terminal_facts.h', 'src/platform/terminal/terminal_caps.h',
                  'src/platform/terminal/terminal_caps.cpp']


def includes(path):
    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        m = re.match(r'\s*#include ([<"])([^>"]+)[>"]', line)
        if m:
            yield n, m.group(1) == '"', m.group(2)


def check(root):
    faults = []
    for folder in list(PROJECT) + ['tools/icon']:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if not f.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                home = os.path.relpath(dirpath, root)
                allowed = PROJECT.get(home, ['intro/', 'platform/headless/', 'platform/picture/'])
                allowed = allowed + FILES.get(rel, [])
                for n, quoted, name in includes(path):
                    where = f'{rel}:{n}: {name}'
                    if quoted:
                        if not any(name == a or (a.endswith('/') and name.startswith(a)) for a in allowed):
                            faults.append(f'{where}: not for {home}')
                        if rel in BELOW_PAINTERS and name != 'platform/terminal/terminal_facts.h' and \
                                not name.startswith('platform/terminal/terminal_caps.h'):
                            faults.append(f'{where}: the decision includes no painter')
                        continue
                    for pattern, folders in OUTSIDE:
                        if re.search(pattern, name) and home not in folders:
                            faults.append(f'{where}: only in {", ".join(folders)}')
                    if home in CORE and name.endswith('.h'):
                        faults.append(f'{where}: the core uses the C++ library only')
                    if rel.startswith('src/platform/terminal/') and rel.endswith('.h') and 'SDL' in name:
                        faults.append(f'{where}: no SDL in the terminal')
    # The README's table names each folder, no more.
    readme = open(os.path.join(root, 'README.md'), encoding='utf-8').read()
    named = set(re.findall(r'^\| `((?:src|tools)/[a-z/]+)/` \|', readme, re.M))
    if named != set(PROJECT):
        faults.append(f'README.md: the include table names {sorted(named)}, the rules {sorted(PROJECT)}')
    return faults


if __name__ == '__main__':
    found = check(sys.argv[1])
    for f in found:
        print(f)
    sys.exit(1 if found else 0)
