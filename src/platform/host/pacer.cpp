#include "platform/host/pacer.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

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

bool FramePacer::WaitUntil(std::int64_t deadlineNs, int wakeFd) {
  if (wakeFd < 0) {
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000),
                            static_cast<long>(deadlineNs % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    return false;
  }
  // Late already: no wait, but still a look at the descriptor.
  const std::int64_t left = std::max<std::int64_t>(0, deadlineNs - NowNs());
  const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  pollfd p{wakeFd, POLLIN, 0};
  // A signal (EINTR) ends the wait too: the caller looks at what came.
  return ::ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool FramePacer::WaitForNextFrame(int wakeFd) { return WaitUntil(NextDeadline(NowNs()), wakeFd); }

int VsyncPacing::RefreshesFor(int refreshHz) {
  if (refreshHz <= 0) return 0;
  // round(R / 70.086) in whole numbers: R x 1,796 / 125,875, to the nearest.
  const std::int64_t r = (static_cast<std::int64_t>(refreshHz) * 2 * FrameTimeNumerator + FrameTimeDenominator) /
                         (2 * FrameTimeDenominator);
  return r < 1 ? 1 : static_cast<int>(r);
}

std::int64_t VsyncPacing::FirstRefreshOf(std::int64_t frame, int refreshHz) {
  const std::int64_t ticks = frame * refreshHz * FrameTimeNumerator;
  return (ticks + FrameTimeDenominator - 1) / FrameTimeDenominator;
}

int VsyncPacing::NextFrameRefreshes() {
  if (pacing_ == Pacing::EveryFrame || repeats_ == 0) return repeats_;
  const std::int64_t k = frame_++;
  return static_cast<int>(FirstRefreshOf(k + 1, hz_) - FirstRefreshOf(k, hz_));
}

bool VsyncPacing::Presented(std::int64_t nowNs) {
  if (repeats_ == 0) return false;
  ++shown_;
  if (shown_ == 1) firstNs_ = nowNs;
  if (shown_ == 31 && (nowNs - firstNs_) / 30 < FramePacer::PeriodNs / 2) repeats_ = 0;
  return repeats_ > 0;
}
