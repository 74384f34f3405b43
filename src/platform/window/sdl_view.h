// The mode 13h view: the visible plane through the DAC in an SDL2 window,
// at 4:3 with black bars, sharp at any size, in the output's real pixels
// (HiDPI). The view opens the window on the display the environment names
// and picks one presenter for it (presenter.h): the GPU where there is one
// worth using; else the CPU, into the X11 window's surface, or the Wayland
// surface's shared memory, or failing that a texture. On Wayland without a
// GPU the window is our own (wayland_window.h), not SDL's: SDL's would load
// OpenGL for nothing.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/presenter.h"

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

// What the user asked of the window.
struct WindowOptions {
  bool Fullscreen = false;           // start full screen (the desktop's size)
  Scaling Scale = Scaling::Sharp;    // how the picture fills the window
};

class WaylandWindow;

class SdlView {
 public:
  // Opens a window on a real display; false and the reason otherwise.
  bool Open(std::string& error, const WindowOptions& options = {});
  SdlView();
  ~SdlView();
  bool IsOpen() const { return window_ != nullptr || native_; }
  // Draws the current plane through the current DAC and shows it.
  void Present();
  void ToggleFullscreen();
  void SetTitle(const char* title);
  // The window's drawable size in its real pixels.
  bool PixelSize(int& width, int& height) const;
  // Handles what a window of our own has been sent: its events join SDL's.
  void Dispatch();
  Scaling PictureScaling() const { return options_.Scale; }
  // Called on every window event (a resize, a move, an expose): the next
  // frame is drawn and sent whole.
  void WindowChanged() {
    if (presenter_) presenter_->Resized();
  }
  // Called by the backend once the window is open: on X11 the handler runs
  // if the connection to the display is lost (the server killed, the window
  // destroyed by another client) and must end the process; Xlib would
  // otherwise print its own lines and exit with 1.
  void OnConnectionLost(void (*handler)());
  // Another client destroyed the window (X11): nothing more is drawn; the
  // backend takes it as a close.
  bool WindowGone() const;
  // The Wayland compositor went away (the connection has an error): the
  // display is lost, as when the X server goes.
  bool DisplayLost();
  // The display connection's descriptor, readable when events come; -1 if
  // there is none to wait on.
  int EventFd();
  void Close();

  // Refreshes that each frame stays on screen when vsync paces; 0 when the
  // frame clock does.
  int RefreshesPerFrame() const { return presenter_ ? presenter_->RefreshesPerFrame() : 0; }
  // Called by the backend after each vsync-paced frame, with the time: a
  // vsync found not to block is turned off, and the frame clock paces.
  void VsyncPresented(std::int64_t nowNs) {
    if (presenter_) presenter_->VsyncPresented(nowNs);
  }

 private:
  bool OpenOn(const char* driverName, const char* display, std::string& error);
  bool OpenOwnWayland();
  void DestroyWindow();
  bool PickPresenter(std::string& error);

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<WaylandWindow> native_;  // instead of window_
  std::unique_ptr<Presenter> presenter_;
  bool iconSet_ = false;
  std::uint32_t icon_[64 * 64] = {};
  bool x11_ = false;  // else Wayland
  static constexpr int Unknown = -2;
  int eventFd_ = Unknown;
};
