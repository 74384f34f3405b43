// "Sharp bilinear" scaling of the 320 x 200 picture to 4:3 in any output
// size, on the CPU: a whole-number nearest-neighbour pre-scale followed by a
// linear scale of the remainder, in one pass. Every source pixel covers the
// same span of output, so a moving dot keeps its size and shape; only the
// one output pixel at each boundary between source pixels is a blend.
//
// The CRT look is drawn from that picture, pixel by pixel and row by row,
// in whole numbers: the 400 lines of a 31 kHz VGA monitor (each of mode
// 13h's 200 lines twice), a row's brightness following where it falls in
// its line (bright at the beam's centre, dark at the gap between lines,
// the gap's depth scaled to the lines' height: none where a line is under
// two pixels, 800 rows, where a gap could only beat with the rows); an
// aperture grille, red, green and blue stripes one
// output pixel wide; a small horizontal spread of each pixel's light (an
// eighth of it to each side). Each is a gain about 1 whose mean over a line, and
// over the grille's three stripes, is 1, applied to the mid-tones (a
// colour channel at 0 or 255 keeps its value, as a bright beam fills the
// gap), so a pixel's average over its area keeps its colour.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/change_tracker.h"
#include "platform/picture/picture_fit.h"

class SharpScaler {
 public:
  // One output pixel along an axis: source pixels First and Second, and the
  // weight of Second in 256ths (0 when the output pixel is pure First).
  struct Tap {
    std::uint16_t First, Second;
    std::uint16_t Weight;
  };
  // The taps of one axis: source of the given size onto the output size.
  static std::vector<Tap> AxisTaps(int source, int output);

  // Lays the picture out for an output of w x h pixels.
  void Configure(int outputWidth, int outputHeight);
  // Whole-pixel scaling or sharp (the default); a change lays the picture
  // out anew at the next Configure, and the next DrawChanged draws all.
  void SetScaling(Scaling scaling) {
    if (scaling == scaling_) return;
    scaling_ = scaling;
    outputWidth_ = outputHeight_ = 0;
  }
  // The exact picture (the default) or the CRT look; a change lays the
  // picture out anew, as SetScaling does.
  void SetLook(Look look) {
    if (look == look_) return;
    look_ = look;
    outputWidth_ = outputHeight_ = 0;
  }
  // Where the palette's colours keep red: in bits 16 to 23 (0xRRGGBB, the
  // default) or in bits 0 to 7 (a canvas's bytes); the grille's stripes
  // follow it.
  void SetRedInLowBits(bool low) { redShift_ = low ? 0 : 16; }
  const ScaleRect& Target() const { return target_; }

  // The CRT look's gain, in 256ths, of output row i of a picture h rows
  // high (its place in its monitor line), and of an output column's colour
  // channel (0 red, 1 green, 2 blue) in the grille; how far the spread
  // reaches.
  static std::vector<int> ScanlineGains(int height);
  static int GrilleGain(int column, int channel);
  static constexpr int Spread = 1;

  // Draws the picture (row-major colour indices, 320 a row) through the
  // palette (0xRRGGBB) into a 32-bit output, bars in black.
  void Draw(const std::uint8_t* picture, const std::uint32_t (&palette)[256], std::uint32_t* out,
            int pitchPixels);

  // Called by a backend each frame instead of Draw when the output keeps
  // what was drawn into it: redraws only the output pixels whose source
  // pixels differ from the picture last drawn there (with the blended
  // pixels at their edges), and returns the output rectangles it changed,
  // merged so that there are few. The output ends up byte for byte as
  // Draw would leave it. A first call, a new size, another output buffer,
  // a palette change or Invalidate draws everything, bars included, and
  // returns the whole output as one rectangle. No rectangles: nothing
  // changed.
  struct Changes {
    const ScaleRect* Rects;
    int Count;
  };
  Changes DrawChanged(const std::uint8_t* picture, const std::uint32_t (&palette)[256],
                      std::uint32_t* out, int pitchPixels);
  // The output rectangles a tracker's changes of source pixels reach at
  // this layout (blended edges included), merged as DrawChanged merges
  // them; the whole output when everything changed. Valid until the next
  // call of this or DrawChanged.
  Changes OutputOf(const ChangeTracker::Changes& changes);
  // Called when the output no longer holds what was drawn (an expose, a
  // new surface, a return from a stop): the next DrawChanged draws
  // everything.
  void Invalidate(ChangeTracker::Reason why = ChangeTracker::Reason::WindowEvent) { tracker_.Invalidate(why); }

  static constexpr int MaxRects = ChangeTracker::MaxRects;

 private:
  void DrawRect(const ScaleRect& r, const std::uint8_t* picture, const std::uint32_t (&palette)[256],
                std::uint32_t* out, int pitch);
  // A rectangle of source pixels as the output pixels it reaches; false if
  // it reaches none.
  bool ToOutput(int x0, int x1, int y0, int y1, ScaleRect& out) const;

  const std::uint32_t* ExpandedRow(int sourceRow, const std::uint8_t* picture,
                                   const std::uint32_t (&palette)[256]);
  // The CRT look of output pixels x0 to x1 - 1 of row y, from the sharp
  // row (sharp[x] the pixel at x; Spread pixels either side readable,
  // black past the picture).
  void CrtPixels(const std::uint32_t* sharp, int x0, int x1, int y, std::uint32_t* line) const;

  int outputWidth_ = 0, outputHeight_ = 0;
  Scaling scaling_ = Scaling::Sharp;
  Look look_ = Look::Exact;
  int redShift_ = 16;
  ScaleRect target_{};
  std::vector<int> rowGains_;          // the CRT look's, per output row of the picture
  std::vector<std::uint32_t> crtRow_;  // a sharp row with Spread black pixels either side
  std::vector<Tap> columns_, rows_;
  std::vector<std::uint32_t> expanded_[2];  // the two source rows last expanded
  int expandedRow_[2] = {-1, -1};

  // For DrawChanged: what the output holds, and which output pixels each
  // source column and row reaches.
  ChangeTracker tracker_;
  const std::uint32_t* drawnOut_ = nullptr;
  int drawnPitch_ = 0;
  AxisReach columnReach_, rowReach_;
  ScaleRect rects_[MaxRects] = {};
};
