// What the terminal view draws with, decided once at start-up from what the
// environment says, what terminfo says and what the terminal answered
// (TerminalInput::Replies), unless the user chose. No system calls: the
// backend gathers the facts, this decides.
#pragma once

#include "platform/terminal/sixel_picture.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_picture.h"

enum class TerminalOutput { Auto, Kitty, Sixel, Octants, Sextants, Quadrants, Halves, Spaces };
enum class TerminalColours { Auto, Direct, Palette256, Console16 };

// Parses an option's value ("auto", "kitty", ...); false if it is none.
bool ParseTerminalOutput(const char* text, TerminalOutput& out);
bool ParseTerminalColours(const char* text, TerminalColours& out);

struct TerminalFacts {
  const char* Term = nullptr;       // TERM
  const char* ColorTerm = nullptr;  // COLORTERM
  bool InScreen = false;            // GNU screen: STY set, or TERM=screen* outside tmux
  bool Utf8 = false;                // the locale's character set
  bool TerminfoDirect = false;      // terminfo's RGB or Tc flag
  int TerminfoColours = -1;         // terminfo's colors, -1 unknown
  TerminalInput::Replies Replies;   // all false when nothing answered
};

struct TerminalChoice {
  TerminalOutput Output = TerminalOutput::Quadrants;
  TerminalPicture::Colours Colour = TerminalPicture::Colours::Palette256;
  bool SyncOutput = false;  // frames wrapped in synchronized output (mode 2026)
  // Block characters drawn from a font (TerminalPicture::Layout): all but
  // the terminals known to draw them themselves.
  bool GlyphsFromFont = true;
  SixelPercent SixelColours = SixelPercent::Unknown;  // how the terminal reads sixel's percent
  // Sixel images drawn over the last, only the pixels that changed: where
  // the terminal is known to keep what a transparent pixel covers (xterm,
  // foot; mlterm does not).
  bool SixelOverlay = false;
};

TerminalChoice ChooseTerminalOutput(const TerminalFacts& facts, TerminalOutput asked, TerminalColours colours);
