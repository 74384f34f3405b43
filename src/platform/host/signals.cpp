#include "platform/host/signals.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<BreakHandler> Hooked{nullptr};
std::atomic<int> BreakKeystrokes{0};
std::atomic<int> Termination{0};
std::atomic<bool> EarlyBreak{false};
static_assert(std::atomic<BreakHandler>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction SavedInt, SavedTerm, SavedHup;
bool IntHooked = false, TermCaught = false;

void OnInterrupt(int) { RequestBreak(); }

void OnTermination(int signal) { Termination.store(signal, std::memory_order_relaxed); }

void Catch(int signal, void (*handler)(int), struct sigaction& saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleeping frame wait wakes up at once
  sigaction(signal, &action, &saved);
}

}  // namespace

void RequestBreak() {
  if (BreakHandler h = Hooked.load(std::memory_order_relaxed))
    h();
  else
    EarlyBreak.store(true, std::memory_order_relaxed);
  BreakKeystrokes.fetch_add(1, std::memory_order_relaxed);
}

int TakeBreakKeystrokes() { return BreakKeystrokes.exchange(0, std::memory_order_relaxed); }

void HookInterrupt(BreakHandler handler) {
  Hooked.store(handler, std::memory_order_relaxed);
  if (!IntHooked) Catch(SIGINT, OnInterrupt, SavedInt);
  IntHooked = true;
  if (EarlyBreak.exchange(false, std::memory_order_relaxed)) handler();
}

void UnhookInterrupt() {
  if (IntHooked) sigaction(SIGINT, &SavedInt, nullptr);
  IntHooked = false;
  Hooked.store(nullptr, std::memory_order_relaxed);
}

void CatchSignals() {
  if (!IntHooked) Catch(SIGINT, OnInterrupt, SavedInt);
  IntHooked = true;
  Catch(SIGTERM, OnTermination, SavedTerm);
  Catch(SIGHUP, OnTermination, SavedHup);
  TermCaught = true;
}

void ReleaseTermination() {
  if (!TermCaught) return;
  sigaction(SIGTERM, &SavedTerm, nullptr);
  sigaction(SIGHUP, &SavedHup, nullptr);
  TermCaught = false;
}

int TerminationSignal() { return Termination.load(std::memory_order_relaxed); }
