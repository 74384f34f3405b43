// brisken-intro: the intro in a window where there is a display, in the
// terminal where there is none; the credits on the terminal either way.
#include <cstdio>
#include <string>

#include "intro/driver.h"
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
    InstallBackend(terminal);
  } else {
    std::fprintf(stderr, "brisken-intro: %s, and %s\n", noDisplay.c_str(), noTerminal.c_str());
    return 1;
  }
  RunIntro();
}
