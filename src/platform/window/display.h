// What the window kinds share of the display: the options the user gave,
// the first size, why a display could not be opened, and what becomes of
// the run when the X display or the window goes away.
#pragma once

#include <string>

#include "platform/host/pacer.h"
#include "platform/picture/picture_fit.h"

typedef struct _XDisplay Display;

// What the user asked of the window.
struct WindowOptions {
  bool Fullscreen = false;         // start full screen (the desktop's size)
  Scaling Scale = Scaling::Sharp;  // how the picture fills the window
  Pacing Pace = Pacing::EveryFrame;  // with vsync: every frame whole, or the real speed
  Look PictureLook = Look::Exact;    // the exact picture, or as a CRT shows it
};

// The first window size: the largest whole multiple of 320 x 240 that fits
// the usable desktop with room for the window's decorations.
void InitialWindowSize(int usableWidth, int usableHeight, int& width, int& height);

// Why a display could not be opened, in words of the display's own
// ("no X server answers there", "Too many open files"), where SDL gives
// only its generic text. driverName is "x11" or "wayland".
std::string DisplayReason(const char* driverName, const char* display);
// While on, what libwayland would print of its own is kept for
// DisplayReason instead; off, it is printed as libwayland would.
void CaptureWaylandLog(bool on);

// Whether the X display's screen has fewer than 15 bits a pixel; if so,
// the id of its default visual.
bool FewColoursVisual(const char* display, std::string& visualId);

// From now on, if the connection to the X display is lost (the server
// killed) handler runs and must end the process (Xlib would otherwise
// print its own lines and exit with 1); a window another client destroyed
// is noted (X11WindowDestroyed) instead of ending it.
void WatchX11(void (*handler)());
bool X11WindowDestroyed();
// Takes the errors of what was just done to display while our handler is
// in place (X11 reports them late).
void SyncX11Errors(Display* display);
