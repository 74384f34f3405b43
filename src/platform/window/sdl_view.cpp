#include "platform/window/sdl_view.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host/pacer.h"
#include "platform/picture/colour.h"
#include "platform/picture/icon.h"
#include "vga/adapter.h"

void InitialWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  constexpr int Decorations = 48;  // title bar and borders
  const int k = std::max(1, std::min(usableWidth / 320, (usableHeight - Decorations) / 240));
  width = 320 * k;
  height = 240 * k;
}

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

void (*ConnectionLost)() = nullptr;

int OnXIoError(Display*) {
  if (ConnectionLost != nullptr) ConnectionLost();
  _exit(3);  // the handler must not return, and Xlib's state is gone
}

}  // namespace

void SdlView::OnConnectionLost(void (*handler)()) {
  ConnectionLost = handler;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(OnXIoError);
}

int SdlView::EventFd() {
  if (window_ == nullptr) return -1;
  if (eventFd_ != Unknown) return eventFd_;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  eventFd_ = -1;
  if (!SDL_GetWindowWMInfo(window_, &info)) return eventFd_;
  if (info.subsystem == SDL_SYSWM_X11) eventFd_ = ConnectionNumber(info.info.x11.display);
  if (info.subsystem == SDL_SYSWM_WAYLAND) eventFd_ = wl_display_get_fd(info.info.wl.display);
  return eventFd_;
}

bool SdlView::Open(std::string& error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  // The intro handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the displays the environment names are tried, Wayland first: SDL
  // would otherwise try the others in turn, and end on one that shows
  // nothing. A Wayland window that cannot be made falls back to X11
  // (XWayland) when there is one.
  std::string reasons;
  for (const auto& [name, set] : {std::pair{"wayland", wayland}, std::pair{"x11", x11}}) {
    if (set == nullptr || *set == '\0') continue;
    std::string reason;
    if (OpenOn(name, set, reason)) return true;
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  error = reasons;
  return false;
}

namespace {

// SDL's last error, or what failed when it gives none.
std::string SdlReason(const char* what) {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(what) + ", no reason given";
}

}  // namespace

bool SdlView::OpenOn(const char* driverName, const char* display, std::string& error) {
  const std::string where = std::string(std::strcmp(driverName, "x11") == 0 ? "X11" : "Wayland") +
                            " display " + display;
  SDL_ClearError();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driverName);  // a user's SDL_VIDEODRIVER still wins
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = "cannot open the " + where + ": " + SdlReason("SDL_Init failed");
    return false;
  }
  // SDL falls back to drivers that show nothing; only a real display counts.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    error = std::string("no display: SDL offers only its '") + (driver ? driver : "?") +
            "' video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  x11_ = std::strcmp(driver, "x11") == 0;

  // The first size in the output's real pixels: on a scaled Wayland output
  // the desktop's bounds are in points, each scale pixels across.
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  int w = 0, h = 0;
  InitialWindowSize(usable.w, usable.h, w, h);
  window_ = SDL_CreateWindow("Brisken-Tarvon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    error = "cannot open a window on the " + where + ": " + SdlReason("SDL_CreateWindow failed");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // On a scaled output (Wayland's HiDPI) the window counts in points, each
  // scale output pixels across: the first size is chosen in output pixels.
  int pixelWidth = 0, pixelHeight = 0;
  SDL_GetWindowSizeInPixels(window_, &pixelWidth, &pixelHeight);
  if (const int scale = pixelWidth / std::max(1, w); scale > 1) {
    InitialWindowSize(usable.w * scale, usable.h * scale, w, h);
    SDL_SetWindowSize(window_, w / scale, h / scale);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  if (!CreateRenderer(error)) {
    error = "cannot draw in the window on the " + where + ": " + error;
    Close();
    return false;
  }
  return true;
}

bool SdlView::CreateRenderer(std::string& error) {
  const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool forcedSoftware = forced != nullptr && std::strcmp(forced, "software") == 0;
  if (!forcedSoftware && (forced != nullptr || HasGpuDevice())) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    if (renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0 &&
        std::strncmp(info.name, "opengl", 6) == 0 && IsSoftwareOpenGl()) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
  }
  if (renderer_ == nullptr && !x11_) {
    // Wayland without a GPU: the picture straight into the surface's shared
    // memory, the cheapest way there is.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_WAYLAND &&
        shm_.Open(wm.info.wl.display, wm.info.wl.surface)) {
      path_ = Path::Shm;
      return true;
    }
    // Failing that: SDL's window surface there is counted in
    // points, so on a scaled output it would be enlarged, blurred. The
    // picture is scaled sharp on the CPU into a texture of the output's
    // real pixels, which the renderer (OpenGL on the CPU, if that is all
    // there is) only copies. No vsync: the frame clock paces.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      error = SdlReason("no renderer");
      return false;
    }
    path_ = Path::Texture;
    return true;
  }
  if (renderer_ == nullptr) {
    // X11 without a GPU worth the name: draw into the window's own surface,
    // which X11 shows through shared memory with no renderer in between.
    // (On Wayland SDL 2.26 makes no surface with this hint, hence the path
    // above.)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_ClearError();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
      error = SdlReason("no window surface");
      return false;
    }
    if (surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0xFF0000 ||
        surface->format->Gmask != 0x00FF00 || surface->format->Bmask != 0x0000FF) {
      error = "its surface is not 32-bit RGB";
      return false;
    }
    path_ = Path::Surface;
    return true;
  }
  path_ = Path::Gpu;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);

  source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              ScreenWidth, ScreenHeight);
  if (source_ == nullptr) {
    error = "cannot make a texture: " + SdlReason("SDL_CreateTexture failed");
    return false;
  }
  SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);

  // With vsync each frame stays up for the whole number of refreshes that
  // comes nearest to 70.086 Hz (platform/host/pacer.h).
  SDL_DisplayMode mode{};
  if ((info.flags & SDL_RENDERER_PRESENTVSYNC) &&
      SDL_GetWindowDisplayMode(window_, &mode) == 0)
    vsync_.Start(mode.refresh_rate);
  return true;
}

void SdlView::VsyncPresented(std::int64_t nowNs) {
  if (!vsync_.Presented(nowNs) && renderer_ != nullptr) SDL_RenderSetVSync(renderer_, 0);
}

void SdlView::EnsureScaledTexture(int width, int height) {
  if (scaled_ != nullptr && width == scaledWidth_ && height == scaledHeight_) return;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width,
                              height);
  SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  scaledWidth_ = width;
  scaledHeight_ = height;
}

void SdlView::Present() {
  if (window_ == nullptr) return;
  if (!iconSet_) {
    // The first frame has the banners on the screen: the icon is cut from them.
    iconSet_ = true;
    DrawIcon(64, icon_);
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(icon_, 64, 64, 32, 64 * 4,
                                                               SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
  }
  std::uint32_t palette[256];
  DacToRgb(palette);
  switch (path_) {
    case Path::Gpu: PresentOnGpu(palette); break;
    case Path::Surface: PresentOnSurface(palette); break;
    case Path::Texture: PresentThroughTexture(palette); break;
    case Path::Shm: {
      int points = 0, pointsHigh = 0, w = 0, h = 0;
      SDL_GetWindowSize(window_, &points, &pointsHigh);
      SDL_GetWindowSizeInPixels(window_, &w, &h);
      shm_.Present(palette, w, h, std::max(1, w / std::max(1, points)));
      break;
    }
  }
}

void SdlView::PresentThroughTexture(const std::uint32_t (&palette)[256]) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
  if (frame_ == nullptr || w != frameWidth_ || h != frameHeight_) {
    shm_.Close();
  if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (frame_ == nullptr) return;
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    frameWidth_ = w;
    frameHeight_ = h;
  }
  // The picture is kept in memory of our own, so only what changed is
  // drawn and sent to the texture.
  if (framePixels_.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    framePixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  scaler_.Configure(w, h);
  const SharpScaler::Changes changes = scaler_.DrawChanged(ScreenPlane, palette, framePixels_.data(), w);
  if (changes.Count == 0) return;  // the compositor keeps showing the last frame
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& r = changes.Rects[i];
    const SDL_Rect rect{r.X, r.Y, r.Width, r.Height};
    SDL_UpdateTexture(frame_, &rect, framePixels_.data() + static_cast<std::ptrdiff_t>(r.Y) * w + r.X, w * 4);
  }
  SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

// The size the X window really has. Without a window manager a full-screen
// request leaves the window as it was, while SDL takes it to be the size of
// the desktop; the picture is laid out for what is really there.
bool SdlView::RealSize(int& width, int& height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!x11_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

void SdlView::PresentOnSurface(const std::uint32_t (&palette)[256]) {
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
  // Only what changed is drawn, and only that is sent to the X server.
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

void SdlView::PresentOnGpu(const std::uint32_t (&palette)[256]) {
  // Only the rows that changed since the texture was last filled (all of
  // them after a palette change) are sent to it.
  int first = 0, last = ScreenHeight - 1;
  if (gpuDrawn_.size() == static_cast<std::size_t>(VisibleBytes) &&
      std::memcmp(palette, gpuPalette_, sizeof gpuPalette_) == 0) {
    while (first <= last && std::memcmp(ScreenPlane + first * ScreenWidth,
                                        gpuDrawn_.data() + first * ScreenWidth, ScreenWidth) == 0)
      ++first;
    while (last >= first && std::memcmp(ScreenPlane + last * ScreenWidth,
                                        gpuDrawn_.data() + last * ScreenWidth, ScreenWidth) == 0)
      --last;
  }
  void* pixels = nullptr;
  int pitch = 0;
  const SDL_Rect rows{0, first, ScreenWidth, last - first + 1};
  if (first <= last && SDL_LockTexture(source_, &rows, &pixels, &pitch) == 0) {
    for (int y = first; y <= last; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + (y - first) * pitch);
      const std::uint8_t* src = ScreenPlane + y * ScreenWidth;
      for (int x = 0; x < ScreenWidth; ++x) row[x] = 0xFF000000u | palette[src[x]];
    }
    SDL_UnlockTexture(source_);
    gpuDrawn_.assign(ScreenPlane, ScreenPlane + VisibleBytes);
    std::memcpy(gpuPalette_, palette, sizeof gpuPalette_);
  }

  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const ScaleRect fit = FitFourByThree(w, h);
  const SDL_Rect target{fit.X, fit.Y, fit.Width, fit.Height};
  // Sharp at any size: whole pixels first (nearest), then only the small
  // remainder smoothly, so every source pixel shows the same size.
  EnsureScaledTexture(ScreenWidth * std::max(1, fit.Width / ScreenWidth),
                      ScreenHeight * std::max(1, fit.Height / ScreenHeight));
  SDL_SetRenderTarget(renderer_, scaled_);
  SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  const int repeats = std::max(1, vsync_.RefreshesPerFrame());
  for (int i = 0; i < repeats; ++i) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, scaled_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }
}

void SdlView::ToggleFullscreen() {
  if (window_ == nullptr) return;
  WindowChanged();
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlView::Close() {
  shm_.Close();
  if (frame_ != nullptr) SDL_DestroyTexture(frame_);
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (source_ != nullptr) SDL_DestroyTexture(source_);
  frame_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  scaled_ = source_ = nullptr;
  renderer_ = nullptr;
  eventFd_ = Unknown;
  window_ = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
