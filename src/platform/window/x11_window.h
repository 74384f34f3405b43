// The X11 window behind an SDL window, for what SDL does not tell.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

// The window's attributes (its real size, depth, visual, colour map), and
// its display and window if asked; false if it is no X11 window or X says
// nothing.
inline bool X11WindowAttributes(SDL_Window* sdlWindow, XWindowAttributes& attributes,
                                Display** display = nullptr, Window* window = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  if (display != nullptr) *display = info.info.x11.display;
  if (window != nullptr) *window = info.info.x11.window;
  return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0;
}
