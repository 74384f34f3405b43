// Mode 13h drawn in a terminal: upper-half-block cells, two picture pixels
// a cell (a cell is twice as tall as wide, so the pixels come out square),
// the picture at the largest 4:3 that fits, centred on black. Where several
// source pixels fall on one output pixel the most prominent non-black one
// wins, so a one-pixel dot never vanishes and lettering outlives its fill.
// Each frame yields only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/picture_fit.h"

class TerminalPicture {
 public:
  enum class Colours { TrueColour, Palette256 };

  // Lays the picture out for a terminal of columns x rows; the next Render
  // draws every cell.
  void Configure(int columns, int rows, Colours colours);
  // Everything is drawn anew at the next Render (after a resize, a resume).
  void Invalidate() { valid_ = false; }

  // Appends to out the escape sequences that bring the terminal from the
  // last frame drawn to the current plane through the current DAC.
  void Render(std::string& out);

  // The xterm 256-colour entry nearest an RGB colour.
  static std::uint8_t Nearest256(std::uint32_t rgb);

 private:
  // The output pixel's colour as 0xRRGGBB for the current plane and DAC.
  std::uint32_t OutputPixel(int x, int y) const;
  struct Span {
    std::uint16_t First, Last;  // source range, inclusive
  };
  std::uint32_t CellColours(int column, int row, std::uint32_t& bottom) const;

  int columns_ = 0, rows_ = 0;
  Colours colours_ = Colours::TrueColour;
  ScaleRect picture_{};  // in output pixels: a cell is 1 x 2 of them
  std::vector<Span> xs_, ys_;           // per output column, per output row
  std::uint32_t rgb_[256] = {};         // the DAC this frame, 0xRRGGBB
  int prominence_[256] = {};            // 0 for black
  std::vector<std::uint64_t> shown_;    // per cell: top << 32 | bottom
  bool valid_ = false;
};
