// brisken-intro: the intro in a window, the credits on the terminal.
#include <cstdio>
#include <string>

#include "intro/driver.h"
#include "platform/window_backend.h"

int main() {  // takes no arguments and ignores any it is given
  static WindowBackend backend;
  std::string error;
  if (!backend.Open(error)) {
    std::fprintf(stderr, "brisken-intro: %s\n", error.c_str());
    return 1;
  }
  InstallBackend(backend);
  RunIntro();
}
