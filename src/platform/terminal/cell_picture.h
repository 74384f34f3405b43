// What each character cell shows of mode 13h: the picture at the largest
// 4:3 that fits, centred on black, for the cell shape the terminal has.
// With UTF-8, cells are quadrants (2 x 2 output pixels a cell), sextants
// (2 x 3), octants (2 x 4) or upper half blocks (1 x 2); elsewhere spaces
// on background colours, one a cell. How the cells become bytes is the
// cell writer's (cell_writer.h).
//
// Where several source pixels fall on one output pixel: if any is black,
// the most prominent non-black one wins, so a one-pixel dot never vanishes
// on a black ground; if none is, the most common one wins (the most
// prominent of those on a tie), so lettering keeps its shape on its fill.
// A quadrant, sextant or octant cell still has only two colours: with black among
// its pixels, black and the most prominent other colour (a lone dot keeps
// its colour); without, the two most common (the more prominent on a tie).
// Every other pixel takes the nearer of the two.
// Where the cells have fewer rows than the banners' letters have bands
// (120 x 40 quadrants), the columns over each banner read rows that
// follow its bands, so that each letter keeps its holes.
// Only the cells whose source pixels changed are worked out again.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/banner_guide.h"
#include "platform/picture/change_tracker.h"
#include "platform/picture/frame.h"
#include "platform/picture/picture_fit.h"
#include "platform/terminal/terminal_facts.h"

struct CellLayout {
  int Columns = 80, Rows = 24;
  TerminalColours Colour = TerminalColours::Palette256;  // never Auto
  // The cells' kind: Halves, Spaces, Quadrants, Sextants or Octants.
  TerminalOutput Glyphs = TerminalOutput::Halves;
  // The shape of a cell, where the terminal tells it (TIOCGWINSZ's pixel
  // size); 1 : 2 otherwise.
  int CellWidth = 1, CellHeight = 2;
  // The terminal draws the block characters from a font (xterm, mlterm
  // with a TrueType font), where a glyph's edge is antialiased and may
  // reach past the cell: the cell writer writes the cells beside a glyph
  // that went again, and no cell the other way round.
  bool GlyphsFromFont = false;
};

class CellPicture {
 public:
  // Lays the picture out; the next Update works out every cell.
  void Configure(const CellLayout& layout);
  void Invalidate() {
    valid_ = false;
    tracker_.Invalidate(ChangeTracker::Reason::Resumed);
  }
  // Works out again the cells whose source pixels changed since the last
  // Update, and marks those whose look changed. False if none did (nothing
  // is to be written).
  bool Update(const Frame& frame);
  // Called once the marked cells are written: the next Update marks only
  // what changes after this.
  void Written();

  const CellLayout& Layout() const { return layout_; }
  // Where the picture is, in output pixels (a cell is one or more of them).
  const ScaleRect& Picture() const { return picture_; }
  int PixelsAcross() const { return pixelsAcross_; }
  int PixelsDown() const { return pixelsDown_; }
  // The source rows and columns an output pixel of the picture reads,
  // inclusive (x and y from the picture's corner).
  struct Span {
    std::uint16_t First, Last;
  };
  Span RowsOf(int x, int y) const;
  Span ColumnsOf(int x) const { return xs_[static_cast<std::size_t>(x)]; }
  // Without colour, lit is white, the rest black.
  static constexpr std::uint32_t Lit = 0xFFFFFF;
  // Two colours and a mask of pixels a cell (quadrants, sextants, octants)
  // rather than a top and a bottom colour (halves, spaces).
  bool Blocks() const { return pixelsAcross_ == 2; }
  // Everything is to be written this time, not only what changed.
  bool Whole() const { return !valid_; }
  std::size_t CellCount() const { return shown_.size(); }
  // What a cell shows: for blocks, foreground << 32 | background << 8 |
  // mask, the mask's bit row * 2 + column set where the foreground is; for
  // halves and spaces, top << 32 | bottom; colours as 0xRRGGBB.
  std::uint64_t Shown(std::size_t at) const { return shown_[at]; }
  // Its look changed in the last Update.
  bool Changed(std::size_t at) const { return changed_[at] != 0; }
  // The cells whose look changed, in reading order.
  const std::uint32_t* ChangedCells() const { return changedCells_.data(); }
  std::size_t ChangedCount() const { return changedCount_; }

  // The character of a block cell of pixelsDown rows whose mask pixels are
  // the foreground (all of them: the full block).
  static char32_t BlockGlyph(int pixelsDown, int mask);
  // The xterm 256-colour entry nearest an RGB colour.
  static std::uint8_t Nearest256(std::uint32_t rgb);
  // The Linux console colour nearest an RGB colour, 0 to 15 (ANSI order,
  // 8 to 15 bright); with backgroundOnly, 0 to 7.
  static std::uint8_t Nearest16(std::uint32_t rgb, bool backgroundOnly);

 private:
  // The output pixel's colour as 0xRRGGBB for the frame.
  std::uint32_t OutputPixel(const Frame& frame, int x, int y) const;
  // Without colour, a pixel is lit (white) or not (black).
  std::uint32_t Shade(std::uint32_t rgb) const {
    return layout_.Colour != TerminalColours::None ? rgb : rgb != 0 ? 0xFFFFFFu : 0u;
  }
  // A quadrant, sextant or octant cell: its two colours and which pixels
  // take the foreground, as the cell's shown_ value.
  std::uint64_t BlockCell(const Frame& frame, int column, int row) const;
  std::uint64_t TwoPixelCell(const Frame& frame, int column, int row) const;
  // Output rows that follow a picture's bands, its runs of equal rows
  // (guide: ScreenHeight rows of width colours): each band the most of at
  // least one output row, spans at most a row longer than the even ones,
  // and among such, the edges nearest theirs (two output rows at most).
  // Empty where the output has too few rows to show every band of two
  // rows or more.
  static std::vector<Span> BandSpans(const std::uint8_t* guide, int width, int output);

  CellLayout layout_;
  int pixelsDown_ = 2;    // output pixels a cell, down
  int pixelsAcross_ = 1;  // and across
  ScaleRect picture_{};   // in output pixels
  std::vector<Span> xs_;  // per output column
  // Per output row, the rows read: rows_[0] the even spans; where a side
  // banner's letters have fewer output rows than their bands, rows_[1 + b]
  // those that follow banner b's (else empty). rowsOf_ says, per output
  // column, which of them it reads.
  std::vector<Span> rows_[1 + BannerGuides];
  std::vector<std::uint8_t> rowsOf_;
  int prominence_[256] = {};          // 0 for black
  std::vector<std::uint64_t> shown_;  // per cell
  bool valid_ = false;
  // The plane and DAC the cells were last worked out from, and the cells
  // each source column and row reaches.
  ChangeTracker tracker_;
  AxisReach columnReach_, rowReach_;
  std::vector<std::uint8_t> dirty_;    // per cell, this frame: its source pixels changed
  std::vector<std::uint8_t> changed_;  // per cell: its look changed
  std::vector<std::uint32_t> changedCells_;  // the same as a list, changedCount_ long
  std::size_t changedCount_ = 0;
};
