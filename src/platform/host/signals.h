// Signals as the intro's outside events: SIGINT is the break request,
// SIGTERM and SIGHUP end the program. The handlers only set flags.
#pragma once

#include "platform/pc/break_key.h"

// SIGINT calls the break handler and asks for one keystroke, as Ctrl-Break
// does on the PC. This is taken even where SIGINT starts ignored: a
// non-interactive shell ignores it in every job it starts with '&', whether
// or not that job later owns a terminal of its own (as under script or
// tmux), and the break is part of what this program offers its user, who
// can always send it on purpose. The disposition found is put back at exit.
void HookInterrupt(BreakHandler handler);
// Puts SIGINT back as it was before CatchSignals.
void UnhookInterrupt();
// A break request from elsewhere (a key in the window), same effect as SIGINT.
void RequestBreak();
// Keystrokes asked for by break requests since the last call.
int TakeBreakKeystrokes();

// From start-up on: SIGINT, SIGTERM and SIGHUP are caught. A break request
// that comes before the console hooks the break key is kept for it.
void CatchSignals();
// Puts SIGTERM and SIGHUP back as they were (SIGINT: UnhookInterrupt).
void ReleaseTermination();
// The termination signal received, or 0.
int TerminationSignal();
