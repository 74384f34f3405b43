// Steps frames at mode 13h's own refresh rate on the monotonic clock, with
// absolute deadlines so the rate never drifts, sleeping between frames.
#pragma once

#include <cstdint>

inline constexpr double Mode13hHz = 70.086;

class FramePacer {
 public:
  // 1 / 70.086 Hz in nanoseconds.
  static constexpr std::int64_t PeriodNs = 14268185;

  // Sleeps until the next frame's deadline. A deadline missed by more than a
  // few frames (a suspend, a debugger) starts the clock afresh instead of
  // racing through the missed frames. Returns early if a signal arrives.
  void WaitForNextFrame();
  static std::int64_t NowNs();

 private:
  std::int64_t next_ = 0;
};
