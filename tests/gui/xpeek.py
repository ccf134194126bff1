#!/usr/bin/env python3
"""What a window shows on the X server, and its close button, for tests that drive zub's windows.

  xpeek.py pixels WID   prints two counts over the window's pixels as the server holds them:
                        dark ones (text) and coloured ones (neither grey nor white)
  xpeek.py close WID    asks the window to close as its title bar's close button does
                        (WM_DELETE_WINDOW), without a window manager

Only libX11 through ctypes: no toolkit, so it reads what reached the screen, not what the program
drew for itself.
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def pixels(display, wid):
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    x11.XGetGeometry(display, wid, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                     ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    image = x11.XGetImage(display, wid, 0, 0, w.value, h.value, 0xFFFFFFFF, 2)  # ZPixmap
    dark = coloured = 0
    for py in range(0, h.value, 2):
        for px in range(0, w.value, 2):
            p = x11.XGetPixel(image, px, py)
            r, g, b = (p >> 16) & 255, (p >> 8) & 255, p & 255
            if r + g + b < 300:
                dark += 1
            elif max(r, g, b) - min(r, g, b) > 60:
                coloured += 1
    x11.XDestroyImage(image)
    print(dark, coloured)


def close(display, wid):
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = wid
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xpeek: no display")
    {"pixels": pixels, "close": close}[sys.argv[1]](display, int(sys.argv[2], 0))


main()
