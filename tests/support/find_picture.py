#!/usr/bin/env python3
"""Finds the intro's picture in a screenshot where the window's place is not
known (a Wayland compositor puts it where it likes).

    find_picture.py SHOT.rgb SCREEN_WIDTH SCREEN_HEIGHT [--near]

SHOT.rgb is the screen as 8-bit RGB triples. The picture's left and right
edges are the two banners' outer frame columns (source columns 0 and 319),
its top is 30 source rows above the left banner's top (source row 30).
Prints shell assignments: X Y WIDTH HEIGHT of the picture, and CLEAN=1 if a
row across the left banner holds only the banner's three colours (no pixel
blended by a scale that is not sharp), else CLEAN=0. With --near, the
frame's colour may be one level off in each component (sixel's colours).
"""
import sys

FRAME = (0xC6, 0x8A, 0xFF)  # DAC (49, 34, 63)
BANNER = {FRAME, (0x45, 0x20, 0x71), (0xAE, 0x55, 0x92)}  # frame, fill, lettering

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()


def at(x, y):
    i = 3 * (y * width + x)
    return tuple(data[i:i + 3])


near = len(sys.argv) > 4 and sys.argv[4] == '--near'
frames = [bytes(FRAME)]
if near:
    frames = [bytes((FRAME[0] + a, FRAME[1] + b, min(255, FRAME[2] + c)))
              for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)]
xs, ys = [], []
for y in range(0, height):
    row = data[3 * y * width:3 * (y + 1) * width]
    for colour in frames:
        start = 0
        while True:
            i = row.find(colour, start)
            if i < 0:
                break
            if i % 3 == 0:
                xs.append(i // 3)
                ys.append(y)
            start = i + 1
if not xs:
    print('X=-1 Y=-1 WIDTH=0 HEIGHT=0 CLEAN=0')
    sys.exit(0)
left, right, top = min(xs), max(xs), min(ys)
w = right - left + 1
h = w * 3 // 4
y0 = top - 30 * h // 200
# Across the left banner, halfway down it (source row 89), its 12 columns.
row = y0 + 89 * h // 200
columns = 12 * w // 320
clean = all(at(x, row) in BANNER for x in range(left, left + columns))
print(f'X={left} Y={y0} WIDTH={w} HEIGHT={h} CLEAN={int(clean)}')
