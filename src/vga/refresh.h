// Mode 13h's refresh rate on a VGA, the one definition of it: the 25.175 MHz
// dot clock, 800 dots a line (640 shown), 449 lines a frame (400 shown, each
// of the 200 rows twice). 70.086 Hz; the pacer, the page, the capture tool
// and the exported files all step frames at it.
#pragma once

#include <cstdint>

inline constexpr std::int64_t DotClockHz = 25'175'000;
inline constexpr std::int64_t DotsPerLine = 800;
inline constexpr std::int64_t LinesPerFrame = 449;

// One frame lasts FrameTimeNumerator / FrameTimeDenominator seconds, the
// fraction 359,200 / 25,175,000 in lowest terms.
inline constexpr std::int64_t FrameTimeNumerator = 1'796;
inline constexpr std::int64_t FrameTimeDenominator = 125'875;
static_assert(FrameTimeNumerator * DotClockHz == FrameTimeDenominator * DotsPerLine * LinesPerFrame);

// For start-up conversions only (seconds given on a command line).
inline constexpr double Mode13hHz = static_cast<double>(DotClockHz) / (DotsPerLine * LinesPerFrame);
