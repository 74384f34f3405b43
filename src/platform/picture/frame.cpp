/*
 * Points the frame at the adapter's own memory; only Rgb is copied.
 */
#include "platform/picture/frame.h"

#include "platform/picture/colour.h"

void TakeFrame(Frame& frame) {
  frame.Plane = ScreenPlane;
  frame.Dac = Dac.Entries;
  DacToRgb(frame.Rgb);
}
