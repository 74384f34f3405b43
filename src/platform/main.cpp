// brisken-intro: the intro in a window where there is a display, in the
// terminal where there is none (or when asked); the credits on the terminal
// either way.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "intro/driver.h"
#include "platform/host/host_exit.h"
#include "platform/host/standard_fds.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/window/window_backend.h"

namespace {

constexpr const char* Help =
    "usage: brisken-intro [--terminal]\n"
    "       brisken-intro --help | --version\n"
    "The Brisken-Tarvon intro: in a window where there is a display, in the\n"
    "terminal where there is none (or with --terminal); then the credits on\n"
    "the terminal.\n"
    "\n"
    "Controls:\n"
    "  any key                  ends the animation (exit code 0)\n"
    "  closing the window       the same as a key\n"
    "  Alt+Enter                full screen on and off, in the window\n"
    "  Ctrl+Break (Ctrl+Pause)  the break: \"^C\" after the first credit line (255)\n"
    "  Ctrl+ScrollLock          the same break, in the window\n"
    "  Ctrl+C                   a key in the window; the break in the terminal\n"
    "  Ctrl+Z                   in the terminal: stops it; fg takes it up again\n"
    "  Shift, Ctrl, Alt, the logo and lock keys alone are not keys.\n"
    "\n"
    "Exit codes:\n"
    "  0  ended by a key              255  ended after a break\n"
    "  1  no display and no terminal  2    a bad option\n"
    "  3  the display went away       129  the terminal hung up\n"
    "  128 + n  ended by signal n, the terminal restored first\n";

// Writes text to standard output; a failed write (a full device) is an error.
int Print(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "brisken-intro: standard output: %s\n", std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  FillStandardDescriptors();
  bool terminalOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") return Print(Help);
    if (option == "--version") return Print("brisken-intro " BRISKEN_VERSION "\n");
    if (option == "--terminal") {
      terminalOnly = true;
      continue;
    }
    std::fprintf(stderr, "brisken-intro: unknown option '%s' (see --help)\n", argv[i]);
    return 2;
  }

  static WindowBackend window;
  static TerminalBackend terminal;
  std::string noDisplay = "the terminal view was asked for", noTerminal;
  if (!terminalOnly && window.Open(noDisplay)) {
    InstallBackend(window);
  } else if (terminal.Open(noTerminal)) {
    // A display was named but could not be used: say why, once the
    // terminal is restored, or the user is left to guess.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!terminalOnly &&
        ((x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0')))
      SetExitNote("no window (" + noDisplay + "), so the intro ran in the terminal");
    InstallBackend(terminal);
  } else {
    std::fprintf(stderr, "brisken-intro: %s, and %s\n", noDisplay.c_str(), noTerminal.c_str());
    return 1;
  }
  RunIntro();
}
