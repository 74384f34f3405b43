// Output to a terminal that takes nothing for a while: with nothing
// pending the write waits as long as it takes, with a break or a
// termination pending it gives up once half a second passes without
// progress. A pipe whose reader stalls stands in for the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/signals.h"
#include "platform/host/tty_write.h"

namespace {

#define IN_CHILD(body) \
  EXPECT_EXIT(std::_Exit([&]() -> bool body() ? 0 : 1), ::testing::ExitedWithCode(0), "")

// Writes more than the pipe holds to a non-blocking pipe whose reader
// starts reading only after stallMs, or never (a negative stallMs); whether
// the write reports success and how many bytes the reader got.
struct Outcome {
  bool Written;
  std::size_t Read;
};
Outcome WriteThroughStalledPipe(std::size_t size, int stallMs) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  std::atomic<std::size_t> read{0};
  std::thread reader;
  if (stallMs >= 0) {
    reader = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
      char buffer[4096];
      for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) read += static_cast<std::size_t>(n);
    });
  }
  const std::string data(size, 'x');
  const bool written = WriteToTerminal(fds[1], data.data(), data.size());
  close(fds[1]);
  if (reader.joinable()) reader.join();
  close(fds[0]);
  return {written, read.load()};
}

constexpr std::size_t Big = 1 << 20;

TEST(TerminalWrite, WithNothingPendingAStallOfAnyLengthIsWaitedOut) {
  // Twice the patience a pending break gets: all of it still arrives.
  IN_CHILD({
    const Outcome o = WriteThroughStalledPipe(Big, 1200);
    return o.Written && o.Read == Big;
  });
}

TEST(TerminalWrite, APendingBreakOrTerminationGivesUpOnAStalledTerminal) {
  // The reader never comes back: the write must give up by itself (the
  // test would hang otherwise) and report it.
  IN_CHILD({
    CatchSignals();
    RequestBreak();
    return !WriteThroughStalledPipe(Big, -1).Written;
  });
  IN_CHILD({
    CatchSignals();
    raise(SIGTERM);
    return !WriteThroughStalledPipe(Big, -1).Written;
  });
}

}  // namespace
