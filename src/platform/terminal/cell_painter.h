// The cell painter: the picture in the terminal's character cells, worked
// out by the cell picture and written by the cell writer.
#pragma once

#include <string>

#include "platform/terminal/cell_picture.h"
#include "platform/terminal/cell_writer.h"
#include "platform/terminal/painter.h"

class CellPainter final : public Painter {
 public:
  explicit CellPainter(TerminalOutput glyphs = TerminalOutput::Quadrants) : glyphs_(glyphs) {}

  // Lays the cells out as given; the next Render draws every cell.
  void Configure(const CellLayout& layout) {
    picture_.Configure(layout);
    writer_.Configure(picture_);
  }
  bool Configure(const CellGeometry& geometry, const TerminalChoice& choice) override;
  void Invalidate() override { picture_.Invalidate(); }
  void Render(const Frame& frame, std::string& out) override;

  const CellLayout& Layout() const { return picture_.Layout(); }
  // Where the picture is, in output pixels.
  const ScaleRect& Picture() const { return picture_.Picture(); }
  // The source pixels an output pixel of the picture reads.
  CellPicture::Span RowsOf(int x, int y) const { return picture_.RowsOf(x, y); }
  CellPicture::Span ColumnsOf(int x) const { return picture_.ColumnsOf(x); }

 private:
  TerminalOutput glyphs_;
  CellPicture picture_;
  CellWriter writer_;
};
