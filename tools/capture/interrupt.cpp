#include "capture/interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t Interrupted = 0;
void OnInterrupt(int signal) { Interrupted = signal; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked open or write returns EINTR
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int InterruptSignal() { return Interrupted; }
