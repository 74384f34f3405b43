// Signals as the intro's outside events: SIGINT is the break request,
// SIGTERM and SIGHUP end the program. The handlers only set flags.
#pragma once

#include "platform/break_key.h"

// SIGINT calls the break handler and asks for one keystroke, as Ctrl-Break
// does on the PC. A program started with SIGINT ignored (a background job of
// a non-interactive shell) keeps it ignored: its caller asked for that.
void HookInterrupt(BreakHandler handler);
// Puts SIGINT back as it was.
void UnhookInterrupt();
// A break request from elsewhere (a key in the window), same effect as SIGINT.
void RequestBreak();
// Keystrokes asked for by break requests since the last call.
int TakeBreakKeystrokes();

// SIGTERM and SIGHUP set a flag that the backend acts on promptly.
void CatchTermination();
void ReleaseTermination();
// The termination signal received, or 0.
int TerminationSignal();
