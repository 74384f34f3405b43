// brisken-intro: the intro in a window where there is a display, in the
// terminal where there is none; the credits on the terminal either way.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "intro/driver.h"
#include "platform/host/host_exit.h"
#include "platform/host/standard_fds.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/window/window_backend.h"

int main() {  // takes no arguments and ignores any it is given
  FillStandardDescriptors();
  static WindowBackend window;
  static TerminalBackend terminal;
  std::string noDisplay, noTerminal;
  if (window.Open(noDisplay)) {
    InstallBackend(window);
  } else if (terminal.Open(noTerminal)) {
    // A display was named but could not be used: say why, once the
    // terminal is restored, or the user is left to guess.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0'))
      SetExitNote("no window (" + noDisplay + "), so the intro ran in the terminal");
    InstallBackend(terminal);
  } else {
    std::fprintf(stderr, "brisken-intro: %s, and %s\n", noDisplay.c_str(), noTerminal.c_str());
    return 1;
  }
  RunIntro();
}
