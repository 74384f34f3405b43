#!/usr/bin/env python3
"""Key to exit, from the key's arrival: the program started in the X
display, a key sent through XTEST at a random moment, timed from when the
server has taken it (XSync returns) to the process's end, seen at once on
a pidfd. The same for any program that a key ends.
    key_to_exit.py RUNS KEY COMMAND..."""
import ctypes
import os
import random
import select
import statistics
import subprocess
import sys
import time

runs, key, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))

took = []
for _ in range(runs):
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    pidfd = os.pidfd_open(child.pid)
    # Its window up and running: 1.5 s, and a random part of a frame.
    time.sleep(1.5 + random.random() * 0.0143)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
    sent = time.monotonic_ns()
    select.select([pidfd], [], [], 10)
    ended = time.monotonic_ns()
    child.wait()
    os.close(pidfd)
    took.append((ended - sent) / 1e6)
took.sort()
print("median %.2f ms, 90th percentile %.2f ms" % (statistics.median(took), took[int(len(took) * 0.9 + 0.5) - 1]))
