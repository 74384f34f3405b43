/*
 * Writes out and closes the text screen, then prints the stored note, then settles how the process
 * ends.
 */
#include "platform/host/host_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/host/signals.h"
#include "vga/adapter.h"

namespace {
std::string ExitNote;
}  // namespace

void SetExitNote(std::string note) { ExitNote = std::move(note); }

void EndHostRun(std::uint8_t code, TextTerminal& text) {
  if (VideoMode == Mode3) text.Sync();
  text.Close();
  if (!ExitNote.empty()) std::fprintf(stderr, "brisken-intro: %s\n", ExitNote.c_str());
  UnhookInterrupt();
  ReleaseTermination();
  // DieByTermination does not return, so code is used only when no termination signal was
  // recorded.
  if (TerminationSignal() != 0) DieByTermination();
  std::exit(code);
}
