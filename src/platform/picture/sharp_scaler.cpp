#include "platform/picture/sharp_scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/picture/row_compare.h"
#include "vga/adapter.h"

std::vector<SharpScaler::Tap> SharpScaler::AxisTaps(int source, int output) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(output, 0)));
  if (source <= 0 || output <= 0) return taps;
  const long k = std::max(1, output / source);  // the whole-number pre-scale
  const long scaled = source * k;
  for (int i = 0; i < output; ++i) {
    // The centre of output pixel i in pre-scaled pixels, in 256ths, less half
    // a pixel: the linear scale samples between the two pre-scaled pixels
    // around it.
    const long p = ((2L * i + 1) * scaled * 256) / (2L * output) - 128;
    const long p0 = p < 0 ? 0 : p / 256;
    const long frac = p < 0 ? 0 : p % 256;
    const long s0 = std::min<long>(p0 / k, source - 1);
    const long s1 = std::min<long>((p0 + 1) / k, source - 1);
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.First = static_cast<std::uint16_t>(s0);
    t.Second = static_cast<std::uint16_t>(s1);
    t.Weight = s0 == s1 ? 0 : static_cast<std::uint16_t>(frac);
  }
  return taps;
}

void SharpScaler::Configure(int outputWidth, int outputHeight) {
  if (outputWidth == outputWidth_ && outputHeight == outputHeight_) return;
  outputWidth_ = outputWidth;
  outputHeight_ = outputHeight;
  target_ = FitFourByThree(outputWidth, outputHeight);
  columns_ = AxisTaps(ScreenWidth, target_.Width);
  rows_ = AxisTaps(ScreenHeight, target_.Height);
  for (auto& row : expanded_) row.assign(static_cast<std::size_t>(target_.Width), 0);

  // The output pixels each source column and row reaches: as First, or as
  // Second with a weight.
  auto reach = [](const std::vector<Tap>& taps, int source, std::vector<int>& first,
                  std::vector<int>& last) {
    first.assign(static_cast<std::size_t>(source), -1);
    last.assign(static_cast<std::size_t>(source), -1);
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
      const Tap& t = taps[static_cast<std::size_t>(i)];
      for (const int s : {static_cast<int>(t.First), t.Weight != 0 ? static_cast<int>(t.Second) : -1}) {
        if (s < 0) continue;
        auto& f = first[static_cast<std::size_t>(s)];
        if (f < 0) f = i;
        last[static_cast<std::size_t>(s)] = i;
      }
    }
  };
  reach(columns_, ScreenWidth, columnFirst_, columnLast_);
  reach(rows_, ScreenHeight, rowFirst_, rowLast_);
  drawn_.assign(static_cast<std::size_t>(VisibleBytes), 0);
  drawnValid_ = false;
}

namespace {


inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  if (a == b || w == 0) return a;
  const std::uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8 & 0xFF00FF;
  const std::uint32_t g = ((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w) >> 8 & 0x00FF00;
  return rb | g;
}

}  // namespace

const std::uint32_t* SharpScaler::ExpandedRow(int sourceRow, const std::uint8_t* picture,
                                              const std::uint32_t (&palette)[256]) {
  for (int i = 0; i < 2; ++i)
    if (expandedRow_[i] == sourceRow) return expanded_[i].data();
  // Rows are asked for in ascending order: the older of the two goes.
  const int slot = expandedRow_[0] < expandedRow_[1] ? 0 : 1;
  const std::uint8_t* src = picture + sourceRow * ScreenWidth;
  std::uint32_t* out = expanded_[slot].data();
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const Tap& t = columns_[x];
    out[x] = Blend(palette[src[t.First]], palette[src[t.Second]], t.Weight);
  }
  expandedRow_[slot] = sourceRow;
  return out;
}

void SharpScaler::Draw(const std::uint8_t* picture, const std::uint32_t (&palette)[256],
                       std::uint32_t* out, int pitch) {
  expandedRow_[0] = expandedRow_[1] = -1;
  const auto width = static_cast<std::size_t>(outputWidth_);
  for (int y = 0; y < outputHeight_; ++y) {
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch;
    if (y < target_.Y || y >= target_.Y + target_.Height) {
      std::memset(line, 0, width * 4);
      continue;
    }
    std::memset(line, 0, static_cast<std::size_t>(target_.X) * 4);
    const std::size_t right = static_cast<std::size_t>(target_.X + target_.Width);
    std::memset(line + right, 0, (width - right) * 4);
    std::uint32_t* dst = line + target_.X;
    const Tap& t = rows_[static_cast<std::size_t>(y - target_.Y)];
    const std::uint32_t* a = ExpandedRow(t.First, picture, palette);
    if (t.Weight == 0) {
      std::memcpy(dst, a, static_cast<std::size_t>(target_.Width) * 4);
      continue;
    }
    const std::uint32_t* b = ExpandedRow(t.Second, picture, palette);
    for (int x = 0; x < target_.Width; ++x) dst[x] = Blend(a[x], b[x], t.Weight);
  }
}

void SharpScaler::Remember(const std::uint8_t* picture, const std::uint32_t (&palette)[256],
                           const std::uint32_t* out, int pitch) {
  std::memcpy(drawn_.data(), picture, static_cast<std::size_t>(VisibleBytes));
  std::memcpy(drawnPalette_, palette, sizeof drawnPalette_);
  drawnOut_ = out;
  drawnPitch_ = pitch;
  drawnValid_ = true;
}

// The same sums as Draw, for the output pixels of one rectangle of the picture.
void SharpScaler::DrawRect(const ScaleRect& r, const std::uint8_t* picture,
                           const std::uint32_t (&palette)[256], std::uint32_t* out, int pitch) const {
  for (int y = r.Y; y < r.Y + r.Height; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y - target_.Y)];
    const std::uint8_t* a = picture + t.First * ScreenWidth;
    const std::uint8_t* b = picture + t.Second * ScreenWidth;
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = r.X; x < r.X + r.Width; ++x) {
      const Tap& c = columns_[static_cast<std::size_t>(x - target_.X)];
      const std::uint32_t top = Blend(palette[a[c.First]], palette[a[c.Second]], c.Weight);
      line[x] = t.Weight == 0
                    ? top
                    : Blend(top, Blend(palette[b[c.First]], palette[b[c.Second]], c.Weight), t.Weight);
    }
  }
}

// Merges a changed rectangle of source row sourceRow into one of the rows
// above that it touches, or adds it; too many, and one bounding box is sent.
void SharpScaler::AddRect(const ScaleRect& r, int sourceRow) {
  for (int i = rectCount_ - 1; i >= 0; --i) {
    if (rectLastRow_[i] < sourceRow - 1) continue;
    ScaleRect& m = rects_[i];
    if (r.X > m.X + m.Width || m.X > r.X + r.Width) continue;
    const int left = std::min(m.X, r.X), right = std::max(m.X + m.Width, r.X + r.Width);
    const int top = std::min(m.Y, r.Y), bottom = std::max(m.Y + m.Height, r.Y + r.Height);
    m = {left, top, right - left, bottom - top};
    rectLastRow_[i] = sourceRow;
    return;
  }
  if (rectCount_ == MaxRects) {
    overflow_ = true;
    return;
  }
  rects_[rectCount_] = r;
  rectLastRow_[rectCount_++] = sourceRow;
}

SharpScaler::Changes SharpScaler::DrawChanged(const std::uint8_t* picture,
                                              const std::uint32_t (&palette)[256],
                                              std::uint32_t* out, int pitch) {
  // Smaller than the picture, some source pixels reach no output pixel:
  // always drawn whole there.
  const bool shrunk = target_.Width < ScreenWidth || target_.Height < ScreenHeight;
  if (!drawnValid_ || shrunk || out != drawnOut_ || pitch != drawnPitch_ ||
      std::memcmp(palette, drawnPalette_, sizeof drawnPalette_) != 0) {
    Draw(picture, palette, out, pitch);
    Remember(picture, palette, out, pitch);
    rects_[0] = {0, 0, outputWidth_, outputHeight_};
    return {rects_, 1};
  }
  // Source pixels closer than this along a row are redrawn as one run.
  constexpr int Gap = 8;
  rectCount_ = 0;
  overflow_ = false;
  int minX = outputWidth_, minY = outputHeight_, maxX = -1, maxY = -1;
  for (int row = 0; row < ScreenHeight; ++row) {
    const std::uint8_t* now = picture + row * ScreenWidth;
    std::uint8_t* before = drawn_.data() + row * ScreenWidth;
    if (std::memcmp(now, before, ScreenWidth) == 0) continue;
    int x = 0;
    for (;;) {
      x = FirstDifference(now, before, x);
      if (x == ScreenWidth) break;
      // The run goes on while the next difference is closer than Gap.
      int end = x;  // the last changed column of the run
      for (;;) {
        const int next = FirstDifference(now, before, end + 1);
        if (next == ScreenWidth || next - end > Gap) break;
        end = next;
      }
      const ScaleRect r{target_.X + columnFirst_[static_cast<std::size_t>(x)],
                        target_.Y + rowFirst_[static_cast<std::size_t>(row)],
                        columnLast_[static_cast<std::size_t>(end)] - columnFirst_[static_cast<std::size_t>(x)] + 1,
                        rowLast_[static_cast<std::size_t>(row)] - rowFirst_[static_cast<std::size_t>(row)] + 1};
      DrawRect(r, picture, palette, out, pitch);
      AddRect(r, row);
      minX = std::min(minX, r.X), minY = std::min(minY, r.Y);
      maxX = std::max(maxX, r.X + r.Width), maxY = std::max(maxY, r.Y + r.Height);
      x = end + 1;
    }
    std::memcpy(before, now, ScreenWidth);
  }
  if (overflow_) {
    rects_[0] = {minX, minY, maxX - minX, maxY - minY};
    rectCount_ = 1;
  }
  return {rects_, rectCount_};
}
