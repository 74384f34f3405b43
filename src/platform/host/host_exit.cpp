#include "platform/host/host_exit.h"

#include <cstdlib>

#include "platform/host/signals.h"
#include "vga/adapter.h"

void EndHostRun(std::uint8_t code, TextTerminal& text) {
  if (VideoMode == Mode3) text.Sync();
  text.Close();
  UnhookInterrupt();
  ReleaseTermination();
  if (TerminationSignal() != 0) DieByTermination();
  std::exit(code);
}
