#include "platform/window/sdl_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/picture/icon.h"

namespace {

// SDL's last error, or what failed when it gives none.
std::string SdlReason(const char* what) {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(what) + ", no reason given";
}

// The GPU if there is one worth the name; without, on Wayland the shared
// memory, failing that a texture; on X11 the window's own surface, or on a
// display of few colours an X image.
constexpr std::unique_ptr<Presenter> (*WaylandPresenters[])() = {MakeGpuPresenter, MakeWaylandShmPresenter,
                                                                 MakeTexturePresenter};
constexpr std::unique_ptr<Presenter> (*X11Presenters[])() = {MakeGpuPresenter, MakeSurfacePresenter,
                                                             MakeXImagePresenter};

}  // namespace

std::unique_ptr<WindowView> OpenSdlWindow(const WindowOptions& options, const char* driverName, const char* display,
                                          std::string& error) {
  auto window = std::make_unique<SdlWindow>(options);
  if (!window->Open(driverName, display, error)) return nullptr;
  return window;
}

bool SdlWindow::Open(const char* driverName, const char* display, std::string& error) {
  const std::string where = std::string(std::strcmp(driverName, "x11") == 0 ? "X11" : "Wayland") +
                            " display " + display;
  SDL_ClearError();
  // Over SDL_VIDEODRIVER too, so that the driver tried is the one named.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driverName, SDL_HINT_OVERRIDE);
  CaptureWaylandLog(true);
  const int initialised = SDL_InitSubSystem(SDL_INIT_VIDEO);
  CaptureWaylandLog(false);
  if (initialised != 0) {
    error = "cannot open the " + where + ": " + DisplayReason(driverName, display);
    return false;
  }
  // SDL falls back to drivers that show nothing; only a real display counts.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    error = std::string("no display: SDL offers only its '") + (driver ? driver : "?") + "' video driver";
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
  const std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                              (options_.Fullscreen ? static_cast<std::uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
  // On an X display of few colours SDL would pick a visual whose colours
  // show only once a window manager installs them: the window gets the
  // screen's own. (SDL knows no pixel format for such a display.)
  if (SDL_DisplayMode mode{}; x11_ && SDL_GetDesktopDisplayMode(0, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) < 15) {
    if (std::string visual; FewColoursVisual(display, visual))
      SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
  }
  window_ = SDL_CreateWindow("Brisken-Tarvon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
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
  DrawTarget target;
  target.View = this;
  target.Sdl = window_;
  if (!PickPresenter(target, x11_ ? std::span(X11Presenters) : std::span(WaylandPresenters), error)) {
    error = "cannot draw in the window on the " + where + ": " + error;
    return false;  // the destructor closes it
  }
  return true;
}

SdlWindow::~SdlWindow() {
  if (presenter_) presenter_->Close();
  presenter_.reset();
  Destroy();
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// X11 reports errors late: those of destroying a window another client
// destroyed first are taken here, while the handler is ours (SDL puts back
// Xlib's own when it quits).
void SdlWindow::Destroy() {
  if (window_ == nullptr) return;
  Display* x = nullptr;
  if (x11_) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) x = info.info.x11.display;
  }
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (x != nullptr) SyncX11Errors(x);
}

void SdlWindow::Present(const Frame& frame) {
  if (!presenter_ || window_ == nullptr || WindowGone()) return;
  if (!iconSet_) {
    // The first frame has the banners on the screen: the icon is cut from them.
    iconSet_ = true;
    DrawIcon(frame, 64, icon_);
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(icon_, 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
  }
  presenter_->Present(frame);
}

void SdlWindow::ToggleFullscreen() {
  if (window_ == nullptr) return;
  WindowChanged();
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlWindow::SetTitle(const char* title) {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title);
}

// Its size in points and in pixels give the scale.
void SdlWindow::Size(int& width, int& height, int& scale) const {
  width = height = 0;
  scale = 1;
  if (window_ == nullptr) return;
  int points = 0, pointsHigh = 0;
  SDL_GetWindowSize(window_, &points, &pointsHigh);
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  scale = std::max(1, width / std::max(1, points));
}

void SdlWindow::OnConnectionLost(void (*handler)()) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) WatchX11(handler);
}

bool SdlWindow::WindowGone() const { return X11WindowDestroyed(); }

bool SdlWindow::DisplayLost() {
  if (window_ == nullptr || x11_) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
         wl_display_get_error(info.info.wl.display) != 0;
}

int SdlWindow::EventFd() {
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
