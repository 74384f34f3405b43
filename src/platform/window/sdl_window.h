// SDL's window, on X11 or on Wayland: drawn by the GPU where there is one
// worth using; else the CPU, into the X11 window's surface (or, on a
// display of few colours, an X image), or the Wayland surface's shared
// memory, or failing that a texture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/window/window_view.h"

class SdlWindow final : public WindowView {
 public:
  explicit SdlWindow(const WindowOptions& options) : WindowView(options) {}
  ~SdlWindow() override;
  // Opens the window through SDL's driver for the display; false and the
  // reason.
  bool Open(const char* driverName, const char* display, std::string& error);

  void Present(const Frame& frame) override;
  void ToggleFullscreen() override;
  void SetTitle(const char* title) override;
  void Size(int& width, int& height, int& scale) const override;
  void OnConnectionLost(void (*handler)()) override;
  bool WindowGone() const override;
  bool DisplayLost() override;
  int EventFd() override;

 private:
  void Destroy();

  SDL_Window* window_ = nullptr;
  bool x11_ = false;  // else Wayland
  bool iconSet_ = false;
  std::uint32_t icon_[64 * 64] = {};
  static constexpr int Unknown = -2;
  int eventFd_ = Unknown;
};
