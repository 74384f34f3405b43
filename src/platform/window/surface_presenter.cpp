// The picture scaled sharp on the CPU straight into the X11 window's own
// surface, which SDL shows through shared memory with no renderer in
// between; only the rectangles that changed are drawn and sent.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/picture/sharp_scaler.h"
#include "platform/window/presenter.h"
#include "vga/adapter.h"

namespace {

class SurfacePresenter final : public Presenter {
 public:
  bool Open(SDL_Window* window, std::string& error) override {
    window_ = window;
    // (On Wayland SDL 2.26 makes no surface with this hint: the view uses
    // the shared-memory presenter there.)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_ClearError();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
      const char* text = SDL_GetError();
      error = text != nullptr && *text != '\0' ? text : "no window surface, no reason given";
      return false;
    }
    if (surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0xFF0000 ||
        surface->format->Gmask != 0x00FF00 || surface->format->Bmask != 0x0000FF) {
      error = "its surface is not 32-bit RGB";
      return false;
    }
    return true;
  }

  void Present(const std::uint32_t (&palette)[256]) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // anew after a resize
    if (surface == nullptr) return;
    if (checkSizeFrames_ > 0) {
      --checkSizeFrames_;
      if (!RealSize(realWidth_, realHeight_)) realWidth_ = realHeight_ = 0;
    }
    int width = surface->w, height = surface->h;
    if (realWidth_ > 0 && realHeight_ > 0) {
      width = std::min(width, realWidth_);
      height = std::min(height, realHeight_);
    }
    scaler_.Configure(width, height);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const SharpScaler::Changes changes = scaler_.DrawChanged(
        ScreenPlane, palette, static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (changes.Count == 0) return;
    for (int i = 0; i < changes.Count; ++i) {
      const ScaleRect& r = changes.Rects[i];
      updateRects_[i] = {r.X, r.Y, r.Width, r.Height};
    }
    SDL_UpdateWindowSurfaceRects(window_, updateRects_, changes.Count);
  }

  // The real size is looked up for a while, as it may change after the event.
  void Resized() override {
    checkSizeFrames_ = 70;
    scaler_.Invalidate(ChangeTracker::Reason::WindowEvent);
  }

  void Close() override { window_ = nullptr; }

 private:
  // The size the X window really has. Without a window manager a full-screen
  // request leaves the window as it was, while SDL takes it to be the size of
  // the desktop; the picture is laid out for what is really there.
  bool RealSize(int& width, int& height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
  }

  SDL_Window* window_ = nullptr;
  SharpScaler scaler_;
  SDL_Rect updateRects_[SharpScaler::MaxRects] = {};
  int checkSizeFrames_ = 0;  // frames left in which to ask X11 for the real size
  int realWidth_ = 0, realHeight_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> MakeSurfacePresenter() { return std::make_unique<SurfacePresenter>(); }
