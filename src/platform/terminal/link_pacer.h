// How much of the picture may be on its way to the terminal. Each write
// (a frame, or over a slow link a part of one) ends with a status query
// (CSI 5 n), which the terminal answers once it has read everything before
// it; a write goes only while what is still unanswered, less what a round
// trip has already carried, would drain within a short budget at the rate
// the link has been seen to carry. A fast terminal answers within a
// millisecond and is never held; a slow link (a serial line, SSH at a few
// hundred kbit/s, a throttled relay) gets frames dropped evenly, each in
// writes of a few milliseconds of the link, instead of a queue the user
// must wait out after the key. Plain arithmetic on the times it is given:
// the backend reads the clock and the answers.
#pragma once

#include <cstddef>
#include <cstdint>

class LinkPacer {
 public:
  // What ends each write while pacing: the status query.
  static constexpr char Query[] = "\033[5n";
  // What may be on its way, in time at the link's rate, beyond one write.
  static constexpr std::int64_t BudgetNs = 20'000'000;
  // A query unanswered this long: taken as lost (the terminal reset, or
  // stopped answering), and the frames go out again.
  static constexpr std::int64_t LostNs = 10'000'000'000;

  // Only for a terminal that answered the start-up queries; roundTripNs is
  // the time they took (the link's latency, near enough).
  void Start(std::int64_t roundTripNs);
  bool On() const { return on_; }
  // Whether a write may go now.
  bool MaySend(std::int64_t nowNs);
  // A write of bytes (the query included) was handed over at nowNs.
  void Sent(std::int64_t nowNs, std::size_t bytes);
  // An answer came: the oldest query outstanding is answered.
  void Answered(std::int64_t nowNs);
  // Queries not yet answered.
  int Outstanding() const { return count_; }
  // By when the answers outstanding should all have come, with some room.
  std::int64_t AnsweredBy(std::int64_t nowNs) const;
  // Outstanding answers forgotten (they went to whoever read the terminal
  // while the process was stopped).
  void Forget() { count_ = 0, unanswered_ = 0, sampleBytes_ = 0; }
  // About what one write should carry over a slow link: what the link
  // takes in PieceNs, so that a key waits behind little more than the
  // budget. 0 (any number) while the rate is not known, and on links of
  // FastBytesPerSecond or more, where a whole frame is a moment.
  std::size_t WriteBytes() const;
  static constexpr std::int64_t PieceNs = 10'000'000;
  static constexpr std::int64_t FastBytesPerSecond = 250'000;
  // The link's rate as seen, in bytes a second; 0 before the first answer.
  std::int64_t BytesPerSecond() const { return rate_; }

 private:
  struct Flight {
    std::int64_t SentNs;
    std::size_t Bytes;
  };
  static constexpr int Capacity = 16;
  Flight flights_[Capacity] = {};
  int first_ = 0, count_ = 0;
  std::size_t unanswered_ = 0;
  static constexpr std::int64_t SampleNs = 10'000'000;
  std::int64_t rate_ = 0, roundTrip_ = 0, lastAnswer_ = 0;
  std::size_t sampleBytes_ = 0;  // answered since sampleFrom_, not yet in the rate
  std::int64_t sampleFrom_ = 0;
  bool on_ = false;
};
