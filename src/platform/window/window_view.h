// The mode 13h window: the frame in a window on the display the environment
// names, at 4:3 with black bars, sharp at any size, in the output's real
// pixels (HiDPI). Two kinds, one file each: SDL's window (sdl_window.h), on
// X11 and on Wayland with a GPU, and on Wayland without one a window of our
// own (wayland_window.h), where SDL's would load OpenGL for nothing. Each
// draws through one presenter (presenter.h) picked when it opens.
//
// What happens to the window comes out as SDL events on SDL's queue, for
// both kinds alike: a key press as SDL_KEYDOWN, the close button as
// SDL_QUIT, a new size or state as SDL_WINDOWEVENT.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/picture/frame.h"
#include "platform/window/display.h"
#include "platform/window/presenter.h"

class WindowView {
 public:
  virtual ~WindowView() = default;

  // Draws the frame and shows it.
  virtual void Present(const Frame& frame) = 0;
  virtual void ToggleFullscreen() = 0;
  virtual void SetTitle(const char* title) = 0;
  // The drawable size in the output's real pixels, and their number a
  // point; zero while it has none.
  virtual void Size(int& width, int& height, int& scale) const = 0;
  // Handles what the window has been sent: its events join SDL's.
  virtual void Dispatch() {}
  // Called by the backend once the window is open: the handler runs if the
  // connection to the display is lost and must end the process.
  virtual void OnConnectionLost(void (*)()) {}
  // Another client destroyed the window (X11): nothing more is drawn; the
  // backend takes it as a close.
  virtual bool WindowGone() const { return false; }
  // The display went away (a Wayland connection with an error).
  virtual bool DisplayLost() = 0;
  // The display connection's descriptor, readable when events come; -1 if
  // there is none to wait on.
  virtual int EventFd() = 0;

  bool PixelSize(int& width, int& height) const {
    int scale = 1;
    Size(width, height, scale);
    return width > 0 && height > 0;
  }
  Scaling PictureScaling() const { return options_.Scale; }
  Look PictureLook() const { return options_.PictureLook; }
  // Called on every window event (a resize, a move, an expose): the next
  // frame is drawn and sent whole.
  void WindowChanged() {
    if (presenter_) presenter_->Resized();
  }
  // Refreshes that each frame stays on screen when vsync paces; 0 when the
  // frame clock does.
  int RefreshesPerFrame() const { return presenter_ ? presenter_->RefreshesPerFrame() : 0; }
  // Called by the backend after each vsync-paced frame, with the time: a
  // vsync found not to block is turned off, and the frame clock paces.
  void VsyncPresented(std::int64_t nowNs) {
    if (presenter_) presenter_->VsyncPresented(nowNs);
  }

 protected:
  explicit WindowView(const WindowOptions& options) : options_(options) {}
  // The first of the makers that suits the target; false and the reason if
  // none does.
  bool PickPresenter(const DrawTarget& target, std::span<std::unique_ptr<Presenter> (*const)()> makers,
                     std::string& error);

  WindowOptions options_;
  std::unique_ptr<Presenter> presenter_;
};

// Opens a window on a real display; null and the reason otherwise.
std::unique_ptr<WindowView> OpenWindowView(const WindowOptions& options, std::string& error);

// The two kinds, tried by OpenWindowView: null, and a reason if there is
// one, when they cannot open. driverName is "x11" or "wayland".
std::unique_ptr<WindowView> OpenWaylandWindow(const WindowOptions& options, std::string& error);
std::unique_ptr<WindowView> OpenSdlWindow(const WindowOptions& options, const char* driverName, const char* display,
                                          std::string& error);
