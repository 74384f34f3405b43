// One way of drawing the picture in the terminal: the backend picks one
// from the table of painters (painters.h) for the --format chosen, lays it
// out on the terminal's cells and hands it each frame. Each keeps what it
// last drew and writes only what changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/picture/frame.h"
#include "platform/terminal/terminal_facts.h"

// The terminal's text area, as the backend measured it.
struct CellGeometry {
  int Columns = 80, Rows = 24;  // no more than the picture ever needs
  long Width = 0, Height = 0;   // the text area in pixels, 0 unknown
  // The shape of a cell, width to height, as a ratio in ints: 1 : 2 unless
  // the pixel size says otherwise.
  int CellWidth = 1, CellHeight = 2;
};

// The cell's size in pixels, for a painter that draws pixels: false where
// the text area's size in pixels is unknown, or past what any picture needs.
inline bool PixelCells(const CellGeometry& g, int& cellWidth, int& cellHeight) {
  if (g.Width <= 0 || g.Height <= 0 || g.Width > 16384 || g.Height > 16384) return false;
  cellWidth = static_cast<int>(g.Width / g.Columns);
  cellHeight = static_cast<int>(g.Height / g.Rows);
  return true;
}

class Painter {
 public:
  virtual ~Painter() = default;
  // Lays the picture out; the next Render draws all of it. False if it
  // cannot draw there (graphics without the text area's size in pixels):
  // the backend draws with cells instead.
  virtual bool Configure(const CellGeometry& geometry, const TerminalChoice& choice) = 0;
  // The terminal no longer shows what was drawn (a stop, a clear, a write
  // given up): all of it anew at the next Render.
  virtual void Invalidate() = 0;
  // Appends what brings the terminal from the last frame drawn to this
  // one; nothing if nothing changed.
  virtual void Render(const Frame& frame, std::string& out) = 0;
  // What takes the picture off the terminal on every way out, a signal
  // handler's included (so static bytes); empty where leaving the
  // alternate screen does it.
  virtual std::string_view Goodbye() const { return {}; }
  // Whether a frame may be wrapped in synchronized output (mode 2026).
  virtual bool Synchronized() const { return true; }
  // Called before Render: about how many bytes a write should carry, over
  // a link that carries few (0: any number). A painter that can stop
  // between whole images does so once it has written that many, and draws
  // what it left at the next Render (from the frame it is handed then: the
  // same one while Pending): the screen comes to the picture over a few
  // writes, and a key never waits behind more than about that many bytes.
  void LimitBytes(std::size_t bytes) { limit_ = bytes; }
  // Whether the last Render stopped short of the frame: the backend hands
  // the same frame again until it is all out, so that the screen shows
  // one frame after another rather than pieces of several.
  virtual bool Pending() const { return false; }

 protected:
  std::size_t limit_ = 0;
};
