// What changed in the picture since an output last showed it: the plane and
// the DAC against a copy of what that output was given, as rectangles of
// source pixels. Every output that sends only what changed (the window's
// presenters, the page, the terminal's cells) keeps one, and maps its
// rectangles onto its own pixels or cells with AxisReach.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture_fit.h"

class ChangeTracker {
 public:
  // Why an output no longer holds what it was last given.
  enum class Reason {
    NewSize,      // laid out again
    NewSurface,   // another buffer, or one whose contents are gone
    Palette,      // the colours are to be worked out again
    Resumed,      // back from a stop: the screen may hold anything
    WindowEvent,  // an expose, a move, a change of state
  };

  // A run of changed pixels in one source row, first to last inclusive.
  struct Run {
    std::uint16_t Row, First, Last;
  };
  struct Changes {
    bool Whole;             // all of the picture (first time, invalidated, DAC changed)
    const ScaleRect* Rects;  // source rectangles: every changed pixel is in one
    int Count;              // 0: nothing changed
    const Run* Runs;        // the same changes, row by row (empty when Whole)
    int RunCount;
  };

  // Source pixels closer than this along a row make one run.
  static constexpr int Gap = 8;
  // Rectangles beyond this merge into one bounding box.
  static constexpr int MaxRects = 256;

  ChangeTracker();

  // The next Update reports the whole picture.
  void Invalidate(Reason why) {
    valid_ = false;
    lastReason_ = why;
  }
  bool Valid() const { return valid_; }
  Reason LastInvalidation() const { return lastReason_; }

  // Called once a frame by the output: compares the visible plane (320 x 200
  // indices) and the palette (0xRRGGBB per index) with what was given last,
  // takes them as what the output now holds, and returns what changed. The
  // result stays valid until the next call.
  Changes Update(const std::uint8_t* plane, const std::uint32_t (&palette)[256]);

 private:
  void AddRect(const ScaleRect& r);

  bool valid_ = false;
  Reason lastReason_ = Reason::NewSize;
  std::vector<std::uint8_t> shown_;
  std::uint32_t shownPalette_[256] = {};
  std::vector<Run> runs_;
  int runCount_ = 0;
  ScaleRect rects_[MaxRects] = {};
  int rectLastRow_[MaxRects] = {};  // the last source row merged into each
  int rectCount_ = 0;
  bool overflow_ = false;
};

// Along one axis: which outputs (pixels or cells, numbered from 0 and in
// order) each source pixel reaches. A run of source pixels maps to the span
// of outputs that any of them reaches; a source pixel that reaches none
// (the picture shrunk, or laid out empty) changes nothing.
class AxisReach {
 public:
  // Called before the outputs are added: source pixels 0 .. source - 1.
  void Reset(int source);
  // Called for each output with each source pixel it reads. Where outputs
  // are added by more than one mapping, each must rise with the source
  // pixel, as the union then does.
  void Add(int sourcePixel, int output);
  // Called once all are added.
  void Finish();
  // The outputs reached by source pixels first .. last; false if none.
  bool Map(int first, int last, int& outFirst, int& outLast) const;

 private:
  std::vector<int> first_, last_;  // per source pixel, -1 where unreached
  // The first output reached from a source pixel on, the last up to it.
  std::vector<int> firstFrom_, lastUpTo_;
};
