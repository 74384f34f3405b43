/*
 * A constant table answers each lookup here: by output value, by typed name or alias, and as a
 * joined list of names. It has static storage, so the span and references handed out stay valid
 * for the whole run.
 */
#include "platform/terminal/painters.h"

#include <cstring>

namespace {

// Auto must stay first: PainterFor falls back to Rows[0], and PainterNames lists the names in this
// order.
constexpr PainterRow Rows[] = {
    {TerminalOutput::Auto, "auto", nullptr, "what the terminal answers it can do", false, nullptr},
    {TerminalOutput::Kitty, "kitty", nullptr, "kitty graphics: the window's exact picture", true, MakeKittyPainter},
    {TerminalOutput::Sixel, "sixel", "sixels", "sixel images", true, MakeSixelPainter},
    {TerminalOutput::Octants, "octants", nullptr, "octant cells, 2 x 4 pixels a cell", false, MakeCellPainter},
    {TerminalOutput::Sextants, "sextants", nullptr, "sextant cells, 2 x 3 pixels a cell", false, MakeCellPainter},
    {TerminalOutput::Quadrants, "quadrants", nullptr, "quadrant cells, 2 x 2 pixels a cell", false, MakeCellPainter},
    {TerminalOutput::Halves, "halves", nullptr, "half blocks, 1 x 2 pixels a cell", false, MakeCellPainter},
    {TerminalOutput::Spaces, "spaces", nullptr, "spaces on background colours, one pixel a cell", false,
     MakeCellPainter},
};

}  // namespace

std::span<const PainterRow> PainterRows() { return Rows; }

const PainterRow& PainterFor(TerminalOutput output) {
  for (const PainterRow& row : Rows)
    if (row.Output == output) return row;
  // A value without a row gets auto's, whose Make is null, so check Make before calling it.
  return Rows[0];
}

// Matching is exact and case-sensitive; on failure out keeps the caller's value.
bool ParseTerminalOutput(const char* text, TerminalOutput& out) {
  if (text == nullptr) return false;
  for (const PainterRow& row : Rows)
    if (std::strcmp(text, row.Name) == 0 || (row.Alias != nullptr && std::strcmp(text, row.Alias) == 0)) {
      out = row.Output;
      return true;
    }
  return false;
}

std::string PainterNames(const char* separator) {
  std::string names;
  // Aliases are left out: "sixels" parses but is not listed.
  for (const PainterRow& row : Rows) names += (names.empty() ? "" : separator) + std::string(row.Name);
  return names;
}
