// The table of the terminal view's painters, one row per --format value.
// Parsing the option, --help, its error text and the fallback for a
// terminal without a pixel size read these rows; a new way of drawing is a
// row here and a painter of its own (painter.h).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/terminal/painter.h"
#include "platform/terminal/terminal_facts.h"

struct PainterRow {
  TerminalOutput Output;
  const char* Name;   // --format's value
  const char* Alias;  // a second name it takes, or null
  const char* What;   // for the manual and the README: what it draws with
  // Draws in pixels: without the text area's size in pixels it cannot, and
  // the cells of PixelFallback draw instead.
  bool NeedsPixels;
  std::unique_ptr<Painter> (*Make)(TerminalOutput output);  // null for auto: the terminal decides
};

std::span<const PainterRow> PainterRows();
const PainterRow& PainterFor(TerminalOutput output);

// What draws where graphics were chosen but cannot be drawn.
inline constexpr TerminalOutput PixelFallback = TerminalOutput::Quadrants;

// Parses --format's value; false if it names no row.
bool ParseTerminalOutput(const char* text, TerminalOutput& out);
// The rows' names, in order, joined by separator ("auto, kitty, ...").
std::string PainterNames(const char* separator);

// The makers, each beside its painter.
std::unique_ptr<Painter> MakeKittyPainter(TerminalOutput);
std::unique_ptr<Painter> MakeSixelPainter(TerminalOutput);
std::unique_ptr<Painter> MakeCellPainter(TerminalOutput glyphs);
