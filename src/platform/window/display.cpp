#include "platform/window/display.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>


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

namespace {

// Descriptors that may still be opened, counted up to a few: a limit set
// low (ulimit -n) fails a display in ways that name another cause.
int FreeDescriptors() {
  constexpr int Enough = 16;
  int taken[Enough], n = 0;
  while (n < Enough && (taken[n] = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0) ++n;
  if (n < Enough && errno != EMFILE) n = Enough;  // not the limit: descriptor 0 is closed, say
  for (int i = 0; i < n && i < Enough; ++i)
    if (taken[i] >= 0) close(taken[i]);
  return n;
}

}  // namespace

std::string DisplayReason(const char* driverName, const char* display) {
  const char* sdl = SDL_GetError();
  std::string reason;
  // Why a connection that was tried just now failed, from its errno.
  bool absent = false;  // nothing listens there
  auto failed = [&reason, &absent](bool connected, const char* nobody) {
    if (connected) return;
    if (errno == ECONNREFUSED || errno == ENOENT) reason = nobody, absent = true;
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
  // With the descriptors nearly all taken, whatever else went wrong (but
  // nobody being there) comes of that: Xlib cannot read its authority file,
  // and the server hangs up.
  if (!absent && FreeDescriptors() < 8) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    reason = "too many open files (the limit is " + std::to_string(limit.rlim_cur) + ", ulimit -n)";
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

void InitialWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  constexpr int Decorations = 48;  // title bar and borders
  const int k = std::max(1, std::min(usableWidth / 320, (usableHeight - Decorations) / 240));
  width = 320 * k;
  height = 240 * k;
}

void WatchX11(void (*handler)()) {
  ConnectionLost = handler;
  // A write to a server that has gone then fails (EPIPE) and comes to the
  // I/O error handler, instead of SIGPIPE ending the process first.
  ::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(OnXIoError);
  XSetErrorHandler(OnXError);
}

bool X11WindowDestroyed() { return WindowDestroyed; }

void SyncX11Errors(Display* display) {
  XSetErrorHandler(OnXError);
  XSync(display, False);
}
