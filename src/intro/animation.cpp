#include "intro/animation.h"

#include "intro/motion_tables.h"
#include "vga/vga.h"

namespace {

template <bool Traced>
void FrameStep() {
  Phase = static_cast<Integer>(Phase + 1);
  if (Phase == AngleSteps) Phase = 1;  // 627 is followed by 1
  const Integer s = SinTable[static_cast<std::size_t>(Phase)];
  const Integer c = CosTable[static_cast<std::size_t>(Phase)];

  // Each dot is erased and redrawn before the next one is touched: a later
  // dot's erase may blank what an earlier one drew this frame, and the
  // picture depends on that order. Products stay within 16 bits (at most
  // 122 * 100) and C++ division truncates toward zero, as the motion needs.
  for (std::size_t i = 1; i <= DotCount; ++i) {
    Integer x1 = static_cast<Integer>(DotX[i] * s / 100);
    Integer y1 = static_cast<Integer>(DotDepth[i] * c / 100);
    const auto x2 = static_cast<Integer>(160 - x1);
    const auto y2 = static_cast<Integer>(DotY[i] - y1);
    x1 = static_cast<Integer>(x1 + 160);
    y1 = static_cast<Integer>(y1 + DotY[i]);
    PlotPixelAs<Traced>(PrevX1[i], PrevY1[i], EraseColour);
    PlotPixelAs<Traced>(x1, y1, PrimaryColour);
    PlotPixelAs<Traced>(PrevX2[i], PrevY2[i], EraseColour);
    PlotPixelAs<Traced>(x2, y2, MirrorColour);
    PrevX1[i] = x1;
    PrevY1[i] = y1;
    PrevX2[i] = x2;
    PrevY2[i] = y2;
  }
}

}  // namespace

void AnimateFrame() {
  Trace(TraceKind::AnimateFrame);
  // One test a frame instead of one a pixel; nothing installs a tracer mid-frame.
  if (Tracer != nullptr)
    FrameStep<true>();
  else
    FrameStep<false>();
}
