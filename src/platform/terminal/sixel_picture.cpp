#include "platform/terminal/sixel_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/painters.h"
#include "vga/adapter.h"

namespace {

constexpr std::uint16_t Outside = 0xFFFF;

void AppendNumber(std::string& out, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  out += buf;
}

}  // namespace

void SixelPicture::Configure(int columns, int rows, int cellWidth, int cellHeight) {
  columns = std::max(columns, 1), rows = std::max(rows, 2);
  cellWidth = std::max(cellWidth, 1), cellHeight = std::max(cellHeight, 1);
  columns_ = columns, rows_ = rows - 1, cellWidth_ = cellWidth, cellHeight_ = cellHeight;
  width_ = columns_ * cellWidth_;
  height_ = rows_ * cellHeight_;
  target_ = FitFourByThree(width_, height_);
  // The sharp scaler's taps, each output pixel taking its heavier source.
  auto axis = [](int source, int size, int offset, int output, std::vector<std::uint16_t>& to) {
    to.assign(static_cast<std::size_t>(output), Outside);
    const auto taps = SharpScaler::AxisTaps(source, size);
    for (int i = 0; i < size; ++i) {
      const SharpScaler::Tap& t = taps[static_cast<std::size_t>(i)];
      to[static_cast<std::size_t>(offset + i)] = t.Weight >= 128 ? t.Second : t.First;
    }
  };
  axis(ScreenWidth, target_.Width, target_.X, width_, sourceColumn_);
  axis(ScreenHeight, target_.Height, target_.Y, height_, sourceRow_);
  auto reach = [](const std::vector<std::uint16_t>& along, int source, int perCell, AxisReach& r) {
    r.Reset(source);
    for (int i = 0; i < static_cast<int>(along.size()); ++i)
      if (along[static_cast<std::size_t>(i)] != Outside) r.Add(along[static_cast<std::size_t>(i)], i / perCell);
    r.Finish();
  };
  reach(sourceColumn_, ScreenWidth, cellWidth_, columnReach_);
  reach(sourceRow_, ScreenHeight, cellHeight_, rowReach_);
  dirty_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
  nextRow_ = 0, left_ = false;
  band_.assign(static_cast<std::size_t>(width_) * 6, 0);
  drawn_.assign(ScreenWidth * ScreenHeight, 0);
  tracker_.Invalidate(ChangeTracker::Reason::NewSize);
}

// One band of six rows from band_: each colour used, its sixels across
// the band run-length coded, a colour with none here left out.
void SixelPicture::AppendBand(std::string& out, int w, int rowsHere, int registers, const bool (&used)[257]) const {
  const std::uint16_t* const band = band_.data();  // held: out's writes cannot move it
  bool first = true;
  for (int k = 0; k < registers; ++k) {
    if (!used[k]) continue;
    // This colour's sixels across the band, in runs.
    int run = 0;
    char runChar = 0;
    bool any = false;
    std::size_t mark = out.size();
    if (!first) out += '$';
    out += '#';
    AppendNumber(out, k);
    auto flush = [&] {
      if (run == 0) return;
      if (run > 3) {
        out += '!';
        AppendNumber(out, run);
        out += runChar;
      } else {
        out.append(static_cast<std::size_t>(run), runChar);
      }
    };
    for (int x = 0; x < w; ++x) {
      // A whole band (all but the last of an image) in one expression.
      const std::uint16_t* p = band + x;
      int bits = 0;
      if (rowsHere == 6) {
        bits = (p[0] == k) | (p[w] == k) << 1 | (p[2 * w] == k) << 2 | (p[3 * w] == k) << 3 | (p[4 * w] == k) << 4 |
               (p[5 * w] == k) << 5;
      } else {
        for (int r = 0; r < rowsHere; ++r)
          if (p[r * w] == k) bits |= 1 << r;
      }
      any = any || bits != 0;
      const char c = static_cast<char>(63 + bits);
      if (c == runChar) {
        ++run;
      } else {
        flush();
        runChar = c;
        run = 1;
      }
    }
    if (!any) {
      out.resize(mark);  // nothing of this colour here
      continue;
    }
    if (runChar != '?') flush();  // a trailing blank run needs no sixels
    first = false;
  }
}

// One sixel image over cells c0..c1, r0..r1 (inclusive), placed on its
// first cell: a register for each colour that shows, then six rows at a
// time, each colour's pixels run-length coded.
void SixelPicture::DrawCells(std::string& out, int c0, int r0, int c1, int r1, const std::uint8_t* plane,
                             const std::uint32_t (&palette)[256], bool overlay) {
  const int x0 = c0 * cellWidth_, x1 = (c1 + 1) * cellWidth_;
  const int y0 = r0 * cellHeight_, y1 = (r1 + 1) * cellHeight_;
  const int w = x1 - x0, h = y1 - y0;
  // Registers: one per distinct colour, black first.
  std::uint32_t colours[256];
  std::uint8_t registerOf[256];
  int registers = 1;
  colours[0] = 0;
  for (int i = 0; i < 256; ++i) {
    int k = 0;
    while (k < registers && colours[k] != palette[i]) ++k;
    if (k == registers) colours[registers++] = palette[i];
    registerOf[i] = static_cast<std::uint8_t>(k);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "\033[%d;%dH\033P9;1;0q\"1;1;%d;%d", r0 + 1, c0 + 1, w, h);
  out += buf;
  // A pixel's register; over what is there, none (transparent) where its
  // source pixel shows what the terminal has.
  auto pixel = [&](std::uint16_t sx, std::uint16_t sy) -> int {
    if (sx == Outside || sy == Outside) return overlay ? None : 0;
    const int at = sy * ScreenWidth + sx;
    const std::uint8_t index = plane[at];
    if (overlay && palette[index] == drawn_[static_cast<std::size_t>(at)]) return None;
    return registerOf[index];
  };
  bool used[257] = {};
  for (int y = y0; y < y1; ++y) {
    const std::uint16_t sy = sourceRow_[static_cast<std::size_t>(y)];
    for (int x = x0; x < x1; ++x) used[pixel(sourceColumn_[static_cast<std::size_t>(x)], sy)] = true;
  }
  for (int k = 0; k < registers; ++k) {
    if (!used[k]) continue;
    std::snprintf(buf, sizeof buf, "#%d;2;%d;%d;%d", k, Percent(static_cast<int>(colours[k] >> 16 & 0xFF), conversion_),
                  Percent(static_cast<int>(colours[k] >> 8 & 0xFF), conversion_),
                  Percent(static_cast<int>(colours[k] & 0xFF), conversion_));
    out += buf;
  }
  for (int band = y0; band < y1; band += 6) {
    const int rowsHere = std::min(6, y1 - band);
    for (int r = 0; r < rowsHere; ++r) {
      const std::uint16_t sy = sourceRow_[static_cast<std::size_t>(band + r)];
      for (int x = 0; x < w; ++x) {
        const std::uint16_t sx = sourceColumn_[static_cast<std::size_t>(x0 + x)];
        band_[static_cast<std::size_t>(r * w + x)] = static_cast<std::uint16_t>(pixel(sx, sy));
      }
    }
    AppendBand(out, w, rowsHere, registers, used);
    out += '-';
  }
  out += "\033\\";
}

void SixelPicture::DrawTiled(std::string& out, int c0, int r0, int c1, int r1, const std::uint8_t* plane,
                             const std::uint32_t (&palette)[256], bool overlay) {
  const int across = std::max(1, largestWidth_ / std::max(1, cellWidth_));
  const int down = std::max(1, largestHeight_ / std::max(1, cellHeight_));
  for (int r = r0; r <= r1; r += down)
    for (int c = c0; c <= c1; c += across)
      DrawCells(out, c, r, std::min(c1, c + across - 1), std::min(r1, r + down - 1), plane, palette, overlay);
}

void SixelPicture::Render(const Frame& frame, std::string& out) {
  // Local copies: the writes to out could otherwise be the frame's, as far
  // as the compiler knows, and every pixel would read them again.
  std::uint32_t palette[256];
  std::memcpy(palette, frame.Rgb, sizeof palette);
  const std::uint8_t* const plane = frame.Plane;
  const ChangeTracker::Changes changes = tracker_.Update(plane, palette);
  const std::size_t begun = out.size();
  if (changes.Whole || (whole_ && changes.Count > 0)) {
    if (changes.Whole) out += "\033[0;40m\033[2J";  // the last row, which no image covers, black too
    if (limit_ == 0 || whole_) {
      DrawTiled(out, 0, 0, columns_ - 1, rows_ - 1, plane, palette, false);
      std::fill(dirty_.begin(), dirty_.end(), std::uint8_t{0});
      left_ = false;
      for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) drawn_[static_cast<std::size_t>(i)] = palette[plane[i]];
      return;
    }
    // Over a slow link, a row of cells at a time, as many as the write
    // takes, the rest in the next writes.
    std::fill(dirty_.begin(), dirty_.end(), static_cast<std::uint8_t>(Changed | Opaque));
  }
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& s = changes.Rects[i];
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!columnReach_.Map(s.X, s.X + s.Width - 1, c0, c1) || !rowReach_.Map(s.Y, s.Y + s.Height - 1, r0, r1)) continue;
    for (int r = r0; r <= r1; ++r) {
      std::uint8_t* row = &dirty_[static_cast<std::size_t>(r * columns_)];
      for (int c = c0; c <= c1; ++c) row[c] |= Changed;
    }
  }
  // Each run of changed cells along a row of cells, as one image; runs
  // a few unchanged cells apart as one (an image's start and registers
  // cost more than drawing the cells between again). Where a write is
  // limited, from the row where the last one stopped.
  constexpr int Gap = 4;
  left_ = false;
  for (int k = 0; k < rows_ && !left_; ++k) {
    const int r = (nextRow_ + k) % rows_;
    std::uint8_t* row = &dirty_[static_cast<std::size_t>(r * columns_)];
    for (int c = 0; c < columns_; ++c) {
      if (row[c] == 0) continue;
      if (limit_ != 0 && out.size() - begun >= limit_) {
        nextRow_ = r;
        left_ = true;
        break;
      }
      int end = c;
      bool opaque = (row[c] & Opaque) != 0;
      for (int next = c + 1; next < columns_ && next <= end + 1 + Gap; ++next)
        if (row[next] != 0) end = next, opaque = opaque || (row[next] & Opaque) != 0;
      std::memset(row + c, 0, static_cast<std::size_t>(end - c + 1));
      DrawTiled(out, c, r, end, r, plane, palette, overlay_ && !opaque);
      c = end;
    }
  }
  if (overlay_) {
    // What is left is drawn opaque when its turn comes: the colours kept
    // below are the frame's, not what the terminal has there.
    if (left_)
      for (std::uint8_t& d : dirty_)
        if (d != 0) d |= Opaque;
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) drawn_[static_cast<std::size_t>(i)] = palette[plane[i]];
  }
}

bool SixelPicture::Configure(const CellGeometry& g, const TerminalChoice& choice) {
  SetPercent(choice.SixelColours);
  SetOverlay(choice.SixelOverlay);
  SetLargestImage(choice.SixelWidth, choice.SixelHeight);
  SetWhole(choice.SixelWhole);
  int cellWidth = 0, cellHeight = 0;
  if (!PixelCells(g, cellWidth, cellHeight)) return false;
  Configure(g.Columns, g.Rows, cellWidth, cellHeight);
  return true;
}

int SixelPicture::Percent(int component, SixelPercent conversion) {
  // How far from the component the terminal lands for percentage p.
  const auto off = [component, conversion](int p) {
    const int scaled16 = std::abs(((p * 65535 / 100) >> 8) - component);
    const int truncated = std::abs(p * 255 / 100 - component);
    return conversion == SixelPercent::Scaled16    ? scaled16
           : conversion == SixelPercent::Truncated ? truncated
                                                   : std::max(scaled16, truncated);
  };
  const int nearest = (component * 100 + 127) / 255;
  int best = nearest;
  for (const int p : {nearest - 1, nearest + 1})
    if (p >= 0 && p <= 100 && off(p) < off(best)) best = p;
  return best;
}

std::unique_ptr<Painter> MakeSixelPainter(TerminalOutput) { return std::make_unique<SixelPicture>(); }
