#include "intro/animation.h"

#include "intro/motion_tables.h"
#include "vga/vga.h"

namespace {

// One frame's new positions and the plane offsets of its 1,044 writes,
// worked out for all dots before any is drawn. None of it depends on the
// plane, and done apart from the drawing it runs several dots at a time.
Table<Integer, DotCount> NewX1, NewY1, NewX2, NewY2;
Table<std::uint16_t, DotCount> Erase1, Draw1, Erase2, Draw2;

void PlaceDots(Integer s, Integer c) {
  // Products stay within 16 bits (at most 122 * 100) and C++ division
  // truncates toward zero, as the motion needs.
  for (std::size_t i = 1; i <= DotCount; ++i) {
    const auto x = static_cast<Integer>(DotX[i] * s / 100);
    const auto y = static_cast<Integer>(DotDepth[i] * c / 100);
    NewX1[i] = static_cast<Integer>(x + 160);
    NewY1[i] = static_cast<Integer>(y + DotY[i]);
    NewX2[i] = static_cast<Integer>(160 - x);
    NewY2[i] = static_cast<Integer>(DotY[i] - y);
    Erase1[i] = PlaneOffset(PrevX1[i], PrevY1[i]);
    Draw1[i] = PlaneOffset(NewX1[i], NewY1[i]);
    Erase2[i] = PlaneOffset(PrevX2[i], PrevY2[i]);
    Draw2[i] = PlaneOffset(NewX2[i], NewY2[i]);
  }
}

// Each dot is erased and redrawn before the next one is touched: a later
// dot's erase may blank what an earlier one drew this frame, and the
// picture depends on that order.
void DrawDots() {
  for (std::size_t i = 1; i <= DotCount; ++i) {
    ScreenPlane[Erase1[i]] = EraseColour;
    ScreenPlane[Draw1[i]] = PrimaryColour;
    ScreenPlane[Erase2[i]] = EraseColour;
    ScreenPlane[Draw2[i]] = MirrorColour;
  }
}

// The same writes through PlotPixel, for a run that is being watched.
void DrawDotsTraced() {
  for (std::size_t i = 1; i <= DotCount; ++i) {
    PlotPixel(PrevX1[i], PrevY1[i], EraseColour);
    PlotPixel(NewX1[i], NewY1[i], PrimaryColour);
    PlotPixel(PrevX2[i], PrevY2[i], EraseColour);
    PlotPixel(NewX2[i], NewY2[i], MirrorColour);
  }
}

}  // namespace

void AnimateFrame() {
  Trace(TraceKind::AnimateFrame);
  Phase = static_cast<Integer>(Phase + 1);
  if (Phase == AngleSteps) Phase = 1;  // 627 is followed by 1
  PlaceDots(SinTable[static_cast<std::size_t>(Phase)], CosTable[static_cast<std::size_t>(Phase)]);
  // One test a frame instead of one a pixel. A tracer is only ever installed
  // or removed between frame steps (the capture tool removes its own at the
  // first one, before the test below), so the frame is drawn one way whole.
  if (Tracer != nullptr)
    DrawDotsTraced();
  else
    DrawDots();
  PrevX1 = NewX1;
  PrevY1 = NewY1;
  PrevX2 = NewX2;
  PrevY2 = NewY2;
}
