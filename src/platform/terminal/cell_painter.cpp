/*
 * Turns frames into terminal text: the picture works out which cells changed, and the writer puts
 * them in the output string.
 */
#include "platform/terminal/cell_painter.h"

#include <memory>

#include "platform/terminal/painters.h"

bool CellPainter::Configure(const CellGeometry& geometry, const TerminalChoice& choice) {
  CellLayout layout;
  layout.Columns = geometry.Columns;
  layout.Rows = geometry.Rows;
  layout.Colour = choice.Colour;
  // Fixed at construction; the choice supplies only colour and the font flag.
  layout.Glyphs = glyphs_;
  layout.CellWidth = geometry.CellWidth;
  layout.CellHeight = geometry.CellHeight;
  layout.GlyphsFromFont = choice.GlyphsFromFont;
  Configure(layout);
  return true;
}

void CellPainter::Render(const Frame& frame, std::string& out) {
  if (!picture_.Update(frame)) return;  // nothing changed: nothing to write
  writer_.Write(picture_, out);
  // Must follow the write: it empties the changed-cell list, which the next Update would otherwise
  // append to.
  picture_.Written();
}

std::unique_ptr<Painter> MakeCellPainter(TerminalOutput glyphs) { return std::make_unique<CellPainter>(glyphs); }
