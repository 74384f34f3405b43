#include "platform/terminal/terminal_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/picture/colour.h"
#include "vga/adapter.h"

namespace {

constexpr std::uint32_t Black = 0;
constexpr const char* UpperHalf = "\xE2\x96\x80";  // U+2580

// The quadrant characters by the pixels they fill: 1 top left, 2 top right,
// 4 bottom left, 8 bottom right (0 and 15 are drawn as spaces).
constexpr char32_t Quadrant[16] = {U' ',     U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C',
                                   U'\u259E', U'\u259B', U'\u2597', U'\u259A', U'\u2590', U'\u259C',
                                   U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// The sextant characters (U+1FB00 on) by the pixels they fill, 1 and 2 the
// top row, 4 and 8 the middle, 16 and 32 the bottom: in order of the mask,
// leaving out the two halves, which are U+258C and U+2590.
constexpr char32_t Sextant(int mask) {
  if (mask == 0) return U' ';
  if (mask == 21) return U'\u258C';
  if (mask == 42) return U'\u2590';
  if (mask == 63) return U'\u2588';
  return static_cast<char32_t>(0x1FB00 + mask - 1 - (mask > 21) - (mask > 42));
}

// The octant characters (U+1CD00 on) by the pixels they fill, bit
// row * 2 + column of the 2 x 4 cell: in order of the mask, leaving out the
// 26 patterns that are characters of other blocks.
struct OctantElsewhere {
  std::uint8_t Mask;
  char32_t Character;
};
constexpr OctantElsewhere OctantsElsewhere[] = {
    {0, U' '},         {1, U'\U0001CEA8'},   {2, U'\U0001CEAB'},   {3, U'\U0001FB82'},   {5, U'\u2598'},
    {10, U'\u259D'},   {15, U'\u2580'},      {20, U'\U0001FBE6'},  {40, U'\U0001FBE7'},  {63, U'\U0001FB85'},
    {64, U'\U0001CEA3'}, {80, U'\u2596'},    {85, U'\u258C'},      {90, U'\u259E'},      {95, U'\u259B'},
    {128, U'\U0001CEA0'}, {160, U'\u2597'},  {165, U'\u259A'},     {170, U'\u2590'},     {175, U'\u259C'},
    {192, U'\u2582'},  {240, U'\u2584'},     {245, U'\u2599'},     {250, U'\u259F'},     {252, U'\u2586'},
    {255, U'\u2588'}};

constexpr char32_t Octant(int mask) {
  int before = 0;
  for (const OctantElsewhere& e : OctantsElsewhere) {
    if (e.Mask == mask) return e.Character;
    before += e.Mask < mask;
  }
  return static_cast<char32_t>(0x1CD00 + mask - before);
}
static_assert(Octant(4) == U'\U0001CD00' && Octant(254) == U'\U0001CDE5');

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

// The Linux console's 16 colours (the VGA text palette), in ANSI order.
constexpr std::uint32_t ConsoleColours[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

int Distance(std::uint32_t a, std::uint32_t b) {
  const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
  const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
  const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}


}  // namespace

void TerminalPicture::Configure(const Layout& layout) {
  layout_ = layout;
  layout_.Columns = std::max(layout.Columns, 1);
  layout_.Rows = std::max(layout.Rows, 1);
  if (layout_.CellWidth <= 0 || layout_.CellHeight <= 0) layout_.CellWidth = 1, layout_.CellHeight = 2;
  switch (layout_.Glyphs) {
    case Cells::Spaces: pixelsAcross_ = 1, pixelsPerCell_ = 1; break;
    case Cells::HalfBlocks: pixelsAcross_ = 1, pixelsPerCell_ = 2; break;
    case Cells::Quadrants: pixelsAcross_ = 2, pixelsPerCell_ = 2; break;
    case Cells::Sextants: pixelsAcross_ = 2, pixelsPerCell_ = 3; break;
    case Cells::Octants: pixelsAcross_ = 2, pixelsPerCell_ = 4; break;
  }
  // An output pixel is a cell's width over the pixels across by its height
  // over the pixels down.
  picture_ = FitFourByThree(layout_.Columns * pixelsAcross_, layout_.Rows * pixelsPerCell_,
                            static_cast<long>(layout_.CellWidth) * pixelsPerCell_,
                            static_cast<long>(layout_.CellHeight) * pixelsAcross_);
  auto spans = [](int source, int output) {
    std::vector<Span> s(static_cast<std::size_t>(std::max(output, 0)));
    for (int i = 0; i < output; ++i) {
      const int first = std::min(i * source / output, source - 1);
      const int last = std::max(first, (i + 1) * source / output - 1);
      s[static_cast<std::size_t>(i)] = {static_cast<std::uint16_t>(first),
                                        static_cast<std::uint16_t>(std::min(last, source - 1))};
    }
    return s;
  };
  xs_ = spans(ScreenWidth, picture_.Width);
  ys_ = spans(ScreenHeight, picture_.Height);
  shown_.assign(static_cast<std::size_t>(layout_.Columns) * static_cast<std::size_t>(layout_.Rows), 0);
  valid_ = false;

  // The cells each source column and row reaches, through the spans.
  auto reach = [](const std::vector<Span>& along, int source, int offset, int perCell, AxisReach& r) {
    r.Reset(source);
    for (int i = 0; i < static_cast<int>(along.size()); ++i)
      for (int c = along[static_cast<std::size_t>(i)].First; c <= along[static_cast<std::size_t>(i)].Last; ++c)
        r.Add(c, (offset + i) / perCell);
    r.Finish();
  };
  reach(xs_, ScreenWidth, picture_.X, pixelsAcross_, columnReach_);
  reach(ys_, ScreenHeight, picture_.Y, pixelsPerCell_, rowReach_);
  dirty_.assign(shown_.size(), 0);
  changed_.assign(shown_.size(), 0);
  order_.assign(shown_.size(), 0);
  edges_.assign(shown_.size(), 0);
  tracker_.Invalidate(ChangeTracker::Reason::NewSize);
}

std::uint32_t TerminalPicture::OutputPixel(int x, int y) const {
  x -= picture_.X;
  y -= picture_.Y;
  if (x < 0 || y < 0 || x >= picture_.Width || y >= picture_.Height) return Black;
  const Span sx = xs_[static_cast<std::size_t>(x)], sy = ys_[static_cast<std::size_t>(y)];
  // Few source pixels fall on one output pixel: count them in a short list.
  constexpr int MaxKinds = 16;
  std::uint8_t kinds[MaxKinds];
  int counts[MaxKinds];
  int used = 0;
  bool anyBlack = false;
  int brightest = 0;
  std::uint8_t brightestIndex = 0;
  for (int r = sy.First; r <= sy.Last; ++r) {
    const std::uint8_t* row = ScreenPlane + r * ScreenWidth;
    for (int c = sx.First; c <= sx.Last; ++c) {
      const std::uint8_t index = row[c];
      const int p = prominence_[index];
      if (p == 0) {
        anyBlack = true;
        continue;
      }
      if (p > brightest) {
        brightest = p;
        brightestIndex = index;
      }
      int k = 0;
      while (k < used && kinds[k] != index) ++k;
      if (k == used && used < MaxKinds) {
        kinds[used] = index;
        counts[used++] = 0;
      }
      if (k < used) ++counts[k];
    }
  }
  if (brightest == 0) return Black;
  if (anyBlack) return rgb_[brightestIndex];  // keeps single dots on black
  int best = 0;
  for (int k = 1; k < used; ++k)
    if (counts[k] > counts[best] ||
        (counts[k] == counts[best] && prominence_[kinds[k]] > prominence_[kinds[best]]))
      best = k;
  return rgb_[kinds[best]];
}

std::uint8_t TerminalPicture::Nearest256(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  auto nearestLevel = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(Levels[i] - v) < std::abs(Levels[best] - v)) best = i;
    return best;
  };
  const int ri = nearestLevel(r), gi = nearestLevel(g), bi = nearestLevel(b);
  auto distance = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  int best = 16 + 36 * ri + 6 * gi + bi;
  int bestDistance = distance(Levels[ri], Levels[gi], Levels[bi]);
  for (int i = 0; i < 24; ++i) {  // the grey ramp, 8 to 238
    const int v = 8 + 10 * i;
    const int d = distance(v, v, v);
    if (d < bestDistance) {
      bestDistance = d;
      best = 232 + i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

std::uint8_t TerminalPicture::Nearest16(std::uint32_t rgb, bool backgroundOnly) {
  int best = 0;
  for (int i = 1; i < (backgroundOnly ? 8 : 16); ++i)
    if (Distance(rgb, ConsoleColours[i]) < Distance(rgb, ConsoleColours[best])) best = i;
  return static_cast<std::uint8_t>(best);
}

std::uint64_t TerminalPicture::BlockCell(int column, int row) const {
  const int n = pixelsAcross_ * pixelsPerCell_;  // 4, 6 or 8, in mask order
  std::uint32_t pixel[8];
  for (int i = 0; i < n; ++i) pixel[i] = OutputPixel(column * 2 + i % 2, row * pixelsPerCell_ + i / 2);
  // The colours present and how often.
  std::uint32_t kinds[8] = {};
  int counts[8] = {}, used = 0;
  bool anyBlack = false;
  for (int i = 0; i < n; ++i) {
    if (pixel[i] == Black) anyBlack = true;
    int k = 0;
    while (k < used && kinds[k] != pixel[i]) ++k;
    if (k == used) kinds[used++] = pixel[i];
    ++counts[k];
  }
  auto prominence = [](std::uint32_t c) {
    return 299 * static_cast<int>(c >> 16 & 0xFF) + 587 * static_cast<int>(c >> 8 & 0xFF) + 114 * static_cast<int>(c & 0xFF);
  };
  std::uint32_t background = kinds[0], foreground = kinds[0];
  if (used > 1 && anyBlack) {
    background = Black;
    foreground = 0;
    for (int k = 0; k < used; ++k)
      if (kinds[k] != Black && (foreground == Black || prominence(kinds[k]) > prominence(foreground))) foreground = kinds[k];
  } else if (used > 1) {
    int a = -1, b = -1;  // the most common and the next
    for (int k = 0; k < used; ++k) {
      auto better = [&](int x, int y) {
        return y < 0 || counts[x] > counts[y] || (counts[x] == counts[y] && prominence(kinds[x]) > prominence(kinds[y]));
      };
      if (better(k, a)) b = a, a = k;
      else if (better(k, b)) b = k;
    }
    background = kinds[a];
    foreground = kinds[b];
  }
  if (layout_.Colour == Colours::Console16) {
    background = ConsoleColours[Nearest16(background, true)];
    foreground = ConsoleColours[Nearest16(foreground, false)];
  }
  int mask = 0;
  if (foreground != background)
    for (int i = 0; i < n; ++i) {
      const bool lit = layout_.Colour == Colours::Console16
                           ? Distance(pixel[i], foreground) < Distance(pixel[i], background)
                           : pixel[i] == foreground ||
                                 (pixel[i] != background && Distance(pixel[i], foreground) < Distance(pixel[i], background));
      if (lit) mask |= 1 << i;
    }
  // A cell of the foreground alone is a blank in that colour.
  if (mask == (1 << n) - 1) background = foreground, mask = 0;
  if (mask == 0) foreground = background;
  return std::uint64_t{foreground} << 32 | std::uint64_t{background} << 8 | static_cast<std::uint64_t>(mask);
}

void TerminalPicture::AppendColours(std::string& out, const std::uint32_t* foreground,
                                    const std::uint32_t* background) const {
  char buf[64];
  int n = 0;
  auto one = [&](bool fore, std::uint32_t rgb) {
    const char* sep = n == 0 ? "\033[" : ";";
    switch (layout_.Colour) {
      case Colours::TrueColour:
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%d;2;%u;%u;%u", sep, fore ? 38 : 48,
                           rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        break;
      case Colours::Palette256:
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%d;5;%u", sep, fore ? 38 : 48,
                           Nearest256(rgb));
        break;
      case Colours::Console16: {
        const int c = Nearest16(rgb, !fore);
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

void TerminalPicture::Render(std::string& out) {
  // Prominence is brightness; black (all components 0) never wins.
  DacToRgb(rgb_);
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = Dac.Entries[i];
    prominence_[i] = c.Red + c.Green + c.Blue == 0 ? 0 : 1 + 299 * c.Red + 587 * c.Green + 114 * c.Blue;
  }
  // Only the cells whose source pixels changed are worked out again; all
  // of them after a change of layout or of the DAC.
  if (!valid_) tracker_.Invalidate(ChangeTracker::Reason::Resumed);
  const ChangeTracker::Changes changes = tracker_.Update(ScreenPlane, rgb_);
  const bool all = changes.Whole;
  if (!all) {
    if (changes.RunCount == 0) return;  // nothing changed: nothing to write
    for (int i = 0; i < changes.RunCount; ++i) {
      const ChangeTracker::Run& run = changes.Runs[i];
      int left = 0, right = 0, top = 0, bottom = 0;
      if (!columnReach_.Map(run.First, run.Last, left, right) || !rowReach_.Map(run.Row, run.Row, top, bottom))
        continue;
      for (int r = top; r <= bottom; ++r)
        std::memset(&dirty_[static_cast<std::size_t>(r * layout_.Columns + left)], 1,
                    static_cast<std::size_t>(right - left + 1));
    }
  }

  const bool halves = layout_.Glyphs == Cells::HalfBlocks;
  const bool blocks = pixelsAcross_ == 2;
  // First what each cell that may have changed now shows; then the cells
  // to write: those that changed, and with glyphs from a font the cells
  // beside a glyph that went, on the sides it reached (its edge may reach
  // into them and stay there).
  const int columns = layout_.Columns;
  for (int row = 0; row < layout_.Rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * columns + column);
      if (!all) {
        if (dirty_[at] == 0) continue;
        dirty_[at] = 0;
      }
      std::uint64_t cell;
      if (blocks) {
        cell = BlockCell(column, row);
      } else {
        std::uint32_t top = OutputPixel(column, row * pixelsPerCell_);
        std::uint32_t bottom = halves ? OutputPixel(column, row * 2 + 1) : top;
        if (layout_.Colour == Colours::Console16) {
          // What the console can show: a blank or a lower half takes one of
          // its 8 background colours, an upper half one of its 16.
          const std::uint32_t background = ConsoleColours[Nearest16(bottom, true)];
          top = top == bottom ? background : ConsoleColours[Nearest16(top, false)];
          bottom = background;
        }
        cell = std::uint64_t{top} << 32 | bottom;
      }
      if (valid_ && shown_[at] == cell) continue;
      shown_[at] = cell;
      // With the sides the glyph it replaces reached.
      changed_[at] = static_cast<std::uint8_t>(Changed | edges_[at]);
    }
  }
  const bool neighbours = layout_.GlyphsFromFont && valid_;
  // A cell of two colours may also be written the other way round, its
  // colours swapped and the glyph of the other pixels, and a blank as a
  // full block: where that needs fewer colour changes. Not on the console,
  // whose backgrounds are fewer, nor with glyphs from a font.
  const bool swappable = blocks && layout_.Colour != Colours::Console16 && !layout_.GlyphsFromFont;
  const int allPixels = (1 << (pixelsAcross_ * pixelsPerCell_)) - 1;
  std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;  // what the terminal has now: unknown
  int atRow = -1, atColumn = -1;
  auto toWrite = [&](int row, int column) {
    const std::size_t at = static_cast<std::size_t>(row * columns + column);
    if (changed_[at] != 0) return true;
    const std::size_t across = static_cast<std::size_t>(columns);
    return neighbours && ((column > 0 && (changed_[at - 1] & ReachedRight) != 0) ||
                          (column + 1 < columns && (changed_[at + 1] & ReachedLeft) != 0) ||
                          (row > 0 && (changed_[at - across] & ReachedBottom) != 0) ||
                          (row + 1 < layout_.Rows && (changed_[at + across] & ReachedTop) != 0));
  };
  // A blank cell in the background colour the terminal has now.
  auto blankInBackground = [&](std::size_t at) {
    const std::uint64_t cell = shown_[at];
    return blocks ? (cell & 0xFF) == 0 && static_cast<std::uint32_t>(cell >> 8 & 0xFFFFFF) == bg
                  : static_cast<std::uint32_t>(cell >> 32) == static_cast<std::uint32_t>(cell) &&
                        static_cast<std::uint32_t>(cell) == bg;
  };
  // How a cell is written with the colours the terminal has now: its
  // foreground, background and glyph, and how many of the two colours
  // change. A blank may be a full block in the foreground colour, and a
  // cell of two colours the other way round, where that changes fewer.
  struct Way {
    std::uint32_t Fg, Bg;
    char32_t Glyph;
    int Changes;
    std::uint8_t Edges;  // the sides of the cell the glyph reaches
  };
  auto way = [&](std::uint64_t cell) {
    if (!blocks) {
      const auto top = static_cast<std::uint32_t>(cell >> 32), bottom = static_cast<std::uint32_t>(cell);
      if (top == bottom) return Way{fg, bottom, U' ', bg != bottom, 0};  // a blank in the background colour
      return Way{top, bottom, U'\u2580', (fg != top) + (bg != bottom), ReachedLeft | ReachedRight | ReachedTop};
    }
    const int mask = static_cast<int>(cell & 0xFF);
    const auto cellFg = static_cast<std::uint32_t>(cell >> 32 & 0xFFFFFF);
    const auto cellBg = static_cast<std::uint32_t>(cell >> 8 & 0xFFFFFF);
    auto glyph = [&](int m) {
      return m == allPixels          ? U'\u2588'
             : pixelsPerCell_ == 4 ? Octant(m)
             : pixelsPerCell_ == 3 ? Sextant(m)
                                   : Quadrant[m];
    };
    // The sides of the cell a glyph's pixels touch: the left column, the
    // right, the top row, the bottom.
    const int lastRow = 3 << (2 * (pixelsPerCell_ - 1));
    auto edges = [lastRow](int m) {
      return static_cast<std::uint8_t>(((m & 0x55) != 0 ? ReachedLeft : 0) | ((m & 0xAA) != 0 ? ReachedRight : 0) |
                                       ((m & 3) != 0 ? ReachedTop : 0) | ((m & lastRow) != 0 ? ReachedBottom : 0));
    };
    if (mask == 0) {
      if (bg != cellBg && swappable && fg == cellBg) return Way{fg, bg, U'\u2588', 0, edges(allPixels)};
      return Way{fg, cellBg, U' ', bg != cellBg, 0};
    }
    const int straight = (fg != cellFg) + (bg != cellBg), swapped = (fg != cellBg) + (bg != cellFg);
    if (swappable && swapped < straight)
      return Way{cellBg, cellFg, glyph(mask ^ allPixels), swapped, edges(mask ^ allPixels)};
    return Way{cellFg, cellBg, glyph(mask), straight, edges(mask)};
  };
  auto write = [&](std::size_t at) {
    const int row = static_cast<int>(at / static_cast<std::size_t>(columns));
    const int column = static_cast<int>(at % static_cast<std::size_t>(columns));
    if (row != atRow || column < atColumn) {
      // To the cell, or by rows and columns from the last, if shorter.
      char to[32], by[32];
      const int toLength = std::snprintf(to, sizeof to, "\033[%d;%dH", row + 1, column + 1);
      int byLength = sizeof by;
      if (atRow >= 0) {
        auto step = [](char* into, int n, char up, char down) {
          if (n == 0) return 0;
          const char c = n < 0 ? up : down;
          n = std::abs(n);
          return n == 1 ? std::snprintf(into, 8, "\033[%c", c) : std::snprintf(into, 16, "\033[%d%c", n, c);
        };
        byLength = step(by, row - atRow, 'A', 'B');
        byLength += step(by + byLength, column - atColumn, 'D', 'C');
      }
      if (byLength < toLength)
        out.append(by, static_cast<std::size_t>(byLength));
      else
        out.append(to, static_cast<std::size_t>(toLength));
    } else if (column != atColumn) {
      // Along the row: over the cells between, or blanks written again
      // where they are fewer bytes (a cell not yet written shows what it
      // will).
      const int gap = column - atColumn;
      bool blanks = gap < (gap < 10 ? 4 : 5);
      for (int c = atColumn; blanks && c < column; ++c)
        blanks = blankInBackground(static_cast<std::size_t>(row * columns + c));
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
    const Way w = way(shown_[at]);
    const bool newFg = w.Fg != fg, newBg = w.Bg != bg;
    fg = w.Fg, bg = w.Bg;
    AppendColours(out, newFg ? &fg : nullptr, newBg ? &bg : nullptr);
    AppendUtf8(out, w.Glyph);
    edges_[at] = w.Edges;
    atRow = row;
    atColumn = column + 1;
    if (atColumn == columns) atRow = -1;  // the terminal may wrap or not: move explicitly
  };

  // The cells to write, in reading order.
  std::size_t pending = 0;
  for (int row = 0; row < layout_.Rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (toWrite(row, column)) order_[pending++] = static_cast<std::uint32_t>(row * columns + column);
  if (!valid_) {
    // Everything, in reading order: the colours change with the picture.
    for (std::size_t i = 0; i < pending; ++i) write(order_[i]);
  } else {
    // A frame's changes: in rounds, each writing every cell left that the
    // colours the terminal has can draw, then the first left, which
    // changes them. Colour changes cost more bytes than moves.
    while (pending > 0) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < pending; ++i) {
        if (way(shown_[order_[i]]).Changes == 0)
          write(order_[i]);
        else
          order_[kept++] = order_[i];
      }
      pending = kept;
      if (pending == 0) break;
      write(order_[0]);
      std::copy(order_.begin() + 1, order_.begin() + static_cast<std::ptrdiff_t>(pending), order_.begin());
      --pending;
    }
  }
  // The changes are marked while the rows after them are written, so clear
  // them only now.
  std::fill(changed_.begin(), changed_.end(), std::uint8_t{0});
  valid_ = true;
}
