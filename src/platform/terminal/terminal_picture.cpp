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
  pixelsPerCell_ = layout_.Glyphs == Cells::HalfBlocks ? 2 : 1;
  // An output pixel is a cell's width by its height over the pixels a cell.
  picture_ = FitFourByThree(layout_.Columns, layout_.Rows * pixelsPerCell_,
                            static_cast<long>(layout_.CellWidth) * pixelsPerCell_,
                            layout_.CellHeight);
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
  reach(xs_, ScreenWidth, picture_.X, 1, columnReach_);
  reach(ys_, ScreenHeight, picture_.Y, pixelsPerCell_, rowReach_);
  dirty_.assign(shown_.size(), 0);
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

void TerminalPicture::AppendColour(std::string& out, bool foreground, std::uint32_t rgb) const {
  char buf[48];
  switch (layout_.Colour) {
    case Colours::TrueColour:
      std::snprintf(buf, sizeof buf, "\033[%d;2;%u;%u;%um", foreground ? 38 : 48, rgb >> 16 & 0xFF,
                    rgb >> 8 & 0xFF, rgb & 0xFF);
      break;
    case Colours::Palette256:
      std::snprintf(buf, sizeof buf, "\033[%d;5;%um", foreground ? 38 : 48, Nearest256(rgb));
      break;
    case Colours::Console16: {
      const int c = Nearest16(rgb, !foreground);
      std::snprintf(buf, sizeof buf, "\033[%dm", foreground ? (c < 8 ? 30 + c : 90 + c - 8) : 40 + c);
      break;
    }
  }
  out += buf;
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

  std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;  // what the terminal has now: unknown
  int atRow = -1, atColumn = -1;
  const bool halves = pixelsPerCell_ == 2;
  for (int row = 0; row < layout_.Rows; ++row) {
    for (int column = 0; column < layout_.Columns; ++column) {
      if (!all) {
        std::uint8_t& d = dirty_[static_cast<std::size_t>(row * layout_.Columns + column)];
        if (d == 0) continue;
        d = 0;
      }
      std::uint32_t top = OutputPixel(column, row * pixelsPerCell_);
      std::uint32_t bottom = halves ? OutputPixel(column, row * 2 + 1) : top;
      if (layout_.Colour == Colours::Console16) {
        // What the console can show: a blank or a lower half takes one of
        // its 8 background colours, an upper half one of its 16.
        const std::uint32_t background = ConsoleColours[Nearest16(bottom, true)];
        top = top == bottom ? background : ConsoleColours[Nearest16(top, false)];
        bottom = background;
      }
      const std::uint64_t cell = std::uint64_t{top} << 32 | bottom;
      std::uint64_t& before = shown_[static_cast<std::size_t>(row * layout_.Columns + column)];
      if (valid_ && before == cell) continue;
      before = cell;
      if (row != atRow || column != atColumn) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "\033[%d;%dH", row + 1, column + 1);
        out += buf;
      }
      if (top == bottom) {  // a blank in the background colour
        if (bg != bottom) AppendColour(out, false, bg = bottom);
        out += ' ';
      } else {
        if (fg != top) AppendColour(out, true, fg = top);
        if (bg != bottom) AppendColour(out, false, bg = bottom);
        out += UpperHalf;
      }
      atRow = row;
      atColumn = column + 1;
      if (atColumn == layout_.Columns) atRow = -1;  // the terminal may wrap or not: move explicitly
    }
  }
  valid_ = true;
}
