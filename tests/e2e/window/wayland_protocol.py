#!/usr/bin/python3
"""Reads a Wayland client's protocol log (WAYLAND_DEBUG=client on stderr)
and checks how the intro's shared-memory presenter talks to the compositor:

- a buffer is attached again only after the compositor has released it;
- each frame is attached only after the compositor answered the previous
  frame's callback (so nothing is drawn while the window is not shown);
- every commit of a frame carries damage, and some carry several
  rectangles (the figure's two copies change apart).

    wayland_protocol.py LOG MIN_WIDTH
"""
import re
import sys

LINE = re.compile(r'(->)?\s*(?:\{[^}]*\}\s*)?(\w+)@(\d+)\.(\w+)\((.*)\)\s*$')
NEW_ID = re.compile(r'new id (\w+)@(\d+)')


def main():
    log, min_width = sys.argv[1], int(sys.argv[2])
    ours = set()           # our buffers, by id
    held = set()           # attached and not yet released
    surface = None         # the surface our buffers go to
    callback = None        # the frame callback not yet answered
    damage = None          # damage requests since the last attach
    commits = []           # damage requests of each commit of a frame
    for text in open(log, errors='replace'):
        m = LINE.search(text)
        if not m:
            continue
        request, kind, oid, name, args = m.group(1) is not None, m.group(2), m.group(3), m.group(4), m.group(5)
        if request and kind == 'wl_shm_pool' and name == 'create_buffer':
            new = NEW_ID.search(args)
            # The picture's buffers are opaque (XRGB8888, format 1) and window-
            # sized; the decorations' are translucent or thin.
            fields = [f.strip() for f in args.split(',')]
            width, height, shm_format = int(fields[2]), int(fields[3]), int(fields[5])
            if new and width >= min_width and height >= min_width * 3 // 4 and shm_format == 1:
                ours.add(new.group(2))
        elif not request and kind == 'wl_buffer' and name == 'release':
            held.discard(oid)
        elif request and kind == 'wl_surface' and name == 'attach':
            buffer = re.search(r'wl_buffer@(\d+)', args)
            if not buffer or buffer.group(1) not in ours:
                continue
            surface = oid
            if buffer.group(1) in held:
                sys.exit(f'wl_buffer@{buffer.group(1)} attached again before the compositor released it')
            if callback is not None:
                sys.exit(f'a frame attached before wl_callback@{callback} (the last frame\'s) was done')
            held.add(buffer.group(1))
            damage = 0
        elif request and oid == surface and kind == 'wl_surface' and name in ('damage', 'damage_buffer'):
            if damage is not None:
                damage += 1
        elif request and oid == surface and kind == 'wl_surface' and name == 'frame' and damage is not None:
            # (SDL asks for frames of its own on the same surface, outside ours.)
            callback = NEW_ID.search(args).group(2)
        elif not request and kind == 'wl_callback' and name == 'done' and oid == callback:
            callback = None
        elif request and oid == surface and kind == 'wl_surface' and name == 'commit' and damage is not None:
            commits.append(damage)
            damage = None
        elif request and kind == 'wl_buffer' and name == 'destroy':
            ours.discard(oid)
            held.discard(oid)
    if len(commits) < 20:
        sys.exit(f'only {len(commits)} frames committed')
    if min(commits) < 1:
        sys.exit('a frame committed without damage')
    if max(commits) < 2:
        sys.exit(f'every one of {len(commits)} frames damaged one rectangle only')
    print(f'{len(commits)} frames, {min(commits)} to {max(commits)} damage rectangles each')


main()
