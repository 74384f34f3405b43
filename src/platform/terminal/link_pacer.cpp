#include "platform/terminal/link_pacer.h"

#include <algorithm>

namespace {
constexpr std::int64_t Second = 1'000'000'000;
}

void LinkPacer::Start(std::int64_t roundTripNs) {
  on_ = true;
  roundTrip_ = std::max<std::int64_t>(0, roundTripNs);
  Forget();
}

bool LinkPacer::MaySend(std::int64_t nowNs) {
  if (!on_ || count_ == 0) return true;
  if (nowNs - flights_[first_].SentNs > LostNs) {
    // A terminal that has never answered one does not answer them at all.
    if (rate_ == 0) on_ = false;
    Forget();
    return true;
  }
  if (count_ == Capacity || rate_ == 0) return false;  // the rate not known yet: one frame at a time
  // What is unanswered drains in unanswered / rate: within the budget, the
  // next frame may follow it.
  return static_cast<std::int64_t>(unanswered_) * Second / rate_ <= BudgetNs;
}

void LinkPacer::Sent(std::int64_t nowNs, std::size_t bytes) {
  if (!on_) return;
  if (count_ == Capacity) {  // cannot happen while MaySend is asked first; the oldest goes
    unanswered_ -= flights_[first_].Bytes;
    first_ = (first_ + 1) % Capacity, --count_;
  }
  flights_[(first_ + count_) % Capacity] = {nowNs, bytes};
  ++count_;
  unanswered_ += bytes;
}

void LinkPacer::Answered(std::int64_t nowNs) {
  if (!on_ || count_ == 0) return;
  const Flight f = flights_[first_];
  first_ = (first_ + 1) % Capacity, --count_;
  unanswered_ -= f.Bytes;
  // The link carried the frame from when it could begin (it was written,
  // and the one before had arrived) until its answer, less the way back.
  const std::int64_t begun = std::max(f.SentNs + roundTrip_, lastAnswer_);
  lastAnswer_ = nowNs;
  const std::int64_t took = std::max<std::int64_t>(nowNs - begun, 1'000'000);  // a millisecond at least
  const std::int64_t sample = static_cast<std::int64_t>(f.Bytes) * Second / took;
  // A quarter of each new sample, so one early or late answer moves it little.
  rate_ = rate_ == 0 ? sample : rate_ + (sample - rate_) / 4;
  if (rate_ <= 0) rate_ = 1;
}

std::int64_t LinkPacer::AnsweredBy(std::int64_t nowNs) const {
  if (!on_ || count_ == 0) return nowNs;
  const std::int64_t drain = rate_ > 0 ? static_cast<std::int64_t>(unanswered_) * Second / rate_ : Second;
  return nowNs + std::min(roundTrip_ + drain + Second / 2, LostNs);
}
