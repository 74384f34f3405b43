// The picture scaled by the GPU: the 320 x 200 plane streamed into a
// texture (only the rows that changed), a nearest whole-number pre-scale
// into a second texture, then the small remainder linear, presented with
// vsync where the display paces well.
#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "platform/host/pacer.h"
#include "platform/picture/change_tracker.h"
#include "platform/picture/picture_fit.h"
#include "platform/window/presenter.h"
#include "vga/adapter.h"

namespace {

// An OpenGL that is really the CPU (llvmpipe, as under Xvfb or in many VMs)
// costs several times what scaling straight into the window surface does.
bool IsSoftwareOpenGl() {
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned GlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(GlRenderer));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft) != nullptr) return true;
  return false;
}

std::string SdlReason(const char* what) {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(what) + ", no reason given";
}

class GpuPresenter final : public Presenter {
 public:
  ~GpuPresenter() override { Close(); }

  bool Open(const DrawTarget& target, std::string& error) override {
    SDL_Window* window = target.Sdl;
    if (window == nullptr) return false;
    const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool forcedSoftware = forced != nullptr && std::strcmp(forced, "software") == 0;
    if (forcedSoftware || (forced == nullptr && !HasGpuDevice())) return false;
    if (look_ == Look::Crt) return false;  // the CPU draws the look, into the window's surface
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    if (renderer_ == nullptr) return false;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && std::strncmp(info.name, "opengl", 6) == 0 &&
        IsSoftwareOpenGl()) {
      Close();
      return false;
    }
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                ScreenWidth, ScreenHeight);
    if (source_ == nullptr) {
      error = "cannot make a texture: " + SdlReason("SDL_CreateTexture failed");
      Close();
      return false;
    }
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    // With vsync each frame stays up for the whole number of refreshes that
    // comes nearest to 70.086 Hz (platform/host/pacer.h).
    SDL_DisplayMode mode{};
    if ((info.flags & SDL_RENDERER_PRESENTVSYNC) && SDL_GetWindowDisplayMode(window, &mode) == 0)
      vsync_.Start(mode.refresh_rate, pacing_);
    return true;
  }

  void Present(const Frame& frame) override {
    const std::uint32_t(&palette)[256] = frame.Rgb;
    // Only the rows that changed since the texture was last filled (all of
    // them after a palette change) are sent to it.
    const ChangeTracker::Changes changes = tracker_.Update(frame.Plane, palette);
    int first = ScreenHeight, last = -1;
    for (int i = 0; i < changes.Count; ++i) {
      first = std::min(first, changes.Rects[i].Y);
      last = std::max(last, changes.Rects[i].Y + changes.Rects[i].Height - 1);
    }
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect rows{0, first, ScreenWidth, last - first + 1};
    if (first <= last) {
      if (SDL_LockTexture(source_, &rows, &pixels, &pitch) == 0) {
        for (int y = first; y <= last; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + (y - first) * pitch);
          const std::uint8_t* src = frame.Plane + y * ScreenWidth;
          for (int x = 0; x < ScreenWidth; ++x) row[x] = 0xFF000000u | palette[src[x]];
        }
        SDL_UnlockTexture(source_);
      } else {
        tracker_.Invalidate(ChangeTracker::Reason::NewSurface);  // not sent: all of it next time
      }
    }

    // Every frame for the same refreshes, or at the real speed each for the
    // refreshes until the next frame's time (none: dropped, not drawn).
    const int repeats = vsync_.RefreshesPerFrame() > 0 ? vsync_.NextFrameRefreshes() : 1;
    if (repeats == 0) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const ScaleRect fit = FitPicture(w, h, scaling_);
    const SDL_Rect target{fit.X, fit.Y, fit.Width, fit.Height};
    // Sharp at any size: whole pixels first (nearest), then only the small
    // remainder smoothly, so every source pixel shows the same size.
    EnsureScaledTexture(ScreenWidth * std::max(1, fit.Width / ScreenWidth),
                        ScreenHeight * std::max(1, fit.Height / ScreenHeight));
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    for (int i = 0; i < repeats; ++i) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, scaled_, nullptr, &target);
      SDL_RenderPresent(renderer_);
    }
  }

  // The texture keeps what it was given; the output is drawn whole every
  // frame from it.
  void Resized() override {}

  void Close() override {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    scaled_ = source_ = nullptr;
    renderer_ = nullptr;
  }

  int RefreshesPerFrame() const override { return vsync_.RefreshesPerFrame(); }
  void VsyncPresented(std::int64_t nowNs) override {
    if (!vsync_.Presented(nowNs) && renderer_ != nullptr) SDL_RenderSetVSync(renderer_, 0);
  }

 private:
  void EnsureScaledTexture(int width, int height) {
    if (scaled_ != nullptr && width == scaledWidth_ && height == scaledHeight_) return;
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width,
                                height);
    SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
    scaledWidth_ = width;
    scaledHeight_ = height;
  }

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;  // 320 x 200, what changed streamed every frame
  SDL_Texture* scaled_ = nullptr;  // the whole-number pre-scale
  int scaledWidth_ = 0, scaledHeight_ = 0;
  ChangeTracker tracker_;  // against what source_ holds
  VsyncPacing vsync_;
};

}  // namespace

std::unique_ptr<Presenter> MakeGpuPresenter() { return std::make_unique<GpuPresenter>(); }

// Without a DRM device there is no GPU to draw with, and trying OpenGL only
// to find a software rasteriser costs a tenth of a second at start-up.
bool HasGpuDevice() {
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri))
    if (std::strncmp(entry->d_name, "card", 4) == 0 || std::strncmp(entry->d_name, "renderD", 7) == 0)
      found = true;
  closedir(dri);
  return found;
}
