// How a cell picture becomes bytes: each cell the picture marked written
// with its glyph and colours, in as few bytes as the terminal allows:
// both colours in one SGR, moves as relative steps or blanks where
// shorter, a frame's cells in rounds by colour, and a cell of two colours
// the other way round where that saves a colour change. Where glyphs come
// from a font, the cells beside a glyph that went are written again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/cell_picture.h"

class CellWriter {
 public:
  // Called after the picture is configured: sized to its cells, nothing
  // known of what the terminal shows.
  void Configure(const CellPicture& picture);
  // Appends the bytes that write the cells the picture marked.
  void Write(const CellPicture& picture, std::string& out);

  enum : std::uint8_t { ReachedLeft = 1, ReachedRight = 2, ReachedTop = 4, ReachedBottom = 8 };

 private:
  // How a cell is written with the colours the terminal has now.
  struct Way {
    std::uint32_t Fg, Bg;
    char32_t Glyph;
    int Changes;         // how many of the two colours change
    std::uint8_t Edges;  // the sides of the cell the glyph reaches
  };
  Way WayOf(const CellPicture& picture, std::uint64_t cell) const;
  Way LitGlyph(const CellPicture& picture, std::uint64_t cell) const;
  bool BlankInBackground(const CellPicture& picture, std::size_t at) const;
  void MoveTo(const CellPicture& picture, int row, int column, std::string& out);
  void WriteCell(const CellPicture& picture, std::size_t at, std::string& out);
  void AppendColours(std::string& out, const std::uint32_t* foreground, const std::uint32_t* background) const;

  TerminalColours colour_ = TerminalColours::Palette256;
  bool swappable_ = false;   // a cell may be written the other way round
  bool neighbours_ = false;  // this write: the cells beside a glyph that went too
  // Per cell: the sides of the cell its glyph reaches, as last written (a
  // font's glyph may reach past them into the next cell).
  std::vector<std::uint8_t> edges_;
  // The cells to write this time: each changed cell and the neighbours it
  // reached, so up to five a cell.
  std::vector<std::uint32_t> order_;
  // What the terminal has now: its colours (unknown at first) and where
  // the cursor is (-1: not known).
  std::uint32_t fg_ = 0xFFFFFFFF, bg_ = 0xFFFFFFFF;
  int atRow_ = -1, atColumn_ = -1;
};
