// The frames' pacing over links of every kind, on a simulated link: a queue
// drained at the link's rate, each answer back a round trip after the frame
// before it has arrived. Fast terminals are never held; slow links get
// frames dropped evenly and never more than about a frame on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>

#include "platform/host/pacer.h"
#include "platform/terminal/link_pacer.h"

namespace {

constexpr std::int64_t Ms = 1'000'000, Second = 1'000'000'000;

struct Link {
  std::int64_t BytesPerSecond;
  std::int64_t RoundTripNs;
  std::int64_t BurstNs = 0;  // answers handed over together, every that long
};

struct Outcome {
  int Sent = 0, SentSettled = 0;  // frames sent, and those after the first two seconds
  std::int64_t LongestGapNs = 0, ShortestGapNs = INT64_MAX;  // between frames sent, once settled
  std::int64_t MostQueuedNs = 0;  // the longest any byte waited to be carried, once settled
  std::int64_t Rate = 0;          // as the pacer saw it at the end
  std::int64_t Carried = 0;       // bytes written
  std::size_t LargestWrite = 0;   // what it said a write should carry, most, once settled
};

// Ten seconds of frames of the given size, each offered at its time.
Outcome Simulate(const Link& link, std::size_t frameBytes) {
  LinkPacer pacer;
  pacer.Start(link.RoundTripNs);
  std::deque<std::int64_t> answers;  // when each answer comes
  std::int64_t linkFreeAt = 0, lastSent = -1;
  Outcome out;
  for (std::int64_t k = 0; k < 10 * 70; ++k) {
    const std::int64_t now = k * FramePacer::PeriodNs;
    while (!answers.empty() && answers.front() <= now) {
      pacer.Answered(answers.front());
      answers.pop_front();
    }
    if (!pacer.MaySend(now)) continue;
    // A write of what the pacer says, where it says a number.
    const std::size_t bytes = pacer.WriteBytes() != 0 ? std::min(frameBytes, pacer.WriteBytes()) : frameBytes;
    if (now > 2 * Second) out.LargestWrite = std::max(out.LargestWrite, pacer.WriteBytes());
    pacer.Sent(now, bytes);
    out.Carried += static_cast<std::int64_t>(bytes);
    const std::int64_t starts = std::max(now, linkFreeAt);
    linkFreeAt = starts + static_cast<std::int64_t>(bytes) * Second / link.BytesPerSecond;
    std::int64_t back = linkFreeAt + link.RoundTripNs;
    if (link.BurstNs > 0) back = (back + link.BurstNs - 1) / link.BurstNs * link.BurstNs;
    answers.push_back(back);
    ++out.Sent;
    if (now > 2 * Second) {  // settled
      ++out.SentSettled;
      out.MostQueuedNs = std::max(out.MostQueuedNs, starts - now);
      if (lastSent >= 0) {
        out.LongestGapNs = std::max(out.LongestGapNs, now - lastSent);
        out.ShortestGapNs = std::min(out.ShortestGapNs, now - lastSent);
      }
    }
    lastSent = now;
  }
  out.Rate = pacer.BytesPerSecond();
  return out;
}

TEST(LinkPacer, FastOrFarLinksKeepEveryFrame) {
  for (const Link link : {Link{100'000'000, 100'000}, Link{10'000'000, 100 * Ms}, Link{1'250'000, 20 * Ms}}) {
    SCOPED_TRACE(std::to_string(link.BytesPerSecond) + " B/s, " + std::to_string(link.RoundTripNs / Ms) + " ms");
    const Outcome o = Simulate(link, 640);
    EXPECT_GE(o.SentSettled, 8 * 70 - 1);
  }
}

// 9,600 baud, 1 Mbit/s and 256 kbit/s with frames the link cannot carry at
// the full rate: what is queued never holds a key's answer up by much more
// than a frame's time, and the frames sent come at even gaps.
TEST(LinkPacer, SlowLinksDropFramesEvenlyAndQueueLittle) {
  struct Case {
    Link L;
    std::size_t Bytes;
  };
  for (const Case c : {Case{{960, 10 * Ms}, 640}, Case{{125'000, 20 * Ms}, 4500}, Case{{32'000, 30 * Ms}, 4500},
                       Case{{32'000, 30 * Ms}, 640}}) {
    SCOPED_TRACE(std::to_string(c.L.BytesPerSecond) + " B/s, frames of " + std::to_string(c.Bytes));
    const Outcome o = Simulate(c.L, c.Bytes);
    const std::int64_t frameNs =
        static_cast<std::int64_t>(o.LargestWrite != 0 ? std::min(c.Bytes, o.LargestWrite) : c.Bytes) * Second /
        c.L.BytesPerSecond;
    EXPECT_LE(o.MostQueuedNs, frameNs + LinkPacer::BudgetNs) << "a queue builds up";
    // At least half what the link can carry reaches it.
    const std::int64_t carried = o.Carried;
    EXPECT_GE(carried * 2, c.L.BytesPerSecond * 10) << o.Sent << " frames";
    EXPECT_LE(o.LongestGapNs - o.ShortestGapNs, 2 * FramePacer::PeriodNs) << "frames dropped unevenly";
  }
}

// Over a slow link a write carries only what the link takes in a moment,
// so that a key's answer never waits behind a whole large frame; on a fast
// one, any number. Answers that come together (a relay, or a terminal,
// handing them over in bursts) do not make a slow link seem fast.
TEST(LinkPacer, SlowLinksGetShortWritesWhateverWayTheAnswersCome) {
  for (const std::int64_t burst : {std::int64_t{0}, 30 * Ms, 100 * Ms}) {
    SCOPED_TRACE("answers every " + std::to_string(burst / Ms) + " ms");
    const Outcome slow = Simulate(Link{125'000, 10 * Ms, burst}, 18'000);
    EXPECT_GT(slow.LargestWrite, 0u);
    EXPECT_LE(slow.LargestWrite * Second / 125'000, 2 * LinkPacer::PieceNs);
    EXPECT_LE(slow.Rate, 2 * 125'000);
    if (burst == 0) {
      EXPECT_GE(slow.Carried * 2, 125'000 * 10) << "the link kept busy";
    }
  }
  EXPECT_EQ(Simulate(Link{100'000'000, 100'000}, 18'000).LargestWrite, 0u);
}

TEST(LinkPacer, ATerminalThatNeverAnswersIsNotHeldForLong) {
  LinkPacer pacer;
  pacer.Start(Ms);
  pacer.Sent(0, 100);
  EXPECT_FALSE(pacer.MaySend(Second));
  EXPECT_TRUE(pacer.MaySend(LinkPacer::LostNs + Ms));
  EXPECT_FALSE(pacer.On()) << "it answers none: no more waiting for it";
}

}  // namespace
