#!/usr/bin/env python3
"""Draws a white rectangle over another client's X window and asks the
server for one Expose of that area, as a window that covered it and went
away would: nothing else reaches the window.
    scribble.py WINDOW X Y WIDTH HEIGHT"""
import ctypes
import sys

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCreateGC.restype = ctypes.c_void_p
xlib.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
xlib.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
xlib.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2
xlib.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2 + [ctypes.c_int]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

window = int(sys.argv[1])
x, y, w, h = (int(v) for v in sys.argv[2:6])
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("no display")
gc = xlib.XCreateGC(display, window, 0, None)
xlib.XSetForeground(display, gc, 0xFFFFFF)
xlib.XFillRectangle(display, window, gc, x, y, w, h)
xlib.XClearArea(display, window, x, y, w, h, 1)
xlib.XSync(display, 0)
xlib.XCloseDisplay(display)
