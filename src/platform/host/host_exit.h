// The way out of a run on a Linux host, the same for every real backend.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/text_terminal.h"

// Called by a real backend's Terminate once it has given up its own display
// (closed the window, restored the terminal): shows the text screen as it
// stands if the run ended in mode 3, closes it, puts SIGINT, SIGTERM and
// SIGHUP back as they were found and ends the process with the code. A
// termination signal received during the run wins over the code: the
// process then dies by that signal, so its parent sees it (status 128 + n).
[[noreturn]] void EndHostRun(std::uint8_t code, TextTerminal& text);

// Called by main before the run: a line for standard error, shown on the
// way out once the terminal is the user's again (why the picture was not
// where it was expected, say).
void SetExitNote(std::string note);
