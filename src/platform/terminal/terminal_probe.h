// What the terminal view learns of its terminal at start-up: what the
// environment and terminfo say, and the terminal's own answers to one round
// of queries, sent as the picture takes the terminal and ended by the
// primary device attributes, which every terminal answers. The decision is
// terminal_caps.h's.
#pragma once

#include <cstdint>

#include "platform/terminal/terminal_facts.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/tty_session.h"

// A keystroke read on the way, kept until the intro takes it.
struct TypedKey {
  bool Ready = false;
  std::uint16_t Key = 0;
};

// The environment's facts (TERM, COLORTERM, GNU screen, the locale's
// character set) and terminfo's for TERM. Called once the terminal is open.
TerminalFacts ReadEnvironment(const char* term, int fd);

// Takes the terminal for the picture (tty.Enter) and, where it is ours and
// can answer, asks it what it can do: the graphics query, its name and
// version (XTVERSION, and the secondary device attributes for those that
// have no XTVERSION), its sizes in pixels where the kernel does not know
// them, synchronized output, and whether it keeps a 24-bit colour (unless
// the facts say no colour is to be drawn); the
// primary device attributes last, as the sentinel. Waits for the sentinel
// 100 ms after the first reply or 250 ms in all. A key typed meanwhile is
// kept in typed as the key it is, and ends the wait, so nothing typed after
// it is read. What comes after the wait is taken and dropped as it comes,
// later in the run. True if the queries went out.
bool Probe(TtySession& tty, const TerminalFacts& facts, bool foreground, TerminalInput& input, TypedKey& typed);

// On the way out, replies still on their way are taken, so that none of
// them reaches the shell: for up to 100 ms, and only from a terminal that
// has answered something (one that answers nothing has nothing coming).
void DrainReplies(TtySession& tty, TerminalInput& input);
