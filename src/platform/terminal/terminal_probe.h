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

// How long the answers to the start-up queries are waited for at most,
// from when they were asked, wherever the run ends: a slow link (SSH far
// away) may take seconds.
constexpr std::int64_t AnswerWaitNs = 3'000'000'000;

// What the terminal still owes on the way out: the answers to the start-up
// queries (up to their sentinel), and a number of status reports in all
// (TerminalInput::StatusReports), waited for until UntilNs.
struct OwedAnswers {
  bool Sentinel = false;
  unsigned Reports = 0;
  std::int64_t UntilNs = 0;
};

// Takes the terminal for the picture (tty.Enter) and, where it is ours and
// can answer, asks it what it can do: the graphics query, its name and
// version (XTVERSION, and the secondary device attributes for those that
// have no XTVERSION), its sizes in pixels where the kernel does not know
// them, synchronized output, and whether it keeps a 24-bit colour (unless
// the facts say no colour is to be drawn); the
// primary device attributes last, as the sentinel. Waits for the sentinel
// 100 ms after the first reply or 250 ms in all (through tmux's
// pass-through, up to a second). A key typed meanwhile is
// kept in typed as the key it is, and ends the wait, so nothing typed after
// it is read; an ESC, which may begin an answer, is left pending. What comes
// after the wait is taken and dropped as it comes, later in the run. True if
// the queries went out.
// Inside GNU screen, whether the pictures go through it (facts.PassingThrough)
// is decided here: where asked (--passthrough=screen), or, left to decide
// (auto), by a round before that asking the terminal outside, through
// screen, for its primary attributes alone: a VT220 or later.
bool Probe(TtySession& tty, TerminalFacts& facts, bool foreground, Passthrough asked, TerminalInput& input,
           TypedKey& typed);

// On the way out, the answers still owed are taken, so that none of them
// reaches the shell. Keys typed meanwhile are given back to the terminal's
// input, in the order they came, for the shell.
void DrainReplies(TtySession& tty, TerminalInput& input, const OwedAnswers& owed);
