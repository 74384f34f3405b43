#include "platform/terminal/kitty_picture.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/terminal/painters.h"
#include "vga/adapter.h"

// The fastest level: a tile is mostly black, which any level packs well.
KittyPicture::KittyPicture() { deflateInit(&zip_, Z_BEST_SPEED); }

KittyPicture::~KittyPicture() { deflateEnd(&zip_); }

void KittyPicture::Configure(int columns, int rows, int cellWidth, int cellHeight) {
  columns = std::max(columns, 1), rows = std::max(rows, 1);
  cellWidth = std::max(cellWidth, 1), cellHeight = std::max(cellHeight, 1);
  if (columns == columns_ && rows == rows_ && cellWidth == cellWidth_ && cellHeight == cellHeight_) return;
  columns_ = columns, rows_ = rows, cellWidth_ = cellWidth, cellHeight_ = cellHeight;
  LayOutTiles();
}

void KittyPicture::LayOutTiles() {
  const int columns = columns_, rows = rows_, cellWidth = cellWidth_, cellHeight = cellHeight_;
  const int tilePixels = slow_ ? SlowTilePixels : TilePixels;
  width_ = columns * cellWidth;
  height_ = rows * cellHeight;
  // Tiles of about 128 x 128 pixels, in whole cells: kitty keeps up with
  // them at 160 x 50 (69 frames a second, against 29-40 with tiles of 64,
  // each an upload of its own); larger ones send more pixels than change
  // and are no faster. Over a slow link, where a few frames a second come
  // anyway, 64: a key then waits behind a quarter of the bytes.
  tileColumns_ = std::max(1, tilePixels / cellWidth);
  tileRows_ = std::max(1, tilePixels / cellHeight);
  tilesAcross_ = (columns + tileColumns_ - 1) / tileColumns_;
  tilesDown_ = (rows + tileRows_ - 1) / tileRows_;
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  dirty_.assign(static_cast<std::size_t>(tilesAcross_) * static_cast<std::size_t>(tilesDown_), 0);
  shown_.assign(dirty_.size(), 0);
  nextTile_ = 0, left_ = false;
  const std::size_t tile = static_cast<std::size_t>(tileColumns_ * cellWidth) * static_cast<std::size_t>(tileRows_ * cellHeight) * 3;
  rgb_.resize(tile);
  packed_.resize(deflateBound(&zip_, static_cast<uLong>(tile)));
  base64_.resize(packed_.size() / 3 * 4 + 8);
  scaler_.Configure(width_, height_);
  scaler_.Invalidate(ChangeTracker::Reason::NewSize);
}

bool KittyPicture::Configure(const CellGeometry& g, const TerminalChoice&) {
  int cellWidth = 0, cellHeight = 0;
  if (!PixelCells(g, cellWidth, cellHeight)) return false;
  Configure(g.Columns, g.Rows, cellWidth, cellHeight);
  return true;
}

namespace {

// The image and its data, deleted.
void DeleteImage(std::string& out, int id) {
  char command[48];
  std::snprintf(command, sizeof command, "\033_Ga=d,d=I,i=%d,q=2\033\\", id);
  out += command;
}

}  // namespace

void KittyPicture::SendTile(std::string& out, int tx, int ty) {
  const int x0 = tx * tileColumns_ * cellWidth_, y0 = ty * tileRows_ * cellHeight_;
  const int w = std::min(tileColumns_ * cellWidth_, width_ - x0), h = std::min(tileRows_ * cellHeight_, height_ - y0);
  // The tile's cells that hold more than black: the image covers only
  // them, the black cells under the picture the rest.
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(width_) + x0;
    int first = 0;
    while (first < w && (row[first] & 0xFFFFFF) == 0) ++first;
    if (first == w) continue;
    int end = w;
    while ((row[end - 1] & 0xFFFFFF) == 0) --end;
    left = std::min(left, first), right = std::max(right, end - 1);
    top = std::min(top, y), bottom = y;
  }
  std::uint8_t& shown = shown_[static_cast<std::size_t>(ty * tilesAcross_ + tx)];
  const int last = shown - 1, id = FirstId + 2 * (ty * tilesAcross_ + tx);
  if (right < 0) {
    // All black: no image at all.
    if (last >= 0) DeleteImage(out, id + last);
    shown = 0;
    return;
  }
  const int c0 = left / cellWidth_, c1 = right / cellWidth_, r0 = top / cellHeight_, r1 = bottom / cellHeight_;
  const int ix = c0 * cellWidth_, iy = r0 * cellHeight_;
  const int iw = std::min(w, (c1 + 1) * cellWidth_) - ix, ih = std::min(h, (r1 + 1) * cellHeight_) - iy;
  std::uint8_t* p = rgb_.data();
  for (int y = y0 + iy; y < y0 + iy + ih; ++y) {
    const std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = x0 + ix; x < x0 + ix + iw; ++x) {
      *p++ = static_cast<std::uint8_t>(row[x] >> 16);
      *p++ = static_cast<std::uint8_t>(row[x] >> 8);
      *p++ = static_cast<std::uint8_t>(row[x]);
    }
  }
  deflateReset(&zip_);
  zip_.next_in = rgb_.data();
  zip_.avail_in = static_cast<uInt>(p - rgb_.data());
  zip_.next_out = packed_.data();
  zip_.avail_out = static_cast<uInt>(packed_.size());
  deflate(&zip_, Z_FINISH);
  const std::size_t packed = packed_.size() - zip_.avail_out;
  gint state = 0, save = 0;
  std::size_t n = g_base64_encode_step(packed_.data(), packed, FALSE, base64_.data(), &state, &save);
  n += g_base64_encode_close(FALSE, base64_.data() + n, &state, &save);
  // On its cell, the cursor left there, under the tile's other id; the
  // last image goes once this one is there. The first chunk carries the
  // keys; m=1 while more follow.
  const int next = last == 0 ? 1 : 0;
  char head[192];
  std::snprintf(head, sizeof head, "\033[%d;%dH", ty * tileRows_ + r0 + 1, tx * tileColumns_ + c0 + 1);
  out += head;
  constexpr std::size_t Chunk = 4096;
  for (std::size_t at = 0;; at += Chunk) {
    const std::size_t size = std::min(Chunk, n - at);
    const bool more = at + size < n;
    if (at == 0)
      std::snprintf(head, sizeof head, "\033_Ga=T,i=%d,p=1,C=1,s=%d,v=%d,f=24,o=z,q=2,m=%d;",
                    id + next, iw, ih, more ? 1 : 0);
    else
      std::snprintf(head, sizeof head, "\033_Gm=%d;", more ? 1 : 0);
    out += head;
    out.append(base64_.data() + at, size);
    out += "\033\\";
    if (!more) break;
  }
  if (last >= 0) DeleteImage(out, id + last);
  shown = static_cast<std::uint8_t>(next + 1);
}

// Every cell black (the 256-colour cube's black, which no theme changes,
// not colour 0, which many do), written as spaces rather than erased in
// that colour, which GNU screen does not do. Each row is reached by HVP,
// which a multiplexer's pass-through leaves to the multiplexer, where the
// tiles' CUP goes outside.
void KittyPicture::PaintBlack(std::string& out) const {
  out += "\033[0;48;5;16m";
  char move[32];
  for (int r = 1; r <= rows_; ++r) {
    std::snprintf(move, sizeof move, "\033[%d;1f", r);
    out += move;
    out.append(static_cast<std::size_t>(columns_), ' ');
  }
  out += "\033[0m";
}

void KittyPicture::Render(const Frame& frame, std::string& out) {
  if (limit_ != 0 && !slow_ && width_ > 0) {
    // Over a slow link a write cannot stop inside a tile: smaller ones,
    // for good (a link found slow stays so, and each change of tiles
    // draws everything again).
    slow_ = true;
    LayOutTiles();
  }
  const SharpScaler::Changes changes = scaler_.DrawChanged(frame.Plane, frame.Rgb, pixels_.data(), width_);
  if (changes.Count == 0 && !left_) return;
  const std::size_t begun = out.size();
  if (changes.Count == 1 && changes.Rects[0].Width == width_ && changes.Rects[0].Height == height_) {
    // Whatever images are left go, with their data, and the cells under
    // them are black: what no image covers.
    out.append(Delete, sizeof Delete - 1);
    PaintBlack(out);
    std::fill(shown_.begin(), shown_.end(), std::uint8_t{0});
  }
  const int tileWidth = tileColumns_ * cellWidth_, tileHeight = tileRows_ * cellHeight_;
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& r = changes.Rects[i];
    if (r.Width <= 0 || r.Height <= 0) continue;
    const int left = r.X / tileWidth, right = std::min(tilesAcross_ - 1, (r.X + r.Width - 1) / tileWidth);
    const int top = r.Y / tileHeight, bottom = std::min(tilesDown_ - 1, (r.Y + r.Height - 1) / tileHeight);
    for (int ty = top; ty <= bottom; ++ty)
      std::memset(&dirty_[static_cast<std::size_t>(ty * tilesAcross_ + left)], 1, static_cast<std::size_t>(right - left + 1));
  }
  // Where a write is limited, from the tile where the last one stopped;
  // what is left waits for the next, drawn from the picture then (the
  // same frame's, while Pending).
  const int tiles = tilesAcross_ * tilesDown_;
  left_ = false;
  for (int k = 0; k < tiles; ++k) {
    const int t = (nextTile_ + k) % tiles;
    std::uint8_t& d = dirty_[static_cast<std::size_t>(t)];
    if (d == 0) continue;
    if (limit_ != 0 && out.size() - begun >= limit_) {
      nextTile_ = t;
      left_ = true;
      return;
    }
    d = 0;
    SendTile(out, t % tilesAcross_, t / tilesAcross_);
  }
}

std::unique_ptr<Painter> MakeKittyPainter(TerminalOutput) { return std::make_unique<KittyPicture>(); }
