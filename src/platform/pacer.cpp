/*
 * Paces frames by sleeping to absolute deadlines one period apart, kept in next_ from call to
 * call.
 */
#include "platform/pacer.h"

#include <time.h>

std::int64_t FramePacer::NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void FramePacer::WaitForNextFrame() {
  const std::int64_t now = NowNs();
  // Up to four periods late (about 57 ms) the old schedule stands, and calls return at once until
  // it is caught up.
  if (next_ == 0 || now - next_ > 4 * PeriodNs) next_ = now;  // first frame, or a stall
  next_ += PeriodNs;
  const timespec deadline{static_cast<time_t>(next_ / 1'000'000'000),
                          static_cast<long>(next_ % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}
