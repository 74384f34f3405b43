#include "platform/picture/change_tracker.h"

#include <algorithm>
#include <cstring>

#include "platform/picture/row_compare.h"
#include "vga/adapter.h"

namespace {

// A changed pixel, then at least Gap unchanged ones: no row holds more runs.
constexpr int MaxRunsPerRow = ScreenWidth / (ChangeTracker::Gap + 1) + 1;

}  // namespace

ChangeTracker::ChangeTracker()
    : shown_(static_cast<std::size_t>(VisibleBytes), 0),
      runs_(static_cast<std::size_t>(ScreenHeight * MaxRunsPerRow)) {}

// Merges a changed run of source row r.Y into a rectangle of the rows above
// that it touches, or adds one; too many, and one bounding box is reported.
void ChangeTracker::AddRect(const ScaleRect& r) {
  for (int i = rectCount_ - 1; i >= 0; --i) {
    if (rectLastRow_[i] < r.Y - 1) continue;
    ScaleRect& m = rects_[i];
    if (r.X > m.X + m.Width || m.X > r.X + r.Width) continue;
    const int left = std::min(m.X, r.X), right = std::max(m.X + m.Width, r.X + r.Width);
    const int top = std::min(m.Y, r.Y), bottom = std::max(m.Y + m.Height, r.Y + r.Height);
    m = {left, top, right - left, bottom - top};
    rectLastRow_[i] = r.Y;
    return;
  }
  if (rectCount_ == MaxRects) {
    overflow_ = true;
    return;
  }
  rects_[rectCount_] = r;
  rectLastRow_[rectCount_++] = r.Y;
}

ChangeTracker::Changes ChangeTracker::Update(const std::uint8_t* plane, const std::uint32_t (&palette)[256]) {
  const bool paletteChanged = std::memcmp(palette, shownPalette_, sizeof shownPalette_) != 0;
  if (!valid_ || paletteChanged) {
    if (valid_) lastReason_ = Reason::Palette;
    std::memcpy(shown_.data(), plane, static_cast<std::size_t>(VisibleBytes));
    std::memcpy(shownPalette_, palette, sizeof shownPalette_);
    valid_ = true;
    rects_[0] = {0, 0, ScreenWidth, ScreenHeight};
    return {true, rects_, 1, runs_.data(), 0};
  }
  runCount_ = 0;
  rectCount_ = 0;
  overflow_ = false;
  int minX = ScreenWidth, minY = ScreenHeight, maxX = -1, maxY = -1;
  for (int row = 0; row < ScreenHeight; ++row) {
    const std::uint8_t* now = plane + row * ScreenWidth;
    std::uint8_t* before = shown_.data() + row * ScreenWidth;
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
      runs_[static_cast<std::size_t>(runCount_++)] = {static_cast<std::uint16_t>(row),
                                                     static_cast<std::uint16_t>(x),
                                                     static_cast<std::uint16_t>(end)};
      AddRect({x, row, end - x + 1, 1});
      minX = std::min(minX, x), maxX = std::max(maxX, end + 1);
      minY = std::min(minY, row), maxY = row + 1;
      x = end + 1;
    }
    std::memcpy(before, now, ScreenWidth);
  }
  if (overflow_) {
    rects_[0] = {minX, minY, maxX - minX, maxY - minY};
    rectCount_ = 1;
  }
  return {false, rects_, rectCount_, runs_.data(), runCount_};
}

void AxisReach::Reset(int source) {
  const auto n = static_cast<std::size_t>(std::max(source, 0));
  first_.assign(n, -1);
  last_.assign(n, -1);
}

void AxisReach::Add(int sourcePixel, int output) {
  if (sourcePixel < 0 || sourcePixel >= static_cast<int>(first_.size())) return;
  const auto s = static_cast<std::size_t>(sourcePixel);
  if (first_[s] < 0 || output < first_[s]) first_[s] = output;
  last_[s] = std::max(last_[s], output);
}

void AxisReach::Finish() {
  const std::size_t n = first_.size();
  firstFrom_.assign(n, -1);
  lastUpTo_.assign(n, -1);
  int next = -1;
  for (std::size_t s = n; s-- > 0;) {
    if (first_[s] >= 0) next = first_[s];
    firstFrom_[s] = next;
  }
  int previous = -1;
  for (std::size_t s = 0; s < n; ++s) {
    if (last_[s] >= 0) previous = last_[s];
    lastUpTo_[s] = previous;
  }
}

bool AxisReach::Map(int first, int last, int& outFirst, int& outLast) const {
  const int n = static_cast<int>(firstFrom_.size());
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (first > last) return false;
  outFirst = firstFrom_[static_cast<std::size_t>(first)];
  outLast = lastUpTo_[static_cast<std::size_t>(last)];
  // Outputs are added in order, so reach grows with the source pixel: a
  // run that no output reads ends up with its span the wrong way round.
  return outFirst >= 0 && outLast >= 0 && outFirst <= outLast;
}
