// Mode 13h drawn in a terminal's character cells, the picture at the
// largest 4:3 that fits, centred on black, for the cell shape the terminal
// has. With UTF-8, cells are quadrants (2 x 2 output pixels a cell),
// sextants (2 x 3), octants (2 x 4) or upper half blocks (1 x 2); elsewhere spaces on
// background colours, one a cell.
//
// Where several source pixels fall on one output pixel: if any is black,
// the most prominent non-black one wins, so a one-pixel dot never vanishes
// on a black ground; if none is, the most common one wins (the most
// prominent of those on a tie), so lettering keeps its shape on its fill.
// A quadrant, sextant or octant cell still has only two colours: with black among
// its pixels, black and the most prominent other colour (a lone dot keeps
// its colour); without, the two most common (the more prominent on a tie).
// Every other pixel takes the nearer of the two.
// Each frame yields only the cells that changed, and only the cells whose
// source pixels changed are worked out again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/change_tracker.h"
#include "platform/picture/picture_fit.h"
#include "vga/adapter.h"

class TerminalPicture {
 public:
  enum class Colours {
    TrueColour,  // 24-bit SGR
    Palette256,  // the xterm 256-colour palette
    Console16,   // the Linux console: 16 foreground colours, 8 background
  };
  enum class Cells {
    HalfBlocks,  // U+2580, foreground above background: two pixels a cell
    Spaces,      // a space in the background colour: one pixel a cell
    Quadrants,   // U+2596 to U+259F and the halves: 2 x 2 pixels a cell
    Sextants,    // U+1FB00 to U+1FB3B and the halves: 2 x 3 pixels a cell
    Octants,     // U+1CD00 to U+1CDE5 and the blocks of other shapes: 2 x 4
  };
  struct Layout {
    int Columns = 80, Rows = 24;
    Colours Colour = Colours::Palette256;
    Cells Glyphs = Cells::HalfBlocks;
    // The shape of a cell, where the terminal tells it (TIOCGWINSZ's pixel
    // size); 1 : 2 otherwise.
    int CellWidth = 1, CellHeight = 2;
    // The terminal draws the block characters from a font (xterm, mlterm
    // with a TrueType font), where a glyph's edge is antialiased and may
    // reach past the cell. So the cell beside a changed cell is written
    // again too, where the glyph it held reached that side of it (only a
    // write there clears the edge), and no cell is written the other way
    // round (a black glyph on a colour, a full block for a blank), whose
    // edge along the cell's border would mix in the background.
    bool GlyphsFromFont = false;
  };

  // Lays the picture out; the next Render draws every cell.
  void Configure(const Layout& layout);
  // Everything is drawn anew at the next Render (after a resize, a resume,
  // a frame given up half written).
  void Invalidate() {
    valid_ = false;
    tracker_.Invalidate(ChangeTracker::Reason::Resumed);
  }
  // Where the picture is, in output pixels (a cell is one or two of them).
  const ScaleRect& Picture() const { return picture_; }

  // Appends to out the escape sequences that bring the terminal from the
  // last frame drawn to the current plane through the current DAC.
  void Render(std::string& out);

  // The xterm 256-colour entry nearest an RGB colour.
  static std::uint8_t Nearest256(std::uint32_t rgb);
  // The Linux console colour nearest an RGB colour, 0 to 15 (ANSI order,
  // 8 to 15 bright); with backgroundOnly, 0 to 7.
  static std::uint8_t Nearest16(std::uint32_t rgb, bool backgroundOnly);

 private:
  // The output pixel's colour as 0xRRGGBB for the current plane and DAC.
  std::uint32_t OutputPixel(int x, int y) const;
  struct Span {
    std::uint16_t First, Last;  // source range, inclusive
  };
  // One SGR for the colours given (either may be null).
  void AppendColours(std::string& out, const std::uint32_t* foreground, const std::uint32_t* background) const;
  // A quadrant, sextant or octant cell: its two colours and which pixels take the
  // foreground, as the cell's shown_ value.
  std::uint64_t BlockCell(int column, int row) const;

  Layout layout_;
  int pixelsPerCell_ = 2;  // output pixels a cell, down
  int pixelsAcross_ = 1;   // and across
  ScaleRect picture_{};  // in output pixels
  std::vector<Span> xs_, ys_;           // per output column, per output row
  std::uint32_t rgb_[256] = {};         // the DAC this frame, 0xRRGGBB
  int prominence_[256] = {};            // 0 for black
  std::vector<std::uint64_t> shown_;    // per cell: top << 32 | bottom, or BlockCell's value
  bool valid_ = false;
  // The plane and DAC the cells were last worked out from, and the cells
  // each source column and row reaches.
  ChangeTracker tracker_;
  AxisReach columnReach_, rowReach_;
  std::vector<std::uint8_t> dirty_;    // per cell, this frame: its source pixels changed
  // Per cell: the sides of the cell its glyph reaches, as last written (a
  // font's glyph may reach past them into the next cell).
  enum : std::uint8_t { ReachedLeft = 1, ReachedRight = 2, ReachedTop = 4, ReachedBottom = 8, Changed = 16 };
  std::vector<std::uint8_t> edges_;
  // Per cell, this frame: Changed, with the sides the glyph it replaces
  // reached.
  std::vector<std::uint8_t> changed_;
  std::vector<std::uint32_t> order_;  // the cells to write this frame
};
