#include "intro/motion_tables.h"

#include <cmath>

#include "vga/trace.h"

namespace {
// Nearest integer, halves away from zero (std::round's rule).
Integer RoundToInteger(double value) { return static_cast<Integer>(std::lround(value)); }
}  // namespace

void BuildMotionTables() {
  Trace(TraceKind::BuildMotionTables);
  for (int i = 1; i <= AngleSteps; ++i) {
    const double a = i / 100.0;
    SinTable[static_cast<std::size_t>(i)] = RoundToInteger(std::sin(a) * 100);
    CosTable[static_cast<std::size_t>(i)] = RoundToInteger(std::cos(a) * 100);
  }
  // The depth grows with the distance from the axis and changes sign at row
  // 100: dots above it sway one way, dots below it the other.
  for (std::size_t i = 1; i <= DotCount; ++i) {
    const double h = DotX[i] / 8.0;
    const int s = DotY[i] * DotY[i];  // at most 135 * 135, no wrap
    const double v = 100 - s / 100.0;
    DotDepth[i] = RoundToInteger(v * h / 14);
  }
}
