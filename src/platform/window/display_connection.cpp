// The view's connection to its display: the descriptor its events come on,
// and what becomes of the run when the display or the window goes away.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/window/sdl_view.h"
#include "platform/window/wayland_window.h"

namespace {

void (*ConnectionLost)() = nullptr;

int OnXIoError(Display*) {
  if (ConnectionLost != nullptr) ConnectionLost();
  _exit(3);  // the handler must not return, and Xlib's state is gone
}

// Another client destroyed the window (xdotool windowclose, a window
// manager's kill): the requests on it fail with BadWindow or BadDrawable.
// Xlib's own handler would print them and exit; the window is taken as
// closed instead. Other errors are SDL's business and pass quietly.
bool WindowDestroyed = false;
int OnXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) WindowDestroyed = true;
  return 0;
}

// What libwayland last said while it was being captured.
bool CapturingWaylandLog = false;
char WaylandSaid[256] = "";

void OnWaylandLog(const char* format, va_list args) {
  if (!CapturingWaylandLog) {
    std::vfprintf(stderr, format, args);
    return;
  }
  std::vsnprintf(WaylandSaid, sizeof WaylandSaid, format, args);
}

}  // namespace

void CaptureWaylandLog(bool on) {
  if (on) {
    WaylandSaid[0] = '\0';
    wl_log_set_handler_client(OnWaylandLog);
  }
  CapturingWaylandLog = on;
}

std::string DisplayReason(const char* driverName, const char* display) {
  const char* sdl = SDL_GetError();
  std::string reason;
  // Why a connection that was tried just now failed, from its errno.
  auto failed = [&reason](bool connected, const char* nobody) {
    if (connected) return;
    if (errno == ECONNREFUSED || errno == ENOENT) reason = nobody;
    else if (errno != 0) reason = std::strerror(errno);
  };
  if (std::strcmp(driverName, "x11") == 0) {
    // SDL says "x11 not available" whatever the cause: ask Xlib.
    errno = 0;
    Display* d = XOpenDisplay(display);
    failed(d != nullptr, "no X server answers there");
    if (d != nullptr) XCloseDisplay(d);
  } else if (WaylandSaid[0] != '\0') {
    reason = WaylandSaid;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.' || reason.back() == ' ')) {
      reason.pop_back();
    }
    if (reason.rfind("error: ", 0) == 0) reason.erase(0, 7);
  } else {
    errno = 0;
    wl_display* d = wl_display_connect(display);
    failed(d != nullptr, "no compositor answers there");
    if (d != nullptr) wl_display_disconnect(d);
  }
  if (reason.empty()) reason = sdl != nullptr && *sdl != '\0' ? sdl : "SDL_Init failed, no reason given";
  return reason;
}

bool FewColoursVisual(const char* display, std::string& visualId) {
  Display* d = XOpenDisplay(display);
  if (d == nullptr) return false;
  const int screen = DefaultScreen(d);
  const bool few = DefaultDepth(d, screen) < 15;
  if (few) visualId = std::to_string(XVisualIDFromVisual(DefaultVisual(d, screen)));
  XCloseDisplay(d);
  return few;
}

void SdlView::OnConnectionLost(void (*handler)()) {
  ConnectionLost = handler;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    XSetIOErrorHandler(OnXIoError);
    XSetErrorHandler(OnXError);
  }
}

bool SdlView::WindowGone() const { return WindowDestroyed; }

bool SdlView::DisplayLost() {
  if (native_) return native_->Lost();
  if (window_ == nullptr || x11_) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
         wl_display_get_error(info.info.wl.display) != 0;
}

int SdlView::EventFd() {
  if (native_) return native_->Fd();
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

// X11 reports errors late: those of destroying a window another client
// destroyed first are taken here, while the handler is ours (SDL puts back
// Xlib's own when it quits).
void SdlView::DestroyWindow() {
  if (window_ == nullptr) return;
  Display* x = nullptr;
  if (x11_) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) x = info.info.x11.display;
  }
  SDL_DestroyWindow(window_);
  if (x != nullptr) {
    XSetErrorHandler(OnXError);
    XSync(x, False);
  }
}
