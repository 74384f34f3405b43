// Signals as the intro's outside events: SIGINT is the break request,
// SIGTERM and SIGHUP end the program. The handlers only set flags, but for
// a second termination signal, which ends the process from the handler.
#pragma once

#include "platform/pc/break_key.h"

// SIGINT calls the break handler and asks for one keystroke, as Ctrl-Break
// does on the PC. This is taken even where SIGINT starts ignored: a
// non-interactive shell ignores it in every job it starts with '&', whether
// or not that job later owns a terminal of its own (as under script or
// tmux), and the break is part of what this program offers its user, who
// can always send it on purpose. Called by the backend's HookBreak, from
// InitConsole at start-up.
void HookInterrupt(BreakHandler handler);
// Ignores SIGINT from here on. Called on the way out, once the exit code is
// decided: a break that comes then neither changes it nor kills the process.
void UnhookInterrupt();
// A break request from elsewhere (a key in the window), same effect as SIGINT.
void RequestBreak();
// Keystrokes asked for by break requests since the last call. Called by a
// backend's PresentAndPoll, which queues them.
int TakeBreakKeystrokes();
// Whether a break has been requested at any time in this run.
bool BreakRequested();

// Called by a backend's Open, before anything else: from then on SIGINT is
// caught, and SIGTERM and SIGHUP unless they were ignored when the program
// started (as under nohup), which they then stay. A break request that
// comes before the console hooks the break key is kept for it.
void CatchSignals();
// Puts SIGTERM and SIGHUP back as they were (SIGINT: UnhookInterrupt).
void ReleaseTermination();
// The termination signal received, or 0. The backend ends the run at its
// next keyboard test, or at once if it was waiting on the terminal.
int TerminationSignal();
// Called, from the handler, when a second termination signal arrives while
// the first is still being acted on (output stuck on a terminal that does
// not read): async-signal-safe, it puts back what it can; the handler then
// ends the process with 128 + n.
void SetEmergencyRestore(void (*restore)());
// Dies by the termination signal received, as its default action would,
// so the parent sees the signal; called by the way out once all is put back.
[[noreturn]] void DieByTermination();
