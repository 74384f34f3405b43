// Steps frames at mode 13h's own refresh rate on the monotonic clock, with
// absolute deadlines so the rate never drifts, sleeping between frames.
#pragma once

#include <cstdint>

#include "vga/refresh.h"

class FramePacer {
 public:
  // One frame is 800 x 449 / 25,175,000 s = 1,796 / 125,875 s: 125,875
  // frames take exactly 1,796 s. PeriodNs is that rounded down.
  static constexpr std::int64_t FramesPerCycle = FrameTimeDenominator;
  static constexpr std::int64_t CycleNs = FrameTimeNumerator * 1'000'000'000;
  static constexpr std::int64_t PeriodNs = CycleNs / FramesPerCycle;  // 14,268,123

  // Called by a backend after it has shown a frame, with the time now: the
  // time the next frame is due. Deadlines are exact multiples of the frame
  // time from the first, to the nanosecond, so the rate never drifts. A
  // deadline missed by more than a few frames (a suspend, a debugger) starts
  // the clock afresh instead of racing through the missed frames.
  std::int64_t NextDeadline(std::int64_t nowNs);
  // Called by a backend after it has shown a frame: sleeps until the next
  // one is due. Returns early if a signal arrives, or, with wakeFd, as soon
  // as that descriptor has input (a key ends the wait at once): true then.
  bool WaitForNextFrame(int wakeFd = -1);
  // Called by a backend that waits in its own way (for its events): the
  // time the next frame is due.
  std::int64_t NextDeadlineFromNow() { return NextDeadline(NowNs()); }
  // Sleeps until the given time on the monotonic clock, or until wakeFd
  // (if not -1) has input (true then) or a signal arrives.
  static bool WaitUntil(std::int64_t deadlineNs, int wakeFd);
  static std::int64_t NowNs();

 private:
  std::int64_t start_ = 0;  // the time of frame 0 of this cycle
  std::int64_t frame_ = 0;  // frames since start_
  std::int64_t next_ = 0;   // 0 before the first frame
};

// Pacing by the display's vsync, two ways.
//  - Every frame (the default): each frame is shown whole for the same
//    whole number of refreshes, the one nearest to 70.086 Hz,
//    round(R / 70.086) and at least 1. The intro then steps at R / that: 60
//    frames a second on 60 Hz, 75 on 75 Hz, 60 on 120 Hz, 72 on 144 Hz, 82.5
//    on 165 Hz, 80 on 240 Hz.
//  - Real speed: frame k is shown from the first refresh at or after its
//    time, k x 1,796 / 125,875 s, until the next frame's; a frame whose
//    time comes no refresh before the next's is not shown (dropped evenly,
//    where R is under 70.086 Hz), and none is shown early. Counted in whole
//    numbers from the first frame, it never drifts.
// A vsync that does not block (or blocks far too little) cannot pace; the
// frame clock, which is the real speed, takes over.
enum class Pacing { EveryFrame, RealSpeed };

class VsyncPacing {
 public:
  // refreshHz: the display's refresh rate; 0 or less when unknown.
  static int RefreshesFor(int refreshHz);
  // The first refresh at or after frame k's time, counting refresh 0 as
  // frame 0's: ceil(k x R x 1,796 / 125,875).
  static std::int64_t FirstRefreshOf(std::int64_t frame, int refreshHz);

  // Called by a backend when its renderer has vsync, with the display's rate.
  void Start(int refreshHz, Pacing pacing = Pacing::EveryFrame) {
    repeats_ = RefreshesFor(refreshHz), shown_ = 0, hz_ = refreshHz, pacing_ = pacing, frame_ = 0;
  }
  // Refreshes that each frame stays on screen (at the real speed, the most
  // any frame does); 0 when the frame clock paces.
  int RefreshesPerFrame() const { return repeats_; }
  // The refreshes the next frame stays on screen, 0 for one dropped; each
  // call is the next frame's.
  int NextFrameRefreshes();
  // Called by a backend after each vsync-paced present, with the time then.
  // Over the first 30 frames each must take at least half a 70.086 Hz
  // period; false once it has found vsync not to block (then the frame
  // clock paces from here on).
  bool Presented(std::int64_t nowNs);

 private:
  int repeats_ = 0, hz_ = 0;
  Pacing pacing_ = Pacing::EveryFrame;
  std::int64_t shown_ = 0, firstNs_ = 0, frame_ = 0;
};
