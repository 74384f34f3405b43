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
  // What is unanswered but still to be carried drains in that / rate:
  // within the budget, the next frame may follow it. The answers come a
  // round trip after what they answer has arrived, so up to a round trip's
  // worth of the unanswered, since the oldest of it went, is there already.
  const std::int64_t since = std::min(roundTrip_, std::max<std::int64_t>(0, nowNs - flights_[first_].SentNs));
  const std::int64_t arrived = std::min(static_cast<std::int64_t>(unanswered_), rate_ * since / Second);
  return (static_cast<std::int64_t>(unanswered_) - arrived) * Second / rate_ <= BudgetNs;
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
  // Answers read together (a terminal, or a link, that hands them over in
  // bursts) are one sample: over spans of SampleNs at least, so that two
  // answers a moment apart do not make the link seem endlessly fast.
  if (sampleBytes_ == 0) sampleFrom_ = std::max(f.SentNs + roundTrip_, lastAnswer_);
  sampleBytes_ += f.Bytes;
  lastAnswer_ = nowNs;
  const std::int64_t took = nowNs - sampleFrom_;
  if (took < SampleNs) return;
  const std::int64_t sample = static_cast<std::int64_t>(sampleBytes_) * Second / took;
  sampleBytes_ = 0;
  // A quarter of each new sample, so one early or late answer moves it little.
  rate_ = rate_ == 0 ? sample : rate_ + (sample - rate_) / 4;
  if (rate_ <= 0) rate_ = 1;
}

std::int64_t LinkPacer::AnsweredBy(std::int64_t nowNs) const {
  if (!on_ || count_ == 0) return nowNs;
  const std::int64_t drain = rate_ > 0 ? static_cast<std::int64_t>(unanswered_) * Second / rate_ : Second;
  return nowNs + std::min(roundTrip_ + drain + Second / 2, LostNs);
}

std::size_t LinkPacer::WriteBytes() const {
  if (!on_ || rate_ == 0 || rate_ >= FastBytesPerSecond) return 0;
  // Never so few that the bytes of a write's own start outweigh its picture.
  return static_cast<std::size_t>(std::max<std::int64_t>(rate_ * PieceNs / Second, 256));
}
