// The picture in a terminal that shows sixel images: at the text area's
// size in pixels less its last row (so that an image never scrolls the
// screen), 4:3, centred, black around, with the sharp scaler's geometry
// but each output pixel the colour of the source pixel that covers most of
// it (sixel colours are registers: the DAC's colours, a handful, one
// register each). Each frame only the cells that changed are drawn again,
// as a sixel image in place; where the terminal keeps what a transparent
// pixel covers, only their pixels that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/change_tracker.h"
#include "platform/picture/sharp_scaler.h"
#include "platform/terminal/painter.h"
#include "platform/terminal/terminal_facts.h"

class SixelPicture final : public Painter {
 public:
  // Lays the picture out on columns x rows cells of cellWidth x
  // cellHeight pixels; the next Render draws everything.
  void Configure(int columns, int rows, int cellWidth, int cellHeight);
  // The same on the terminal's cells, where their size in pixels is
  // known, with how the terminal takes colours and transparency.
  bool Configure(const CellGeometry& geometry, const TerminalChoice& choice) override;
  void Invalidate() override {
    tracker_.Invalidate(ChangeTracker::Reason::Resumed);
    left_ = false;
  }
  void Render(const Frame& frame, std::string& out) override;
  bool Pending() const override { return left_; }

  // Called before Render: how the terminal reads percentages.
  void SetPercent(SixelPercent conversion) { conversion_ = conversion; }
  // Called before Render: whether a frame's images may leave the pixels
  // that did not change to what the terminal has (transparent), for a
  // terminal that keeps them.
  void SetOverlay(bool overlay) { overlay_ = overlay; }
  // Called before Render: the largest image the terminal draws. A larger
  // picture, or run of changed cells, goes as several images side by side
  // and below, each of whole cells within it.
  void SetLargestImage(int width, int height) { largestWidth_ = width, largestHeight_ = height; }
  // Called before Render: every frame that changes drawn whole, its images
  // covering all earlier ones (for a terminal that keeps images partly in
  // view and runs out of room for them).
  void SetWhole(bool whole) { whole_ = whole; }

  // A register's colour in whole percent, as sixel gives it, for an 8-bit
  // component: the percentage the terminal turns back nearest to it (for an
  // unknown terminal, the one nearest under the worse of both ways).
  static int Percent(int component, SixelPercent conversion);

 private:
  SixelPercent conversion_ = SixelPercent::Unknown;
  bool overlay_ = false;
  int largestWidth_ = 1000, largestHeight_ = 1000;
  bool whole_ = false;
  // DrawCells for cells c0 to c1 and rows r0 to r1, in images within the
  // largest size.
  void DrawTiled(std::string& out, int c0, int r0, int c1, int r1, const std::uint8_t* plane,
                 const std::uint32_t (&palette)[256], bool overlay);
  // With overlay, only the pixels whose source pixel changed since it was
  // drawn are given: the others stay as the terminal has them.
  void DrawCells(std::string& out, int c0, int r0, int c1, int r1, const std::uint8_t* plane,
                 const std::uint32_t (&palette)[256], bool overlay);
  void AppendBand(std::string& out, int w, int rowsHere, int registers, const bool (&used)[257]) const;
  static constexpr int None = 256;  // no register: left as it is

  int columns_ = 0, rows_ = 0, cellWidth_ = 0, cellHeight_ = 0;
  int width_ = 0, height_ = 0;  // in pixels
  ScaleRect target_{};
  std::vector<std::uint16_t> sourceColumn_, sourceRow_;  // per output pixel, -1 (0xFFFF) in the black
  AxisReach columnReach_, rowReach_;  // source pixel to cell
  ChangeTracker tracker_;
  // Per cell: Changed since it was drawn, and Opaque where the colours
  // kept for it are not what the terminal shows (a write left it out).
  static constexpr std::uint8_t Changed = 1, Opaque = 2;
  std::vector<std::uint8_t> dirty_;
  int nextRow_ = 0;     // where a limited write goes on
  bool left_ = false;   // cells left for the next write
  std::vector<std::uint16_t> band_;  // one band's register per pixel, None where left
  std::vector<std::uint32_t> drawn_;  // per source pixel, the colour last drawn
};
