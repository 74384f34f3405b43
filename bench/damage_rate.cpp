// damage-rate WINDOW SECONDS: how many times a second a window's contents
// change, as the X server reports it (XDamage): the frames a terminal shows.
// Reports less than 7 ms apart are one frame (a terminal that draws with the
// core protocol reports each thing it draws; the intro's frames are 14 ms
// apart).
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  int ev = 0, err = 0;
  if (!XDamageQueryExtension(d, &ev, &err)) return 1;
  const Window w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  const double seconds = std::atof(argv[2]);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start - std::chrono::seconds(1);
  long frames = 0;
  XSync(d, False);
  for (;;) {
    const double left = seconds - std::chrono::duration<double>(Clock::now() - start).count();
    if (left <= 0) break;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ev + XDamageNotify) {
        XDamageSubtract(d, damage, None, None);
        const auto now = Clock::now();
        if (now - last > std::chrono::milliseconds(7)) ++frames;
        last = now;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left * 1000) + 1);
  }
  std::printf("%.1f\n", static_cast<double>(frames) / seconds);
}
