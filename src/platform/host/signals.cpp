#include "platform/host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<BreakHandler> Hooked{nullptr};
std::atomic<int> BreakKeystrokes{0};
std::atomic<bool> AnyBreak{false};
std::atomic<int> Termination{0};
std::atomic<bool> EarlyBreak{false};
std::atomic<void (*)()> EmergencyRestore{nullptr};
static_assert(std::atomic<BreakHandler>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction SavedInt, SavedTerm, SavedHup;
bool IntHooked = false, TermCaught = false, HupCaught = false;

void OnInterrupt(int) { RequestBreak(); }

void OnTermination(int signal) {
  int none = 0;
  if (Termination.compare_exchange_strong(none, signal, std::memory_order_relaxed)) return;
  // The first one has not ended the run: the way out is stuck. Put back what
  // can be put back, and go.
  if (void (*restore)() = EmergencyRestore.load(std::memory_order_relaxed)) restore();
  _exit(128 + signal);
}

void Catch(int signal, void (*handler)(int), struct sigaction& saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleeping frame wait wakes up at once
  sigaction(signal, &action, &saved);
}

// Caught unless ignored from the start; true if caught.
bool CatchUnlessIgnored(int signal, struct sigaction& saved) {
  sigaction(signal, nullptr, &saved);
  if (saved.sa_handler == SIG_IGN) return false;
  Catch(signal, OnTermination, saved);
  return true;
}

}  // namespace

void RequestBreak() {
  AnyBreak.store(true, std::memory_order_relaxed);
  if (BreakHandler h = Hooked.load(std::memory_order_relaxed))
    h();
  else
    EarlyBreak.store(true, std::memory_order_relaxed);
  BreakKeystrokes.fetch_add(1, std::memory_order_relaxed);
}

int TakeBreakKeystrokes() { return BreakKeystrokes.exchange(0, std::memory_order_relaxed); }
bool BreakRequested() { return AnyBreak.load(std::memory_order_relaxed); }

void HookInterrupt(BreakHandler handler) {
  Hooked.store(handler, std::memory_order_relaxed);
  if (!IntHooked) Catch(SIGINT, OnInterrupt, SavedInt);
  IntHooked = true;
  if (EarlyBreak.exchange(false, std::memory_order_relaxed)) handler();
}

void UnhookInterrupt() {
  // Unhooked only on the way out: the exit code is decided, and a break
  // from here on is too late to change it (nor to kill the process).
  if (IntHooked) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
  }
  IntHooked = false;
  Hooked.store(nullptr, std::memory_order_relaxed);
}

void CatchSignals() {
  if (!IntHooked) Catch(SIGINT, OnInterrupt, SavedInt);
  IntHooked = true;
  if (!TermCaught) TermCaught = CatchUnlessIgnored(SIGTERM, SavedTerm);
  if (!HupCaught) HupCaught = CatchUnlessIgnored(SIGHUP, SavedHup);
}

void ReleaseTermination() {
  if (TermCaught) sigaction(SIGTERM, &SavedTerm, nullptr);
  if (HupCaught) sigaction(SIGHUP, &SavedHup, nullptr);
  TermCaught = HupCaught = false;
}

int TerminationSignal() { return Termination.load(std::memory_order_relaxed); }

void SetEmergencyRestore(void (*restore)()) {
  EmergencyRestore.store(restore, std::memory_order_relaxed);
}

void DieByTermination() {
  const int signal = TerminationSignal();
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached
}
