#include "platform/picture/sharp_scaler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vga/adapter.h"

std::vector<SharpScaler::Tap> SharpScaler::AxisTaps(int source, int output) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(output, 0)));
  if (source <= 0 || output <= 0) return taps;
  const std::int64_t k = std::max(1, output / source);  // the whole-number pre-scale
  const std::int64_t scaled = source * k;
  for (int i = 0; i < output; ++i) {
    // The centre of output pixel i in pre-scaled pixels, in 256ths, less half
    // a pixel: the linear scale samples between the two pre-scaled pixels
    // around it.
    // (In 64 bits: a wide output passes 32, where long is 32 bits, as in WebAssembly.)
    const std::int64_t p = ((2 * std::int64_t{i} + 1) * scaled * 256) / (2 * std::int64_t{output}) - 128;
    const std::int64_t p0 = p < 0 ? 0 : p / 256;
    const std::int64_t frac = p < 0 ? 0 : p % 256;
    const std::int64_t s0 = std::min<std::int64_t>(p0 / k, source - 1);
    const std::int64_t s1 = std::min<std::int64_t>((p0 + 1) / k, source - 1);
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
  target_ = FitPicture(outputWidth, outputHeight, scaling_);
  columns_ = AxisTaps(ScreenWidth, target_.Width);
  rows_ = AxisTaps(ScreenHeight, target_.Height);
  for (auto& row : expanded_) row.assign(static_cast<std::size_t>(target_.Width), 0);

  // The output pixels each source column and row reaches: as First, or as
  // Second with a weight.
  auto reach = [](const std::vector<Tap>& taps, int source, AxisReach& r) {
    r.Reset(source);
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
      const Tap& t = taps[static_cast<std::size_t>(i)];
      r.Add(t.First, i);
      if (t.Weight != 0) r.Add(t.Second, i);
    }
    r.Finish();
  };
  reach(columns_, ScreenWidth, columnReach_);
  reach(rows_, ScreenHeight, rowReach_);
  if (look_ == Look::Crt) {
    rowGains_ = ScanlineGains(target_.Height);
    crtRow_.assign(static_cast<std::size_t>(target_.Width + 2 * Spread), 0);
  }
  tracker_.Invalidate(ChangeTracker::Reason::NewSize);
}

std::vector<int> SharpScaler::ScanlineGains(int height) {
  std::vector<int> gains(static_cast<std::size_t>(std::max(height, 0)), 256);
  if (height <= 0) return gains;
  // The gap's depth in 256ths: half the line's light at the gap where a
  // line is three output rows or more; none under two rows (a gap there
  // could only beat with the rows, every few lines), between in proportion.
  constexpr std::int64_t Lines = 400;
  const std::int64_t rowsPerLine256 = height * std::int64_t{256} / Lines;
  const std::int64_t depth = 128 * std::clamp<std::int64_t>(rowsPerLine256 - 512, 0, 256) / 256;
  // Each row's brightness by where its centre falls in its line (0 to 255:
  // the line's top to its bottom), bright in the middle, the depth less at
  // the edges; then all scaled so that their mean is 1.
  std::vector<std::int64_t> light(gains.size());
  std::int64_t total = 0;
  for (int i = 0; i < height; ++i) {
    const std::int64_t at = ((2 * std::int64_t{i} + 1) * Lines * 256 / (2 * std::int64_t{height})) % 256;
    const std::int64_t off = std::abs(2 * at - 255);  // 0 at the centre, 255 at an edge
    light[static_cast<std::size_t>(i)] = 65536 - depth * off * off / 255 * 256 / 255;
    total += light[static_cast<std::size_t>(i)];
  }
  for (int i = 0; i < height; ++i)
    gains[static_cast<std::size_t>(i)] = static_cast<int>(light[static_cast<std::size_t>(i)] * 256 * height / total);
  return gains;
}

int SharpScaler::GrilleGain(int column, int channel) {
  // Each stripe's own colour at 5 / 4, the other two at 7 / 8: 1 on average.
  return column % 3 == channel ? 320 : 224;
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

namespace {

// A channel's light scaled by gain (256ths), in the mid-tones: the change
// is gain - 1 times 2 v (255 - v) / 255, none at 0 or 255, and never past
// either for gains between 1 / 2 and 3 / 2.
struct MidTones {
  int Weight[256];
  constexpr MidTones() : Weight() {
    for (int v = 0; v < 256; ++v) Weight[v] = 2 * v * (255 - v) / 255;
  }
};
constexpr MidTones Mid;


}  // namespace

void SharpScaler::CrtPixels(const std::uint32_t* sharp, int x0, int x1, int y, std::uint32_t* line) const {
  // The gains less 1 of this row, by grille phase and by the byte each
  // channel is in (bits 0, 8, 16).
  const int rowGain = rowGains_[static_cast<std::size_t>(y - target_.Y)];
  int gains[3][3];
  for (int phase = 0; phase < 3; ++phase)
    for (int byte = 0; byte < 3; ++byte) {
      const int colour = byte * 8 == redShift_ ? 0 : byte == 1 ? 1 : 2;  // red, green, blue
      gains[phase][byte] = rowGain * GrilleGain(phase, colour) / 256 - 256;
    }
  auto scaled = [](int v, int less1) { return std::clamp(v + ((less1 * Mid.Weight[v] + 128) >> 8), 0, 255); };
  int phase = x0 % 3;
  for (int x = x0; x < x1; ++x, phase = phase == 2 ? 0 : phase + 1) {
    const std::uint32_t* s = sharp + x;
    const std::uint32_t b = s[-1], c = s[0], d = s[1];
    int v0, v1, v2;
    if (b == c && d == c) {  // no spread within one colour (most of the picture)
      if (c == 0) {
        line[x] = 0;
        continue;
      }
      v0 = static_cast<int>(c & 0xFF), v1 = static_cast<int>(c >> 8 & 0xFF), v2 = static_cast<int>(c >> 16 & 0xFF);
    } else {
      // The spread, 4, 24, 4 in 32nds, two channels at once (each sum
      // fits its 16 bits), rounded.
      const std::uint32_t rb = 4 * ((b & 0xFF00FF) + (d & 0xFF00FF)) + 24 * (c & 0xFF00FF) + 0x100010;
      const std::uint32_t g = 4 * ((b & 0xFF00) + (d & 0xFF00)) + 24 * (c & 0xFF00) + 0x1000;
      v0 = static_cast<int>(rb >> 5 & 0xFF), v1 = static_cast<int>(g >> 13 & 0xFF), v2 = static_cast<int>(rb >> 21 & 0xFF);
    }
    const int(&gain)[3] = gains[phase];
    line[x] = static_cast<std::uint32_t>(scaled(v2, gain[2])) << 16 | static_cast<std::uint32_t>(scaled(v1, gain[1])) << 8 |
              static_cast<std::uint32_t>(scaled(v0, gain[0]));
  }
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
    // The CRT look draws from the sharp row, kept apart with black either side.
    std::uint32_t* dst = look_ == Look::Crt ? crtRow_.data() + Spread : line + target_.X;
    const Tap& t = rows_[static_cast<std::size_t>(y - target_.Y)];
    const std::uint32_t* a = ExpandedRow(t.First, picture, palette);
    if (t.Weight == 0) {
      std::memcpy(dst, a, static_cast<std::size_t>(target_.Width) * 4);
    } else {
      const std::uint32_t* b = ExpandedRow(t.Second, picture, palette);
      for (int x = 0; x < target_.Width; ++x) dst[x] = Blend(a[x], b[x], t.Weight);
    }
    if (look_ == Look::Crt) CrtPixels(dst - target_.X, target_.X, target_.X + target_.Width, y, line);
  }
}

// The same sums as Draw, for the output pixels of one rectangle of the picture.
void SharpScaler::DrawRect(const ScaleRect& r, const std::uint8_t* picture,
                           const std::uint32_t (&palette)[256], std::uint32_t* out, int pitch) {
  if (look_ == Look::Crt) {
    // The sharp pixels the spread reads, then the look of the rectangle's.
    const int left = target_.X, right = target_.X + target_.Width;
    std::uint32_t* sharp = crtRow_.data() + Spread - left;  // sharp[x] for output column x
    for (int y = r.Y; y < r.Y + r.Height; ++y) {
      const int x0 = std::max(left, r.X - Spread), x1 = std::min(right, r.X + r.Width + Spread);
      // The same sums as below.
      const Tap& t = rows_[static_cast<std::size_t>(y - target_.Y)];
      const std::uint8_t* a = picture + t.First * ScreenWidth;
      const std::uint8_t* b = picture + t.Second * ScreenWidth;
      for (int x = x0; x < x1; ++x) {
        const Tap& c = columns_[static_cast<std::size_t>(x - target_.X)];
        const std::uint32_t top = Blend(palette[a[c.First]], palette[a[c.Second]], c.Weight);
        sharp[x] = t.Weight == 0 ? top : Blend(top, Blend(palette[b[c.First]], palette[b[c.Second]], c.Weight), t.Weight);
      }
      for (int x = r.X - Spread; x < x0; ++x) sharp[x] = 0;
      for (int x = x1; x < r.X + r.Width + Spread; ++x) sharp[x] = 0;
      CrtPixels(sharp, r.X, r.X + r.Width, y, out + static_cast<std::ptrdiff_t>(y) * pitch);
    }
    return;
  }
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

bool SharpScaler::ToOutput(int x0, int x1, int y0, int y1, ScaleRect& out) const {
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!columnReach_.Map(x0, x1, left, right) || !rowReach_.Map(y0, y1, top, bottom)) return false;
  if (look_ == Look::Crt) {  // the spread reaches that far on, within the picture
    left = std::max(0, left - Spread);
    right = std::min(target_.Width - 1, right + Spread);
  }
  out = {target_.X + left, target_.Y + top, right - left + 1, bottom - top + 1};
  return true;
}

SharpScaler::Changes SharpScaler::DrawChanged(const std::uint8_t* picture,
                                              const std::uint32_t (&palette)[256],
                                              std::uint32_t* out, int pitch) {
  if (out != drawnOut_ || pitch != drawnPitch_) tracker_.Invalidate(ChangeTracker::Reason::NewSurface);
  drawnOut_ = out;
  drawnPitch_ = pitch;
  const ChangeTracker::Changes changes = tracker_.Update(picture, palette);
  if (changes.Whole) {
    Draw(picture, palette, out, pitch);
    return OutputOf(changes);
  }
  // Each run is drawn on its own; the merged rectangles, which cover the
  // runs, are what is sent.
  for (int i = 0; i < changes.RunCount; ++i) {
    const ChangeTracker::Run& run = changes.Runs[i];
    ScaleRect r{};
    if (ToOutput(run.First, run.Last, run.Row, run.Row, r)) DrawRect(r, picture, palette, out, pitch);
  }
  return OutputOf(changes);
}

SharpScaler::Changes SharpScaler::OutputOf(const ChangeTracker::Changes& changes) {
  if (changes.Whole) {
    rects_[0] = {0, 0, outputWidth_, outputHeight_};
    return {rects_, 1};
  }
  int count = 0;
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& s = changes.Rects[i];
    if (ToOutput(s.X, s.X + s.Width - 1, s.Y, s.Y + s.Height - 1, rects_[count])) ++count;
  }
  return {rects_, count};
}
