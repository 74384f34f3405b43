// The picture scaled sharp on the CPU straight into the X11 window's own
// surface, which SDL shows through shared memory with no renderer in
// between; only the rectangles that changed are drawn and sent. On a
// display of 15 or 16-bit colour (as a VNC session may have) the picture is
// drawn into a 32-bit surface of its own and SDL converts the changed
// rectangles into the window's; fewer bits are ximage_presenter.cpp's.

#include <algorithm>
#include <string>

#include "platform/picture/sharp_scaler.h"
#include "platform/window/presenter.h"
#include "platform/window/x11_window.h"
#include "vga/adapter.h"

namespace {

class SurfacePresenter final : public Presenter {
 public:
  bool Open(const DrawTarget& target, std::string& error) override {
    SDL_Window* window = target.Sdl;
    if (window == nullptr) return false;
    window_ = window;
    // (On Wayland SDL 2.26 makes no surface with this hint: the view uses
    // the shared-memory presenter there.)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_ClearError();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
      if (const int depth = Depth(); depth > 0 && depth < 15) return false;  // the XImage presenter's
      const char* text = SDL_GetError();
      error = text != nullptr && *text != '\0' ? text : "no window surface, no reason given";
      return false;
    }
    if (surface->format->BitsPerPixel < 15) return false;  // the XImage presenter's
    return true;
  }

  void Present(const Frame& frame) override {
    const std::uint32_t(&palette)[256] = frame.Rgb;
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
    scaler_.SetScaling(scaling_);
    scaler_.SetLook(look_);
    scaler_.Configure(width, height);
    SDL_Surface* target = surface;
    if (!IsXrgb(surface->format)) {
      target = Shadow(surface->w, surface->h);
      if (target == nullptr) return;
    }
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const SharpScaler::Changes changes = scaler_.DrawChanged(
        frame.Plane, palette, static_cast<std::uint32_t*>(target->pixels), target->pitch / 4);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (changes.Count == 0) return;
    for (int i = 0; i < changes.Count; ++i) {
      const ScaleRect& r = changes.Rects[i];
      updateRects_[i] = {r.X, r.Y, r.Width, r.Height};
      if (target != surface) {
        SDL_Rect to = updateRects_[i];
        SDL_BlitSurface(target, &updateRects_[i], surface, &to);
      }
    }
    SDL_UpdateWindowSurfaceRects(window_, updateRects_, changes.Count);
  }

  // The real size is looked up for a while, as it may change after the event.
  void Resized() override {
    checkSizeFrames_ = 70;
    scaler_.Invalidate(ChangeTracker::Reason::WindowEvent);
  }

  void Close() override {
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    window_ = nullptr;
  }
  ~SurfacePresenter() override { Close(); }

 private:
  // The X window's colour depth in bits, 0 if unknown.
  int Depth() {
    XWindowAttributes attributes{};
    return X11WindowAttributes(window_, attributes) ? attributes.depth : 0;
  }

  // The size the X window really has. Without a window manager a full-screen
  // request leaves the window as it was, while SDL takes it to be the size of
  // the desktop; the picture is laid out for what is really there.
  bool RealSize(int& width, int& height) {
    XWindowAttributes attributes{};
    if (!X11WindowAttributes(window_, attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
  }

  static bool IsXrgb(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 && f->Bmask == 0x0000FF;
  }

  // The 32-bit surface the picture is drawn into when the window's is not,
  // made anew (and drawn whole) when the window's size changes.
  SDL_Surface* Shadow(int width, int height) {
    if (shadow_ != nullptr && shadow_->w == width && shadow_->h == height) return shadow_;
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    shadow_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    if (shadow_ != nullptr) SDL_SetSurfaceBlendMode(shadow_, SDL_BLENDMODE_NONE);
    scaler_.Invalidate(ChangeTracker::Reason::NewSurface);
    return shadow_;
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* shadow_ = nullptr;
  SharpScaler scaler_;
  SDL_Rect updateRects_[SharpScaler::MaxRects] = {};
  int checkSizeFrames_ = 0;  // frames left in which to ask X11 for the real size
  int realWidth_ = 0, realHeight_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> MakeSurfacePresenter() { return std::make_unique<SurfacePresenter>(); }
