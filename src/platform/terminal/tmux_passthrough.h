// Inside tmux, pictures reach the terminal outside only through tmux's
// pass-through: ESC P tmux ; ... ESC \, each ESC inside doubled, which tmux
// writes to the terminal outside as it stands, where the pane allows it
// (allow-passthrough). tmux itself is asked whether it does, where the pane
// is in the terminal outside, and what that terminal is. GNU screen writes
// out the contents of any ESC P ... ESC \ string (of up to 768 bytes), and
// says nothing of the terminal outside: its pass-through is used where the
// terminal outside, asked through it, says it may draw pictures (Probe), or
// where asked for.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/terminal_facts.h"

// The answer of tmux's display-message, one line: allow-passthrough,
// pane_top, pane_left, status, status-position, client_termtype.
inline constexpr char TmuxPaneFormat[] =
    "#{allow-passthrough} #{pane_top} #{pane_left} #{status} #{status-position} #{client_termtype}";

// Reads that line; false where it is not one (a tmux too old to know the
// names, or something else answering).
bool ParseTmuxPane(std::string_view line, TmuxPane& pane);

// Asks the tmux that TMUX names about the pane TMUX_PANE names (a program
// run for it, given a second); false where it did not answer.
bool AskTmux(TmuxPane& pane);

// Appends bytes to out, all of them for the terminal outside.
void PassThrough(Multiplexer through, std::string_view bytes, std::string& out);

// Appends bytes to out for the multiplexer: the pictures (DCS and APC
// strings), the cursor moves before them, moved by the pane's place (none
// in GNU screen), and synchronized output's marks, in pass-through; the
// rest (clearing, colours, status queries) as it stands, for its own
// screen.
void WrapFor(Multiplexer through, std::string_view bytes, const TmuxPane& pane, std::string& out);
