#include "platform/host/pacer.h"

#include <time.h>

std::int64_t FramePacer::NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t FramePacer::NextDeadline(std::int64_t nowNs) {
  if (next_ == 0 || nowNs - next_ > 4 * PeriodNs) {  // first frame, or a stall
    start_ = nowNs;
    frame_ = 0;
  }
  if (++frame_ == FramesPerCycle) {  // a whole number of nanoseconds: start again from here
    start_ += CycleNs;
    frame_ = 0;
  }
  next_ = start_ + frame_ * CycleNs / FramesPerCycle;
  return next_;
}

void FramePacer::WaitForNextFrame() {
  const std::int64_t next = NextDeadline(NowNs());
  const timespec deadline{static_cast<time_t>(next / 1'000'000'000),
                          static_cast<long>(next % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}
