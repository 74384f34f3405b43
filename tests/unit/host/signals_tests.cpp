// Signals as the intro's outside events, in process: SIGINT is the break
// request (and one keystroke), SIGTERM and SIGHUP are remembered, and what
// was found is put back. Each case runs in a child of its own, since signal
// dispositions are the whole process's.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "platform/host/signals.h"

namespace {

std::atomic<int> Breaks{0};
void CountBreak() { Breaks.fetch_add(1); }

void (*Disposition(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Runs body in a child process; the case passes if it returns true.
#define IN_CHILD(body) \
  EXPECT_EXIT(std::_Exit([&]() -> bool body() ? 0 : 1), ::testing::ExitedWithCode(0), "")

TEST(Signals, InterruptIsTheBreakAndOneKeystrokeEach) {
  IN_CHILD({
    CatchSignals();
    HookInterrupt(CountBreak);
    raise(SIGINT);
    raise(SIGINT);
    return Breaks == 2 && TakeBreakKeystrokes() == 2 && TakeBreakKeystrokes() == 0;
  });
}

TEST(Signals, ABreakBeforeTheConsoleHooksTheKeyIsKeptForIt) {
  IN_CHILD({
    CatchSignals();
    raise(SIGINT);
    if (Breaks != 0) return false;
    HookInterrupt(CountBreak);
    return Breaks == 1 && TakeBreakKeystrokes() == 1;
  });
}

TEST(Signals, InterruptInheritedAsIgnoredIsStillTheBreakAndIsPutBack) {
  IN_CHILD({
    signal(SIGINT, SIG_IGN);
    CatchSignals();
    HookInterrupt(CountBreak);
    raise(SIGINT);
    UnhookInterrupt();
    return Breaks == 1 && Disposition(SIGINT) == SIG_IGN;
  });
}

TEST(Signals, TerminationIsRememberedAndTheDispositionsPutBack) {
  for (const int s : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    IN_CHILD({
      CatchSignals();
      if (TerminationSignal() != 0) return false;
      raise(s);  // does not end the process: the backend ends it after the frame
      const bool remembered = TerminationSignal() == s;
      ReleaseTermination();
      return remembered && Disposition(SIGTERM) == SIG_DFL && Disposition(SIGHUP) == SIG_DFL;
    });
  }
}

TEST(Signals, RequestBreakFromAKeyIsTheSameAsTheSignal) {
  IN_CHILD({
    CatchSignals();
    HookInterrupt(CountBreak);
    RequestBreak();
    return Breaks == 1 && TakeBreakKeystrokes() == 1;
  });
}

}  // namespace
