#include "platform/host/host_exit.h"

#include <cstdlib>

#include "platform/host/signals.h"
#include "vga/adapter.h"

void EndHostRun(std::uint8_t code, TextTerminal& text) {
  if (const int signal = TerminationSignal()) code = static_cast<std::uint8_t>(128 + signal);
  if (VideoMode == Mode3) text.Sync();
  text.Close();
  UnhookInterrupt();
  ReleaseTermination();
  std::exit(code);
}
