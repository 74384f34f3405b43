// The one terminal of the in-process and pseudo-terminal tests: it reads the
// terminal view's bytes as a terminal would (cursor moves, erasing, SGR
// colours in 24 bits, 256-colour indices and the console's 16, UTF-8
// characters into cells, sixel images onto a surface of pixels) and keeps
// what each cell and pixel shows. Strict, it fails the test on anything
// else; lenient, it skips modes, resets and bytes it does not draw.
//
// Every cell it reads is held to what libvterm, a terminal emulator library
// fed the same bytes, shows there: its character and its colours.
//
// The views below read it the way each test looks: half cells (Screen),
// block cells cut into their pixels (BlockScreen), the pixels sixel
// images painted (SixelScreen).
#pragma once

#include <gtest/gtest.h>

#include "vterm_reference.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Colours that are not RGB: palette indices and console colours.
inline constexpr long PaletteColour = 0x1000000, ConsoleColour = 0x2000000;

class FakeTerminal {
 public:
  struct Cell {
    char32_t Glyph = 0;  // 0: never written
    long Fg = -1, Bg = -1;
  };

  // columns x rows cells, each cellWidth x cellHeight pixels for sixel
  // images.
  FakeTerminal(int columns, int rows, bool lenient = false, int cellWidth = 1, int cellHeight = 1)
      : Columns(columns), Rows(rows), CellWidth(cellWidth), CellHeight(cellHeight), Width(columns * cellWidth),
        Height(rows * cellHeight), Lenient(lenient), Cells(static_cast<std::size_t>(columns * rows)),
        Image(static_cast<std::size_t>(Width * Height), -1),
        reference_(std::make_unique<VtermReference>(columns, rows)) {}

  const int Columns, Rows, CellWidth, CellHeight, Width, Height;
  bool Lenient;
  // Pictures only (sixel): any SGR, no characters.
  bool PicturesOnly = false;
  std::vector<Cell> Cells;
  // Sixel's pixels: r << 16 | g << 8 | b, in percent as the registers give
  // them; black (0) where erased, -1 never painted.
  std::vector<long> Image;
  int Moves = 0;  // cursor moves, absolute or relative

  const Cell& At(int column, int row) const { return Cells[static_cast<std::size_t>(row * Columns + column)]; }

  void Feed(const std::string& s) {
    Read(s);
    if (PicturesOnly) return;
    reference_->Feed(s);
    HeldToTheReference();
  }

 private:
  void Read(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] == '\033') {
        ASSERT_LT(i + 1, s.size());
        if (s[i + 1] == 'P') {
          const std::size_t q = s.find('q', i);
          const std::size_t st = s.find("\033\\", i);
          ASSERT_TRUE(q != std::string::npos && st != std::string::npos && q < st);
          PaintSixel(s.substr(q + 1, st - q - 1), column_ * CellWidth, row_ * CellHeight);
          i = st + 2;
          continue;
        }
        ASSERT_EQ(s[i + 1], '[');
        std::size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        ASSERT_LT(end, s.size());
        if (s[i + 2] == '?') {  // modes: the alternate screen, the cursor, wrapping
          ASSERT_TRUE(Lenient);
          i = end + 1;
          continue;
        }
        Control(s[end], Parameters(s, i + 2, end));
        i = end + 1;
        continue;
      }
      // One UTF-8 character.
      const unsigned char b = static_cast<unsigned char>(s[i]);
      char32_t c = b;
      const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
      if (more > 0) c = b & (0x3F >> more);
      ASSERT_LE(i + static_cast<std::size_t>(more), s.size() - 1 + (more == 0));
      for (int k = 1; k <= more; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += static_cast<std::size_t>(more) + 1;
      ASSERT_FALSE(PicturesOnly) << "character " << std::hex << static_cast<long>(c) << " among pictures";
      if (c < 0x20) {
        ASSERT_TRUE(Lenient) << "control byte " << static_cast<int>(c);
        continue;
      }
      ASSERT_TRUE(row_ >= 0 && row_ < Rows && column_ >= 0 && column_ < Columns) << row_ << "," << column_;
      Cells[static_cast<std::size_t>(row_ * Columns + column_)] = {c, fg_, bg_};
      if (column_ < Columns - 1) ++column_;  // wrap off: the last column keeps the cursor
    }
  }

  // Each cell as libvterm shows it: the same character, and where one was
  // written, the same colours.
  void HeldToTheReference() {
    for (int row = 0; row < Rows; ++row)
      for (int column = 0; column < Columns; ++column) {
        const Cell& mine = At(column, row);
        const VtermReference::Cell real = reference_->At(column, row);
        ASSERT_EQ(static_cast<long>(real.Glyph), static_cast<long>(mine.Glyph))
            << "libvterm shows another character at column " << column << ", row " << row;
        if (mine.Glyph == 0) continue;
        ASSERT_TRUE(VtermReference::Same(mine.Fg, real.Fg, PaletteColour | ConsoleColour))
            << "libvterm shows another foreground at column " << column << ", row " << row;
        ASSERT_TRUE(VtermReference::Same(mine.Bg, real.Bg, PaletteColour | ConsoleColour))
            << "libvterm shows another background at column " << column << ", row " << row;
      }
  }

 public:

  // Which of the pixels of a cell Across x Down a character fills, bit i
  // for pixel i in reading order; -1 if it is none of these. The glyphs'
  // shapes come from their Unicode names.
  static int Mask(int Across, int Down, char32_t c) {
    const int all = (1 << (Across * Down)) - 1;
    if (c == U' ') return 0;
    if (c == U'\u2588') return all;  // FULL BLOCK
    if (Across == 1) return c == U'\u2580' ? 1 : -1;  // UPPER HALF BLOCK
    // QUADRANT UPPER LEFT (1), UPPER RIGHT (2), LOWER LEFT (4), LOWER RIGHT (8)
    if (Down == 2) {
      switch (c) {
        case U'\u2598': return 1;
        case U'\u259D': return 2;
        case U'\u2596': return 4;
        case U'\u2597': return 8;
        case U'\u2580': return 1 | 2;      // UPPER HALF BLOCK
        case U'\u2584': return 4 | 8;      // LOWER HALF BLOCK
        case U'\u258C': return 1 | 4;      // LEFT HALF BLOCK
        case U'\u2590': return 2 | 8;      // RIGHT HALF BLOCK
        case U'\u259A': return 1 | 8;      // UPPER LEFT AND LOWER RIGHT
        case U'\u259E': return 2 | 4;      // UPPER RIGHT AND LOWER LEFT
        case U'\u2599': return 1 | 4 | 8;  // UPPER LEFT AND LOWER LEFT AND LOWER RIGHT
        case U'\u259B': return 1 | 2 | 4;  // UPPER LEFT AND UPPER RIGHT AND LOWER LEFT
        case U'\u259C': return 1 | 2 | 8;  // UPPER LEFT AND UPPER RIGHT AND LOWER RIGHT
        case U'\u259F': return 2 | 4 | 8;  // UPPER RIGHT AND LOWER LEFT AND LOWER RIGHT
        default: return -1;
      }
    }
    if (Down == 4) return OctantMask(c);
    // BLOCK SEXTANT-n...: the 64 combinations of its six cells (1 2 / 3 4 /
    // 5 6) in binary order, without those that are other characters: none,
    // all, 135 (the left half) and 246 (the right half).
    if (c == U'\u258C') return 1 | 4 | 16;
    if (c == U'\u2590') return 2 | 8 | 32;
    if (c < 0x1FB00 || c > 0x1FB3B) return -1;
    int mask = static_cast<int>(c - 0x1FB00) + 1;
    if (mask >= 21) ++mask;
    if (mask >= 42) ++mask;
    return mask;
  }

  // Octant cells, 1 2 / 3 4 / 5 6 / 7 8, bit n - 1 for octant n.
  static int OctantMask(char32_t c) {
    // Blocks of the same shapes elsewhere, by their names.
    static const std::pair<char32_t, int> Named[] = {
        {U'\u2580', 0x0F},      // UPPER HALF BLOCK
        {U'\u2584', 0xF0},      // LOWER HALF BLOCK
        {U'\u258C', 0x55},      // LEFT HALF BLOCK
        {U'\u2590', 0xAA},      // RIGHT HALF BLOCK
        {U'\u2582', 0xC0},      // LOWER ONE QUARTER BLOCK
        {U'\u2586', 0xFC},      // LOWER THREE QUARTERS BLOCK
        {U'\U0001FB82', 0x03},  // UPPER ONE QUARTER BLOCK
        {U'\U0001FB85', 0x3F},  // UPPER THREE QUARTERS BLOCK
        {U'\U0001FBE6', 0x14},  // MIDDLE LEFT ONE QUARTER BLOCK
        {U'\U0001FBE7', 0x28},  // MIDDLE RIGHT ONE QUARTER BLOCK
        {U'\U0001CEA8', 0x01},  // LEFT HALF UPPER ONE QUARTER BLOCK
        {U'\U0001CEAB', 0x02},  // RIGHT HALF UPPER ONE QUARTER BLOCK
        {U'\U0001CEA3', 0x40},  // LEFT HALF LOWER ONE QUARTER BLOCK
        {U'\U0001CEA0', 0x80},  // RIGHT HALF LOWER ONE QUARTER BLOCK
        {U'\u2598', 0x05},      // QUADRANT UPPER LEFT
        {U'\u259D', 0x0A},      // QUADRANT UPPER RIGHT
        {U'\u2596', 0x50},      // QUADRANT LOWER LEFT
        {U'\u2597', 0xA0},      // QUADRANT LOWER RIGHT
        {U'\u259A', 0xA5},      // QUADRANT UPPER LEFT AND LOWER RIGHT
        {U'\u259E', 0x5A},      // QUADRANT UPPER RIGHT AND LOWER LEFT
        {U'\u2599', 0xF5},      // QUADRANT UPPER LEFT AND LOWER LEFT AND LOWER RIGHT
        {U'\u259B', 0x5F},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER LEFT
        {U'\u259C', 0xAF},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER RIGHT
        {U'\u259F', 0xFA},      // QUADRANT UPPER RIGHT AND LOWER LEFT AND LOWER RIGHT
    };
    for (const auto& [character, mask] : Named)
      if (c == character) return mask;
    // BLOCK OCTANT-n...: the other 230 combinations in binary order.
    if (c < 0x1CD00 || c > 0x1CDE5) return -1;
    int left = static_cast<int>(c - 0x1CD00);
    for (int mask = 1; mask < 255; ++mask) {
      bool named = false;
      for (const auto& n : Named) named = named || n.second == mask;
      if (!named && left-- == 0) return mask;
    }
    return -1;
  }

 private:
  static std::vector<long> Parameters(const std::string& s, std::size_t from, std::size_t end) {
    std::vector<long> p;
    std::string param;
    for (std::size_t k = from; k <= end; ++k) {
      if (k == end || s[k] == ';') {
        p.push_back(param.empty() ? 0 : std::stol(param));
        param.clear();
      } else {
        param += s[k];
      }
    }
    return p;
  }

  void Control(char command, const std::vector<long>& p) {
    if (command == 'H') {
      row_ = static_cast<int>(p[0]) - 1;
      column_ = static_cast<int>(p.size() > 1 ? p[1] : 1) - 1;
      ++Moves;
    } else if (command >= 'A' && command <= 'D') {  // up, down, forward, back
      const int n = static_cast<int>(p[0] == 0 ? 1 : p[0]);
      if (command == 'A') row_ -= n;
      if (command == 'B') row_ += n;
      if (command == 'C') column_ += n;
      if (command == 'D') column_ -= n;
      ++Moves;
    } else if (command == 'J') {
      ASSERT_TRUE(Lenient || PicturesOnly) << "an erase among cells";
      std::fill(Cells.begin(), Cells.end(), Cell{});
      std::fill(Image.begin(), Image.end(), 0);
    } else if (command == 'n') {  // a status query: answered by the terminal, draws nothing
    } else {
      ASSERT_EQ(command, 'm');
      if (!PicturesOnly) Sgr(p);
    }
  }

  void Sgr(const std::vector<long>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const long v = p[k];
      if (v == 38 || v == 48) {
        long& target = v == 38 ? fg_ : bg_;
        if (p[k + 1] == 2) {
          target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
          k += 4;
        } else {
          ASSERT_EQ(p[k + 1], 5);
          target = PaletteColour + p[k + 2];
          k += 2;
        }
      } else if (v >= 30 && v <= 37) {
        fg_ = ConsoleColour + v - 30;
      } else if (v >= 90 && v <= 97) {
        fg_ = ConsoleColour + 8 + v - 90;
      } else if (v >= 40 && v <= 47) {
        bg_ = ConsoleColour + v - 40;
      } else {
        ASSERT_TRUE(Lenient && v == 0) << "SGR " << v;
        fg_ = bg_ = -1;
      }
    }
  }

  void PaintSixel(const std::string& d, int x0, int y0) {
    std::array<long, 256> registers{};
    registers.fill(-1);
    int colour = 0, x = 0, band = 0;
    auto number = [&](std::size_t& at) {
      int n = 0;
      while (at < d.size() && d[at] >= '0' && d[at] <= '9') n = n * 10 + (d[at++] - '0');
      return n;
    };
    auto paint = [&](char c, int count) {
      const int bits = c - '?';
      for (int k = 0; k < count; ++k, ++x)
        for (int r = 0; r < 6; ++r) {
          if ((bits >> r & 1) == 0) continue;
          const int px = x0 + x, py = y0 + band * 6 + r;
          ASSERT_TRUE(px >= 0 && py >= 0 && px < Width && py < Height) << px << "," << py;
          ASSERT_GE(registers[static_cast<std::size_t>(colour)], 0) << "register " << colour << " undefined";
          Image[static_cast<std::size_t>(py * Width + px)] = registers[static_cast<std::size_t>(colour)];
        }
    };
    for (std::size_t at = 0; at < d.size();) {
      const char c = d[at];
      if (c == '"') {  // raster attributes
        ++at;
        while (at < d.size() && ((d[at] >= '0' && d[at] <= '9') || d[at] == ';')) ++at;
      } else if (c == '#') {
        ++at;
        colour = number(at);
        ASSERT_LT(colour, 256);
        if (at < d.size() && d[at] == ';') {
          std::array<int, 4> p{};
          for (int& v : p) {
            ASSERT_EQ(d[at], ';');
            ++at;
            v = number(at);
          }
          ASSERT_EQ(p[0], 2);  // RGB
          registers[static_cast<std::size_t>(colour)] = static_cast<long>(p[1]) << 16 | p[2] << 8 | p[3];
        }
      } else if (c == '!') {
        ++at;
        const int count = number(at);
        ASSERT_LT(at, d.size());
        paint(d[at++], count);
      } else if (c == '$') {
        x = 0, ++at;
      } else if (c == '-') {
        x = 0, ++band, ++at;
      } else {
        ASSERT_TRUE(c >= '?' && c <= '~') << "byte " << static_cast<int>(c);
        paint(c, 1);
        ++at;
      }
    }
  }

  int row_ = 0, column_ = 0;
  long fg_ = -1, bg_ = -1;
  std::unique_ptr<VtermReference> reference_;
};

// Half cells: each cell's top and bottom colour, as a space or an upper
// half block shows them; -1 unset. A cell is one output pixel wide, two
// tall.
struct Screen : FakeTerminal {
  Screen(int columns, int rows, bool lenient = false) : FakeTerminal(columns, rows, lenient) {
    Top.assign(Cells.size(), -1);
    Bottom.assign(Cells.size(), -1);
  }
  std::vector<long> Top, Bottom;

  void Feed(const std::string& s) {
    FakeTerminal::Feed(s);
    for (std::size_t at = 0; at < Cells.size(); ++at) {
      const Cell& c = Cells[at];
      const bool half = c.Glyph == U'\u2580';
      if (c.Glyph != U' ' && !half) {
        ASSERT_TRUE(Lenient || c.Glyph == 0) << "character " << std::hex << static_cast<long>(c.Glyph);
        Top[at] = Bottom[at] = -1;
        continue;
      }
      Top[at] = half ? c.Fg : c.Bg;
      Bottom[at] = c.Bg;
    }
  }
  long Pixel(int x, int y) const {
    const std::size_t at = static_cast<std::size_t>((y / 2) * Columns + x);
    return y % 2 == 0 ? Top[at] : Bottom[at];
  }
};

// Block cells of Across x Down pixels (1 x 2, 2 x 2, 2 x 3 or 2 x 4), each
// cut into the pixels its character is made of.
struct BlockScreen : FakeTerminal {
  BlockScreen(int columns, int rows, int across, int down)
      : FakeTerminal(columns, rows), Across(across), Down(down),
        Pixels(static_cast<std::size_t>(columns * across * rows * down), -1) {}
  int Across, Down;
  std::vector<long> Pixels;  // (Columns * Across) x (Rows * Down), -1 unset

  long Pixel(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Columns * Across + x)]; }
  int Mask(char32_t c) const { return FakeTerminal::Mask(Across, Down, c); }

  void Feed(const std::string& s) {
    FakeTerminal::Feed(s);
    for (int row = 0; row < Rows; ++row)
      for (int column = 0; column < Columns; ++column) {
        const Cell& c = At(column, row);
        if (c.Glyph == 0) continue;
        const int mask = Mask(c.Glyph);
        ASSERT_GE(mask, 0) << "character " << std::hex << static_cast<long>(c.Glyph);
        for (int k = 0; k < Across * Down; ++k) {
          const int x = column * Across + k % Across, y = row * Down + k / Across;
          Pixels[static_cast<std::size_t>(y * Columns * Across + x)] = (mask >> k & 1) ? c.Fg : c.Bg;
        }
      }
  }
};

// The pixels sixel images paint on width x height pixels of cells
// cellWidth x cellHeight: each colour register's pixels where its sixels
// have their bits, the others left as they were (a transparent background).
struct SixelScreen : FakeTerminal {
  SixelScreen(int width, int height, int cellWidth, int cellHeight)
      : FakeTerminal(width / cellWidth, height / cellHeight, false, cellWidth, cellHeight), Pixels(Image) {
    PicturesOnly = true;
  }
  std::vector<long>& Pixels;
};
