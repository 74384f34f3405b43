// The break key (interrupt 1Bh): Ctrl-Break on the PC, a break request here.
#pragma once

using BreakHandler = void (*)();

// Takes the break key over: from now on a break request calls the handler,
// which may run asynchronously and must only set a flag. Called by
// InitConsole at start-up.
void HookBreakKey(BreakHandler handler);

// Gives the break key back as it was before HookBreakKey. Called by
// ExitProgram, just before the process ends.
void UnhookBreakKey();
