#include "platform/window/window_view.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Wayland without a GPU to draw with, or with the software renderer asked
// for: the CPU draws into shared memory, in a window of our own.
bool UseOwnWaylandWindow() {
  const char* renderer = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer != nullptr && *renderer != '\0') return std::strcmp(renderer, "software") == 0;
  return !HasGpuDevice();
}

}  // namespace

bool WindowView::PickPresenter(const DrawTarget& target, std::span<std::unique_ptr<Presenter> (*const)()> makers,
                               std::string& error) {
  for (const auto make : makers) {
    std::unique_ptr<Presenter> p = make();
    p->SetScaling(options_.Scale);
    p->SetPacing(options_.Pace);
    p->SetLook(options_.PictureLook);
    error.clear();
    if (p->Open(target, error)) {
      presenter_ = std::move(p);
      return true;
    }
    if (!error.empty()) return false;
  }
  error = "no way to draw in it";
  return false;
}

std::unique_ptr<WindowView> OpenWindowView(const WindowOptions& options, std::string& error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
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
      return nullptr;
    }
    if (atWayland == std::string::npos) order[0].second = nullptr;
    if (atX11 == std::string::npos) order[1].second = nullptr;
    if (atX11 < atWayland) std::swap(order[0], order[1]);
    if ((order[0].second == nullptr || *order[0].second == '\0') &&
        (order[1].second == nullptr || *order[1].second == '\0')) {
      error = std::string("no display: SDL_VIDEODRIVER=") + asked + ", but " +
              (atX11 == std::string::npos       ? "WAYLAND_DISPLAY is not"
               : atWayland == std::string::npos ? "DISPLAY is not"
                                                : "neither DISPLAY nor WAYLAND_DISPLAY is") +
              " set";
      return nullptr;
    }
  }
  std::string reasons;
  for (const auto& [name, set] : order) {
    if (set == nullptr || *set == '\0') continue;
    std::string reason;
    // Without a GPU, SDL's Wayland window would only cost OpenGL's loading:
    // the window is our own. Should it fail, SDL's says why.
    if (std::strcmp(name, "wayland") == 0 && UseOwnWaylandWindow())
      if (auto view = OpenWaylandWindow(options, reason)) return view;
    if (auto view = OpenSdlWindow(options, name, set, reason)) return view;
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  error = reasons;
  return nullptr;
}
