// What is known of the terminal the view draws in, as plain types: what the
// environment and terminfo say, what the terminal answered, and what the
// view draws with. Gathered by the probe (terminal_probe.h), decided from
// by terminal_caps.h, read by the painters.
#pragma once

#include <optional>

// How the view draws, one value per --format (painters.h has a row each).
enum class TerminalOutput { Auto, Kitty, Sixel, Octants, Sextants, Quadrants, Halves, Spaces };

// The colours the cells are written in; Auto only as asked, never chosen.
enum class TerminalColours {
  Auto,
  Direct,      // 24-bit SGR
  Palette256,  // the xterm 256-colour palette
  Console16,   // the Linux console: 16 foreground colours, 8 background
  None,        // no colour at all: a lit pixel as a glyph in the terminal's own colours
};

// How a terminal turns a sixel colour's percent back into 8 bits.
enum class SixelPercent {
  Unknown,    // either way: the percentage that does best for both
  Scaled16,   // xterm: to 16 bits, then the high byte ((p * 65535 / 100) >> 8)
  Truncated,  // mlterm, foot: p * 255 / 100
};

// What the terminal's replies to the start-up queries said, as they came.
struct TerminalReplies {
  bool Any = false;           // at least one reply came
  bool Sentinel = false;      // the primary device attributes came
  bool Sixel = false;         // ... and list attribute 4
  int Level = 0;              // ... and their first number: 62 and on, a VT220 or later
  bool Kitty = false;         // the graphics query was answered OK
  bool DirectColour = false;  // a 24-bit background read back as set
  int SyncOutput = 0;         // DECRPM for mode 2026: 1 or 2 known, 3 or 4 fixed, 0 unknown
  int TextWidth = 0, TextHeight = 0;  // the text area in pixels (CSI 4 t)
  int CellWidth = 0, CellHeight = 0;  // a cell in pixels (CSI 6 t)
  char Version[64] = {};      // XTVERSION's name and version
  int Kind = -1, KindVersion = -1;  // the secondary device attributes' first two numbers
  int SixelWidth = 0, SixelHeight = 0;  // the largest sixel image (XTSMGRAPHICS), 0 not said
};

// Whether the pictures go through a multiplexer to the terminal outside
// (--passthrough): where tmux allows it or GNU screen's terminal is one
// that may draw them, never, always inside tmux, or always inside screen.
enum class Passthrough { Auto, None, Tmux, Screen };

// The multiplexers whose pass-through the pictures can take.
enum class Multiplexer { Tmux, Screen };

// What tmux says of the pane the intro runs in (tmux_passthrough.h).
struct TmuxPane {
  bool Allowed = false;  // allow-passthrough is on for it
  // The pane's first cell in the terminal outside, from 0: below a status
  // line at the top.
  int Top = 0, Left = 0;
  char Outer[64] = {};  // the terminal outside, as tmux names it: "kitty(0.26.5)"
};

struct TerminalFacts {
  const char* Term = nullptr;       // TERM
  const char* ColorTerm = nullptr;  // COLORTERM
  bool InScreen = false;            // GNU screen: STY set, or TERM=screen* outside tmux
  bool InTmux = false;              // tmux: TMUX set
  bool Utf8 = false;                // the locale's character set
  bool TerminfoDirect = false;      // terminfo's RGB or Tc flag
  int TerminfoColours = -1;         // terminfo's colors, 0 none, -1 unknown (no entry)
  bool NoColour = false;            // NO_COLOR is set (and not empty)
  // The multiplexer through whose pass-through the pictures, and the
  // queries about them, go to the terminal outside: tmux's into Pane's
  // cells, GNU screen's (asked for) into its window's own. None: straight.
  std::optional<Multiplexer> PassingThrough;
  TmuxPane Pane;
  TerminalReplies Replies;          // all false when nothing answered
};

struct TerminalChoice {
  TerminalOutput Output = TerminalOutput::Quadrants;
  TerminalColours Colour = TerminalColours::Palette256;
  bool SyncOutput = false;  // frames wrapped in synchronized output (mode 2026)
  // Block characters drawn from a font (CellLayout): all but the terminals
  // known to draw them themselves.
  bool GlyphsFromFont = true;
  SixelPercent SixelColours = SixelPercent::Unknown;  // how the terminal reads sixel's percent
  // Sixel images drawn over the last, only the pixels that changed: where
  // the terminal is known to keep what a transparent pixel covers (xterm,
  // foot; mlterm does not).
  bool SixelOverlay = false;
  // Each frame's sixel picture drawn whole, where changed (mlterm).
  bool SixelWhole = false;
  // The largest sixel image the terminal draws: as it says, else xterm's
  // default, which refuses a larger one whole.
  int SixelWidth = 1000, SixelHeight = 1000;
};
