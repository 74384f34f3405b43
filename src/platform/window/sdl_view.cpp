#include "platform/window/sdl_view.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/picture/colour.h"
#include "platform/picture/icon.h"
#include "platform/window/wayland_shm_presenter.h"
#include "platform/window/wayland_window.h"
#include "vga/adapter.h"

void InitialWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  constexpr int Decorations = 48;  // title bar and borders
  const int k = std::max(1, std::min(usableWidth / 320, (usableHeight - Decorations) / 240));
  width = 320 * k;
  height = 240 * k;
}

SdlView::SdlView() = default;
SdlView::~SdlView() { Close(); }

bool SdlView::Open(std::string& error, const WindowOptions& options) {
  options_ = options;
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
  // (XWayland) when there is one. A user's SDL_VIDEODRIVER keeps to the
  // drivers it names, in its order.
  std::pair<const char*, const char*> order[] = {{"wayland", wayland}, {"x11", x11}};
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') {
    const std::string list = std::string(",") + asked + ",";
    const std::size_t atWayland = list.find(",wayland,"), atX11 = list.find(",x11,");
    if (atWayland == std::string::npos && atX11 == std::string::npos) {
      error = std::string("no display: SDL_VIDEODRIVER=") + asked + " names neither x11 nor wayland";
      return false;
    }
    if (atWayland == std::string::npos) order[0].second = nullptr;
    if (atX11 == std::string::npos) order[1].second = nullptr;
    if (atX11 < atWayland) std::swap(order[0], order[1]);
    if ((order[0].second == nullptr || *order[0].second == '\0') &&
        (order[1].second == nullptr || *order[1].second == '\0')) {
      error = std::string("no display: SDL_VIDEODRIVER=") + asked + ", but " +
              (atX11 == std::string::npos ? "WAYLAND_DISPLAY is not" :
               atWayland == std::string::npos ? "DISPLAY is not" : "neither DISPLAY nor WAYLAND_DISPLAY is") +
              " set";
      return false;
    }
  }
  std::string reasons;
  for (const auto& [name, set] : order) {
    if (set == nullptr || *set == '\0') continue;
    std::string reason;
    if (OpenOn(name, set, reason)) return true;
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  error = reasons;
  return false;
}

namespace {

// Wayland without a GPU to draw with, or with the software renderer asked
// for: the CPU draws into shared memory, in a window of our own.
bool UseOwnWaylandWindow() {
  const char* renderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer != nullptr && *renderer != '\0') return std::strcmp(renderer, "software") == 0;
  return !HasGpuDevice();
}

void OwnWindowSize(void* window, int& width, int& height, int& scale) {
  static_cast<const WaylandWindow*>(window)->Size(width, height, scale);
}

// SDL's last error, or what failed when it gives none.
std::string SdlReason(const char* what) {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(what) + ", no reason given";
}

}  // namespace

bool SdlView::OpenOn(const char* driverName, const char* display, std::string& error) {
  const std::string where = std::string(std::strcmp(driverName, "x11") == 0 ? "X11" : "Wayland") +
                            " display " + display;
  // Without a GPU, SDL's Wayland window would only cost OpenGL's loading:
  // the window is our own. Should it fail, SDL's says why.
  if (std::strcmp(driverName, "wayland") == 0 && UseOwnWaylandWindow() && OpenOwnWayland()) {
    x11_ = false;
    return true;
  }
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
  const std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                              (options_.Fullscreen ? static_cast<std::uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
  // On an X display of few colours SDL would pick a visual whose colours
  // show only once a window manager installs them: the window gets the
  // screen's own. (SDL knows no pixel format for such a display.)
  if (SDL_DisplayMode mode{}; x11_ && SDL_GetDesktopDisplayMode(0, &mode) == 0 &&
                              SDL_BITSPERPIXEL(mode.format) < 15) {
    if (std::string visual; FewColoursVisual(display, visual))
      SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
  }
  window_ = SDL_CreateWindow("Brisken-Tarvon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             flags);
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
  if (!PickPresenter(error)) {
    error = "cannot draw in the window on the " + where + ": " + error;
    Close();
    return false;
  }
  return true;
}

bool SdlView::OpenOwnWayland() {
  auto window = std::make_unique<WaylandWindow>();
  std::string reason;
  if (!window->Open("Brisken-Tarvon", options_.Fullscreen, reason)) return false;
  auto presenter = std::make_unique<WaylandShmPresenter>();
  presenter->SetScaling(options_.Scale);
  if (!presenter->Attach(window->Display(), window->Surface(), OwnWindowSize, window.get())) return false;
  native_ = std::move(window);
  presenter_ = std::move(presenter);
  return true;
}

bool SdlView::PickPresenter(std::string& error) {
  // The GPU if there is one worth the name; without, on Wayland the shared
  // memory, failing that a texture; on X11 the window's own surface, or on
  // a display of few colours an X image.
  using Make = std::unique_ptr<Presenter> (*)();
  const Make wayland[] = {MakeGpuPresenter, MakeWaylandShmPresenter, MakeTexturePresenter};
  const Make x11[] = {MakeGpuPresenter, MakeSurfacePresenter, MakeXImagePresenter};
  const Make* begin = x11_ ? std::begin(x11) : std::begin(wayland);
  const Make* end = x11_ ? std::end(x11) : std::end(wayland);
  for (const Make* make = begin; make != end; ++make) {
    std::unique_ptr<Presenter> p = (*make)();
    p->SetScaling(options_.Scale);
    error.clear();
    if (p->Open(window_, error)) {
      presenter_ = std::move(p);
      return true;
    }
    if (!error.empty()) return false;
  }
  error = "no way to draw in it";
  return false;
}

void SdlView::Present() {
  if (!presenter_) return;
  if (!native_) {
    if (window_ == nullptr || WindowGone()) return;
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
  }
  std::uint32_t palette[256];
  DacToRgb(palette);
  presenter_->Present(palette);
}

void SdlView::ToggleFullscreen() {
  if (!native_ && window_ == nullptr) return;
  WindowChanged();
  if (native_) {
    native_->ToggleFullscreen();
    return;
  }
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlView::SetTitle(const char* title) {
  if (native_) native_->SetTitle(title);
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title);
}

bool SdlView::PixelSize(int& width, int& height) const {
  if (native_) {
    int scale = 1;
    native_->Size(width, height, scale);
  } else if (window_ != nullptr) {
    SDL_GetWindowSizeInPixels(window_, &width, &height);
  } else {
    return false;
  }
  return width > 0 && height > 0;
}

void SdlView::Dispatch() {
  if (native_) native_->Dispatch();
}

void SdlView::Close() {
  if (presenter_) presenter_->Close();
  presenter_.reset();
  native_.reset();
  DestroyWindow();
  eventFd_ = Unknown;
  window_ = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
