#include "platform/terminal/cell_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The sides of a block cell a glyph's pixels touch: the left column, the
// right, the top row, the bottom.
std::uint8_t BlockEdges(int pixelsDown, int mask) {
  const int lastRow = 3 << (2 * (pixelsDown - 1));
  return static_cast<std::uint8_t>(((mask & 0x55) != 0 ? CellWriter::ReachedLeft : 0) |
                                   ((mask & 0xAA) != 0 ? CellWriter::ReachedRight : 0) |
                                   ((mask & 3) != 0 ? CellWriter::ReachedTop : 0) |
                                   ((mask & lastRow) != 0 ? CellWriter::ReachedBottom : 0));
}

}  // namespace

void CellWriter::Configure(const CellPicture& picture) {
  colour_ = picture.Layout().Colour;
  // A cell of two colours may also be written the other way round, its
  // colours swapped and the glyph of the other pixels, and a blank as a
  // full block: where that needs fewer colour changes. Not on the console,
  // whose backgrounds are fewer, nor with glyphs from a font, whose edge
  // along the cell's border would mix in the background.
  swappable_ = picture.Blocks() && colour_ != TerminalColours::Console16 && colour_ != TerminalColours::None &&
               !picture.Layout().GlyphsFromFont;
  edges_.assign(picture.CellCount(), 0);
  order_.assign(picture.CellCount() * 5, 0);
}

// A blank cell in the background colour the terminal has now.
bool CellWriter::BlankInBackground(const CellPicture& picture, std::size_t at) const {
  const std::uint64_t cell = picture.Shown(at);
  if (colour_ == TerminalColours::None) return LitGlyph(picture, cell).Glyph == U' ';
  return picture.Blocks() ? (cell & 0xFF) == 0 && static_cast<std::uint32_t>(cell >> 8 & 0xFFFFFF) == bg_
                          : static_cast<std::uint32_t>(cell >> 32) == static_cast<std::uint32_t>(cell) &&
                                static_cast<std::uint32_t>(cell) == bg_;
}

// Its foreground, background and glyph, and how many of the two colours
// change. A blank may be a full block in the foreground colour, and a cell
// of two colours the other way round, where that changes fewer.
CellWriter::Way CellWriter::WayOf(const CellPicture& picture, std::uint64_t cell) const {
  if (colour_ == TerminalColours::None) return LitGlyph(picture, cell);
  if (!picture.Blocks()) {
    const auto top = static_cast<std::uint32_t>(cell >> 32), bottom = static_cast<std::uint32_t>(cell);
    if (top == bottom) return Way{fg_, bottom, U' ', bg_ != bottom, 0};  // a blank in the background colour
    return Way{top, bottom, U'\u2580', (fg_ != top) + (bg_ != bottom), ReachedLeft | ReachedRight | ReachedTop};
  }
  const int down = picture.PixelsDown();
  const int allPixels = (1 << (2 * down)) - 1;
  const int mask = static_cast<int>(cell & 0xFF);
  const auto cellFg = static_cast<std::uint32_t>(cell >> 32 & 0xFFFFFF);
  const auto cellBg = static_cast<std::uint32_t>(cell >> 8 & 0xFFFFFF);
  if (mask == 0) {
    if (bg_ != cellBg && swappable_ && fg_ == cellBg)
      return Way{fg_, bg_, U'\u2588', 0, BlockEdges(down, allPixels)};
    return Way{fg_, cellBg, U' ', bg_ != cellBg, 0};
  }
  const int straight = (fg_ != cellFg) + (bg_ != cellBg), swapped = (fg_ != cellBg) + (bg_ != cellFg);
  if (swappable_ && swapped < straight)
    return Way{cellBg, cellFg, CellPicture::BlockGlyph(down, mask ^ allPixels), swapped,
               BlockEdges(down, mask ^ allPixels)};
  return Way{cellFg, cellBg, CellPicture::BlockGlyph(down, mask), straight, BlockEdges(down, mask)};
}

// Without colour: the lit pixels as the glyph, in the terminal's own
// colours, so no colour ever changes.
CellWriter::Way CellWriter::LitGlyph(const CellPicture& picture, std::uint64_t cell) const {
  const int down = picture.PixelsDown();
  if (!picture.Blocks()) {
    const bool top = (cell >> 32) != 0, bottom = (cell & 0xFFFFFFFF) != 0;
    if (down == 1) return Way{fg_, bg_, top ? U'#' : U' ', 0, 0};  // no UTF-8: a character that shows
    if (top && bottom) return Way{fg_, bg_, U'\u2588', 0, ReachedLeft | ReachedRight | ReachedTop | ReachedBottom};
    if (top) return Way{fg_, bg_, U'\u2580', 0, ReachedLeft | ReachedRight | ReachedTop};
    if (bottom) return Way{fg_, bg_, U'\u2584', 0, ReachedLeft | ReachedRight | ReachedBottom};
    return Way{fg_, bg_, U' ', 0, 0};
  }
  const int all = (1 << (2 * down)) - 1, mask = static_cast<int>(cell & 0xFF);
  const bool fgLit = (cell >> 32 & 0xFFFFFF) != 0, bgLit = (cell >> 8 & 0xFFFFFF) != 0;
  const int lit = (fgLit ? mask : 0) | (bgLit ? all & ~mask : 0);
  return Way{fg_, bg_, lit == 0 ? U' ' : CellPicture::BlockGlyph(down, lit), 0, BlockEdges(down, lit)};
}

void CellWriter::MoveTo(const CellPicture& picture, int row, int column, std::string& out) {
  const int columns = picture.Layout().Columns;
  if (row != atRow_ || column < atColumn_) {
    // To the cell, or by rows and columns from the last, if shorter.
    char to[32], by[32];
    const int toLength = std::snprintf(to, sizeof to, "\033[%d;%dH", row + 1, column + 1);
    int byLength = sizeof by;
    if (atRow_ >= 0) {
      auto step = [](char* into, int n, char up, char down) {
        if (n == 0) return 0;
        const char c = n < 0 ? up : down;
        n = std::abs(n);
        return n == 1 ? std::snprintf(into, 8, "\033[%c", c) : std::snprintf(into, 16, "\033[%d%c", n, c);
      };
      byLength = step(by, row - atRow_, 'A', 'B');
      byLength += step(by + byLength, column - atColumn_, 'D', 'C');
    }
    if (byLength < toLength)
      out.append(by, static_cast<std::size_t>(byLength));
    else
      out.append(to, static_cast<std::size_t>(toLength));
  } else if (column != atColumn_) {
    // Along the row: over the cells between, or blanks written again where
    // they are fewer bytes (a cell not yet written shows what it will).
    const int gap = column - atColumn_;
    bool blanks = gap < (gap < 10 ? 4 : 5);
    for (int c = atColumn_; blanks && c < column; ++c)
      blanks = BlankInBackground(picture, static_cast<std::size_t>(row * columns + c));
    if (blanks) {
      out.append(static_cast<std::size_t>(gap), ' ');
    } else if (gap == 1) {
      out += "\033[C";
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\033[%dC", gap);
      out += buf;
    }
  }
}

void CellWriter::WriteCell(const CellPicture& picture, std::size_t at, std::string& out) {
  const int columns = picture.Layout().Columns;
  const int row = static_cast<int>(at / static_cast<std::size_t>(columns));
  const int column = static_cast<int>(at % static_cast<std::size_t>(columns));
  MoveTo(picture, row, column, out);
  const Way w = WayOf(picture, picture.Shown(at));
  const bool newFg = w.Fg != fg_, newBg = w.Bg != bg_;
  fg_ = w.Fg, bg_ = w.Bg;
  AppendColours(out, newFg ? &fg_ : nullptr, newBg ? &bg_ : nullptr);
  AppendUtf8(out, w.Glyph);
  edges_[at] = w.Edges;
  atRow_ = row;
  atColumn_ = column + 1;
  if (atColumn_ == columns) atRow_ = -1;  // the terminal may wrap or not: move explicitly
}

void CellWriter::AppendColours(std::string& out, const std::uint32_t* foreground,
                               const std::uint32_t* background) const {
  char buf[64];
  int n = 0;
  auto one = [&](bool fore, std::uint32_t rgb) {
    const char* sep = n == 0 ? "\033[" : ";";
    switch (colour_) {
      case TerminalColours::Auto:
      case TerminalColours::Direct:
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%d;2;%u;%u;%u", sep, fore ? 38 : 48,
                           rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        break;
      case TerminalColours::Palette256:
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%d;5;%u", sep, fore ? 38 : 48,
                           CellPicture::Nearest256(rgb));
        break;
      case TerminalColours::None: break;  // never a colour
      case TerminalColours::Console16: {
        const int c = CellPicture::Nearest16(rgb, !fore);
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%d", sep,
                           fore ? (c < 8 ? 30 + c : 90 + c - 8) : 40 + c);
        break;
      }
    }
  };
  if (foreground != nullptr) one(true, *foreground);
  if (background != nullptr) one(false, *background);
  if (n == 0) return;
  out.append(buf, static_cast<std::size_t>(n));
  out += 'm';
}

void CellWriter::Write(const CellPicture& picture, std::string& out) {
  const int columns = picture.Layout().Columns, rows = picture.Layout().Rows;
  const std::uint32_t* changed = picture.ChangedCells();
  const std::size_t count = picture.ChangedCount();
  // The cells whose look changed; with glyphs from a font the cells beside
  // a glyph that went are written too, on the sides it reached (its edge
  // may reach into them and stay there).
  neighbours_ = picture.Layout().GlyphsFromFont && !picture.Whole();
  fg_ = bg_ = 0xFFFFFFFF;  // what the terminal has now: unknown
  atRow_ = atColumn_ = -1;

  // The cells to write, in reading order.
  std::size_t pending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t at = changed[i];
    order_[pending++] = at;
    if (!neighbours_) continue;
    const int row = static_cast<int>(at) / columns, column = static_cast<int>(at) % columns;
    const std::uint8_t reached = edges_[at];  // by the glyph this cell last had
    const auto across = static_cast<std::uint32_t>(columns);
    if (column > 0 && (reached & ReachedLeft) != 0) order_[pending++] = at - 1;
    if (column + 1 < columns && (reached & ReachedRight) != 0) order_[pending++] = at + 1;
    if (row > 0 && (reached & ReachedTop) != 0) order_[pending++] = at - across;
    if (row + 1 < rows && (reached & ReachedBottom) != 0) order_[pending++] = at + across;
  }
  if (neighbours_) {
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(pending));
    pending = static_cast<std::size_t>(
        std::unique(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(pending)) - order_.begin());
  }
  if (picture.Whole()) {
    // Everything, in reading order: the colours change with the picture.
    for (std::size_t i = 0; i < pending; ++i) WriteCell(picture, order_[i], out);
    return;
  }
  // A frame's changes: in rounds, each writing every cell left that the
  // colours the terminal has can draw, then the first left, which changes
  // them. Colour changes cost more bytes than moves.
  while (pending > 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending; ++i) {
      if (WayOf(picture, picture.Shown(order_[i])).Changes == 0)
        WriteCell(picture, order_[i], out);
      else
        order_[kept++] = order_[i];
    }
    pending = kept;
    if (pending == 0) break;
    WriteCell(picture, order_[0], out);
    std::copy(order_.begin() + 1, order_.begin() + static_cast<std::ptrdiff_t>(pending), order_.begin());
    --pending;
  }
}
