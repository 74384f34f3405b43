// brisken-intro in a web page: the intro on the page's backend. The page's
// script starts it once the page is laid out.
#include <emscripten.h>

#include "intro/animation.h"
#include "intro/driver.h"
#include "intro/motion_tables.h"
#include "platform/web/web_backend.h"

extern "C" {

// For the page's benchmark: n frame steps, and the milliseconds they took.
EMSCRIPTEN_KEEPALIVE double BriskenFrameSteps(int n) {
  BuildMotionTables();
  const double start = emscripten_get_now();
  for (int i = 0; i < n; ++i) AnimateFrame();
  return emscripten_get_now() - start;
}

}  // extern "C"

int main() {
  if (EM_ASM_INT({ return Brisken.benchmarkOnly ? 1 : 0; }) != 0) return 0;
  static WebBackend backend;
  InstallBackend(backend);
  RunIntro();
}
