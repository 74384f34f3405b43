// The picture in a terminal that speaks the kitty graphics protocol: drawn
// by the window's sharp scaler at the text area's size in pixels (4:3,
// centred, black around), as tiles of whole cells, each an image of its
// own placed on its cell, over cells painted black. A tile's image covers
// only its cells that hold more than black, and a black tile has none:
// kitty's time goes on drawing its images, every frame, and most of the
// picture is black. Sent whole once, then each frame only the tiles that
// changed, compressed (zlib) and in chunks of at most 4,096 bytes of
// base64. Over a slow link the tiles are smaller, and a write stops between
// them once it holds its share; the rest go in the next writes, of the same
// frame. A changed tile is a new image under the other of its tile's two
// ids, placed over the last before that one is deleted: an image sent again
// under a living id would replace it, which kitty (0.26) counts as new
// storage without giving back the old, until, a few hundred megabytes on,
// it believes its store full and drops every image but the newest (the
// banners gone, only the moving dots left). The terminal answers nothing
// (q=2), so nothing comes back into the keys. (Editing one large image in place, the
// protocol's frame edits, is shown garbled by kitty 0.26 once frames come
// at the intro's rate; whole small images are not.)
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/sharp_scaler.h"
#include "platform/terminal/painter.h"

class KittyPicture final : public Painter {
 public:
  KittyPicture();
  ~KittyPicture();
  KittyPicture(const KittyPicture&) = delete;
  KittyPicture& operator=(const KittyPicture&) = delete;

  // Lays the picture out on columns x rows cells of cellWidth x
  // cellHeight pixels; the next Render sends every tile.
  void Configure(int columns, int rows, int cellWidth, int cellHeight);
  // The same on the terminal's cells, where their size in pixels is known.
  bool Configure(const CellGeometry& geometry, const TerminalChoice& choice) override;
  // The terminal no longer shows the images (a stop, a clear): all anew next.
  void Invalidate() override {
    scaler_.Invalidate(ChangeTracker::Reason::Resumed);
    left_ = false;
  }

  // Appends what brings the terminal's images from the last frame to this
  // one; nothing if nothing changed.
  void Render(const Frame& frame, std::string& out) override;
  // The images are gone only when deleted.
  std::string_view Goodbye() const override { return {Delete, sizeof Delete - 1}; }
  // kitty (0.26) garbles an image sent inside a synchronized update, and
  // each tile is shown whole anyway.
  bool Synchronized() const override { return false; }
  bool Pending() const override { return left_; }

  // Deletes every image on the (alternate) screen and frees its data.
  static constexpr char Delete[] = "\033_Ga=d,d=A,q=2\033\\";
  // The first tile's first image id; tile n has FirstId + 2n and the next.
  static constexpr int FirstId = 1000;
  // A tile's side, about, in pixels.
  static constexpr int TilePixels = 128;
  // The same over a slow link, where what a write holds is the time a key
  // waits behind it.
  static constexpr int SlowTilePixels = 64;

 private:
  void LayOutTiles();
  void SendTile(std::string& out, int tx, int ty);
  void PaintBlack(std::string& out) const;

  int columns_ = 0, rows_ = 0, cellWidth_ = 0, cellHeight_ = 0;
  int width_ = 0, height_ = 0;            // in pixels
  int tileColumns_ = 1, tileRows_ = 1;    // cells a tile
  int tilesAcross_ = 0, tilesDown_ = 0;
  SharpScaler scaler_;
  std::vector<std::uint32_t> pixels_;  // the picture as the terminal has it
  std::vector<std::uint8_t> dirty_;    // per tile, changed since it was sent
  int nextTile_ = 0;                   // where a limited write goes on
  bool left_ = false;                  // tiles left for the next write
  bool slow_ = false;                  // tiles of SlowTilePixels
  std::vector<std::uint8_t> shown_;    // per tile: 0 no image, else 1 + which of its ids
  std::vector<std::uint8_t> rgb_;      // one tile's rows, 3 bytes a pixel
  std::vector<std::uint8_t> packed_;   // the same, deflated
  std::vector<char> base64_;
  z_stream zip_{};
};
