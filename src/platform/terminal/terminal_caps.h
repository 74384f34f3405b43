// What the terminal view draws with, decided once at start-up from what the
// environment says, what terminfo says and what the terminal answered,
// unless the user chose. No system calls and no drawing: the probe gathers
// the facts, this decides, the painters draw.
#pragma once

#include <string>

#include "platform/terminal/terminal_facts.h"

// Parses --colors' value ("auto", "24bit", ...); false if it is none.
bool ParseTerminalColours(const char* text, TerminalColours& out);
// --colors' values (not the other names they have), joined by separator.
std::string ColourNames(const char* separator);

// Parses --passthrough's value ("auto", "none", "tmux"); false if it is none.
bool ParsePassthrough(const char* text, Passthrough& out);
// --passthrough's values, joined by separator.
std::string PassthroughNames(const char* separator);

TerminalChoice ChooseTerminalOutput(const TerminalFacts& facts, TerminalOutput asked, TerminalColours colours);
