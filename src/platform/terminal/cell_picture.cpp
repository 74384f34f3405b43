#include "platform/terminal/cell_picture.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/picture/banner_guide.h"

namespace {

constexpr std::uint32_t Black = 0;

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

void CellPicture::Configure(const CellLayout& layout) {
  layout_ = layout;
  layout_.Columns = std::max(layout.Columns, 1);
  layout_.Rows = std::max(layout.Rows, 1);
  if (layout_.CellWidth <= 0 || layout_.CellHeight <= 0) layout_.CellWidth = 1, layout_.CellHeight = 2;
  switch (layout_.Glyphs) {
    case TerminalOutput::Spaces: pixelsAcross_ = 1, pixelsDown_ = 1; break;
    case TerminalOutput::Halves: pixelsAcross_ = 1, pixelsDown_ = 2; break;
    case TerminalOutput::Quadrants: pixelsAcross_ = 2, pixelsDown_ = 2; break;
    case TerminalOutput::Sextants: pixelsAcross_ = 2, pixelsDown_ = 3; break;
    case TerminalOutput::Octants: pixelsAcross_ = 2, pixelsDown_ = 4; break;
    default: pixelsAcross_ = 2, pixelsDown_ = 2; break;  // not cells: drawn as quadrants
  }
  // An output pixel is a cell's width over the pixels across by its height
  // over the pixels down.
  picture_ = FitFourByThree(layout_.Columns * pixelsAcross_, layout_.Rows * pixelsDown_,
                            static_cast<long>(layout_.CellWidth) * pixelsDown_,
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
  rows_[0] = spans(ScreenHeight, picture_.Height);
  // A banner's letters are bands two source rows high, B five of them.
  // Where an output row is more than two source rows, even spans put two
  // bands on one row and a letter loses its holes; the columns over each
  // banner then take rows that follow its bands, the fill between the
  // letters giving up what the letters need, where there are rows enough
  // for the shapes of both banners' letters (120 x 40 quadrants; not
  // 80 x 24).
  rowsOf_.assign(xs_.size(), 0);
  for (int b = 1; b <= BannerGuides; ++b) rows_[b].clear();
  if (picture_.Height * 2 < ScreenHeight) {
    for (int b = 1; b <= BannerGuides; ++b)
      rows_[b] = BandSpans(BannerGuide(b - 1).data(), BannerGuideColumns, picture_.Height);
    // Both or neither: where one banner's letters cannot all be kept, the
    // even spans for both.
    if (std::any_of(rows_ + 1, rows_ + 1 + BannerGuides, [](const std::vector<Span>& r) { return r.empty(); }))
      for (int b = 1; b <= BannerGuides; ++b) rows_[b].clear();
    for (int b = 1; b <= BannerGuides && !rows_[b].empty(); ++b)
      for (std::size_t x = 0; x < xs_.size(); ++x)
        if (xs_[x].Last >= BannerGuideLeft(b - 1) && xs_[x].First < BannerGuideLeft(b - 1) + BannerGuideColumns)
          rowsOf_[x] = static_cast<std::uint8_t>(b);
  }
  shown_.assign(static_cast<std::size_t>(layout_.Columns) * static_cast<std::size_t>(layout_.Rows), 0);
  valid_ = false;

  // The cells each source column and row reaches, through the spans (and
  // the row just above a span, which OutputPixel reads too), the rows over
  // the banners as well as the others.
  auto reach = [](const std::vector<Span>& along, int offset, int perCell, bool above, AxisReach& r) {
    for (int i = 0; i < static_cast<int>(along.size()); ++i) {
      const Span& span = along[static_cast<std::size_t>(i)];
      for (int c = above && span.First > 0 ? span.First - 1 : span.First; c <= span.Last; ++c)
        r.Add(c, (offset + i) / perCell);
    }
  };
  columnReach_.Reset(ScreenWidth);
  reach(xs_, picture_.X, pixelsAcross_, false, columnReach_);
  columnReach_.Finish();
  rowReach_.Reset(ScreenHeight);
  for (const std::vector<Span>& rows : rows_) reach(rows, picture_.Y, pixelsDown_, true, rowReach_);
  rowReach_.Finish();
  dirty_.assign(shown_.size(), 0);
  changed_.assign(shown_.size(), 0);
  changedCells_.assign(shown_.size(), 0);
  changedCount_ = 0;
  tracker_.Invalidate(ChangeTracker::Reason::NewSize);
}

std::uint32_t CellPicture::OutputPixel(const Frame& frame, int x, int y) const {
  x -= picture_.X;
  y -= picture_.Y;
  if (x < 0 || y < 0 || x >= picture_.Width || y >= picture_.Height) return Black;
  const Span sx = xs_[static_cast<std::size_t>(x)], sy = RowsOf(x, y);
  // Few source pixels fall on one output pixel: count them in a short list.
  constexpr int MaxKinds = 16;
  std::uint8_t kinds[MaxKinds];
  int counts[MaxKinds];
  int used = 0;
  bool anyBlack = false;
  int brightest = 0;
  std::uint8_t brightestIndex = 0;
  for (int r = sy.First; r <= sy.Last; ++r) {
    const std::uint8_t* row = frame.Plane + r * ScreenWidth;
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
  if (anyBlack) return frame.Rgb[brightestIndex];  // keeps single dots on black
  // The commonest colour; between two as common, the one unlike the
  // source pixel just above (so that a stroke and a hole that share an
  // output pixel alternate down the letter, as they do in the source),
  // else the more prominent.
  int best = 0;
  for (int k = 1; k < used; ++k) {
    if (counts[k] > counts[best]) {
      best = k;
    } else if (counts[k] == counts[best]) {
      const int above = sy.First > 0 ? frame.Plane[(sy.First - 1) * ScreenWidth + sx.First] : -1;
      const bool kUnlike = kinds[k] != above, bestUnlike = kinds[best] != above;
      if (kUnlike != bestUnlike ? kUnlike : prominence_[kinds[k]] > prominence_[kinds[best]]) best = k;
    }
  }
  return frame.Rgb[kinds[best]];
}

CellPicture::Span CellPicture::RowsOf(int x, int y) const {
  return rows_[rowsOf_[static_cast<std::size_t>(x)]][static_cast<std::size_t>(y)];
}

std::vector<CellPicture::Span> CellPicture::BandSpans(const std::uint8_t* guide, int width, int output) {
  constexpr int Source = ScreenHeight;
  output = std::clamp(output, 1, Source);
  constexpr long long Detail = 1LL << 32, Shape = 1LL << 44;
  // The guide's bands: runs of equal rows.
  int band[Source];
  band[0] = 0;
  for (int r = 1; r < Source; ++r)
    band[r] = band[r - 1] + (std::memcmp(guide + r * width, guide + (r - 1) * width, static_cast<std::size_t>(width)) != 0);
  const int bands = band[Source - 1] + 1;
  // What losing a band costs: a band of one row (a diagonal's step) is
  // detail; one of two rows or more (a stroke, a hole, the gap between two
  // letters) is the letter's shape.
  std::vector<long long> loss(static_cast<std::size_t>(bands) + 1, 0);  // of bands 0 .. k - 1
  for (int k = 0, r = 0; k < bands; ++k) {
    int rows = 0;
    while (r < Source && band[r] == k) ++r, ++rows;
    loss[static_cast<std::size_t>(k) + 1] = loss[static_cast<std::size_t>(k)] + (rows > 1 ? Shape : Detail);
  }
  // Each band that is a shape needs an output row of its own: with fewer
  // rows than that, no way keeps them all.
  if (output < loss[static_cast<std::size_t>(bands)] / Shape) return {};
  auto lost = [&](int from, int to) { return to > from ? loss[static_cast<std::size_t>(to)] - loss[static_cast<std::size_t>(from)] : 0; };
  // A span is at most one row longer than the even ones and shows the band
  // that holds more than half its rows (the band's own colours, column by
  // column); a span without one is not taken.
  const int longest = (Source + output - 1) / output + 1;
  std::vector<int> shows(static_cast<std::size_t>(Source * longest), -1);
  for (int first = 0; first < Source; ++first)
    for (int n = 1; n <= longest && first + n <= Source; ++n)
      for (int r = first; r < first + n; ++r) {
        int held = 0;
        for (int q = first; q < first + n; ++q) held += band[q] == band[r];
        if (2 * held > n) shows[static_cast<std::size_t>(first * longest + n - 1)] = band[r];
      }
  auto shown = [&](int first, int n) { return n == 0 ? -1 : shows[static_cast<std::size_t>(first * longest + n - 1)]; };
  // The least cost of i output rows over source rows 0 .. e - 1, the last
  // of them n long: a band no row shows outweighs any drift, and drift is
  // how far each edge is from the even one's (at most two output rows).
  constexpr long long Unreached = LLONG_MAX;
  const long reach = 2L * Source;  // in 1 / output source rows
  const auto at = [longest](int i, int e, int n) {
    return (static_cast<std::size_t>(i) * (Source + 1) + static_cast<std::size_t>(e)) * static_cast<std::size_t>(longest + 1) +
           static_cast<std::size_t>(n);
  };
  std::vector<long long> cost(at(output, Source, longest) + 1, Unreached);
  std::vector<std::uint8_t> before(cost.size(), 0);  // the length of the row before
  cost[at(0, 0, 0)] = 0;
  for (int i = 0; i < output; ++i) {
    const int after = output - i - 1;  // rows still to come
    for (int b = 0; b < Source; ++b)
      for (int k = 0; k <= longest; ++k) {
        const long long so_far = cost[at(i, b, k)];
        if (so_far == Unreached) continue;
        const int last = shown(b - k, k);
        for (int n = 1; n <= longest && b + n <= Source; ++n) {
          const int e = b + n, now = shown(b, n);
          if (now < 0 || Source - e < after || Source - e > after * longest) continue;
          const long drift = std::labs(static_cast<long>(e) * output - static_cast<long>(i + 1) * Source);
          if (drift > reach) continue;
          long long c = so_far + drift + lost(last + 1, now);
          if (e == Source) c += lost(now + 1, bands);
          if (c < cost[at(i + 1, e, n)]) cost[at(i + 1, e, n)] = c, before[at(i + 1, e, n)] = static_cast<std::uint8_t>(k);
        }
      }
  }
  int n = 0;
  for (int k = 1; k <= longest; ++k)
    if (cost[at(output, Source, k)] != Unreached && (n == 0 || cost[at(output, Source, k)] < cost[at(output, Source, n)])) n = k;
  if (n == 0 || cost[at(output, Source, n)] >= Shape) return {};  // too few rows for the letters' shapes
  std::vector<Span> spans(static_cast<std::size_t>(output));
  for (int i = output, e = Source; i > 0; --i) {
    const int k = before[at(i, e, n)];
    spans[static_cast<std::size_t>(i - 1)] = {static_cast<std::uint16_t>(e - n), static_cast<std::uint16_t>(e - 1)};
    e -= n;
    n = k;
  }
  return spans;
}

std::uint8_t CellPicture::Nearest256(std::uint32_t rgb) {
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

std::uint8_t CellPicture::Nearest16(std::uint32_t rgb, bool backgroundOnly) {
  int best = 0;
  for (int i = 1; i < (backgroundOnly ? 8 : 16); ++i)
    if (Distance(rgb, ConsoleColours[i]) < Distance(rgb, ConsoleColours[best])) best = i;
  return static_cast<std::uint8_t>(best);
}

std::uint64_t CellPicture::BlockCell(const Frame& frame, int column, int row) const {
  const int n = pixelsAcross_ * pixelsDown_;  // 4, 6 or 8, in mask order
  std::uint32_t pixel[8];
  for (int i = 0; i < n; ++i) pixel[i] = Shade(OutputPixel(frame, column * 2 + i % 2, row * pixelsDown_ + i / 2));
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
  if (layout_.Colour == TerminalColours::Console16) {
    background = ConsoleColours[Nearest16(background, true)];
    foreground = ConsoleColours[Nearest16(foreground, false)];
  }
  int mask = 0;
  if (foreground != background)
    for (int i = 0; i < n; ++i) {
      const bool lit = layout_.Colour == TerminalColours::Console16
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

std::uint64_t CellPicture::TwoPixelCell(const Frame& frame, int column, int row) const {
  std::uint32_t top = Shade(OutputPixel(frame, column, row * pixelsDown_));
  std::uint32_t bottom = pixelsDown_ == 2 ? Shade(OutputPixel(frame, column, row * 2 + 1)) : top;
  if (layout_.Colour == TerminalColours::Console16) {
    // What the console can show: a blank or a lower half takes one of
    // its 8 background colours, an upper half one of its 16.
    const std::uint32_t background = ConsoleColours[Nearest16(bottom, true)];
    top = top == bottom ? background : ConsoleColours[Nearest16(top, false)];
    bottom = background;
  }
  return std::uint64_t{top} << 32 | bottom;
}

char32_t CellPicture::BlockGlyph(int pixelsDown, int mask) {
  if (mask == (1 << (2 * pixelsDown)) - 1) return U'\u2588';
  return pixelsDown == 4 ? Octant(mask) : pixelsDown == 3 ? Sextant(mask) : Quadrant[mask & 15];
}

bool CellPicture::Update(const Frame& frame) {
  // Prominence is brightness; black (all components 0) never wins.
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = frame.Dac[i];
    prominence_[i] = c.Red + c.Green + c.Blue == 0 ? 0 : 1 + 299 * c.Red + 587 * c.Green + 114 * c.Blue;
  }
  // Only the cells whose source pixels changed are worked out again; all
  // of them after a change of layout or of the DAC.
  if (!valid_) tracker_.Invalidate(ChangeTracker::Reason::Resumed);
  const ChangeTracker::Changes changes = tracker_.Update(frame.Plane, frame.Rgb);
  const bool all = changes.Whole;
  if (!all) {
    if (changes.RunCount == 0) return false;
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
  const int columns = layout_.Columns;
  for (int row = 0; row < layout_.Rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * columns + column);
      if (!all) {
        if (dirty_[at] == 0) continue;
        dirty_[at] = 0;
      }
      const std::uint64_t cell = Blocks() ? BlockCell(frame, column, row) : TwoPixelCell(frame, column, row);
      if (valid_ && shown_[at] == cell) continue;
      shown_[at] = cell;
      changed_[at] = 1;
      changedCells_[changedCount_++] = static_cast<std::uint32_t>(at);
    }
  }
  return true;
}

void CellPicture::Written() {
  for (std::size_t i = 0; i < changedCount_; ++i) changed_[changedCells_[i]] = 0;
  changedCount_ = 0;
  valid_ = true;
}
