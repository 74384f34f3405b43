/*
 * Pushes bytes to a descriptor, polling for room in short steps when it is full. The ordinary
 * writer rechecks for a hang-up or a stop before each attempt, while the handler variant looks at
 * neither and is bounded by a count of waits. The hang-up flag is never cleared, so once it is set
 * an ordinary write with bytes left gives up at once.
 */
#include "platform/host/tty_write.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/host/pacer.h"
#include "platform/host/signals.h"

namespace {
std::atomic<bool> HungUp{false};
constexpr int StepMs = 50;
constexpr std::int64_t PatienceNs = 500'000'000;
}  // namespace

void NoteTerminalHangUp() { HungUp.store(true, std::memory_order_relaxed); }
bool TerminalHungUp() { return HungUp.load(std::memory_order_relaxed); }

bool WriteToTerminal(int fd, const char* data, std::size_t size, bool (*stopNow)()) {
  std::int64_t lastProgress = FramePacer::NowNs();
  while (size > 0) {
    if (TerminalHungUp() || (stopNow != nullptr && stopNow())) return false;
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      lastProgress = FramePacer::NowNs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;  // the checks above come first
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Time counts from the last bytes taken, so a slow terminal that keeps accepting output is
      // not cut off here.
      if ((TerminationSignal() != 0 || BreakRequested()) &&
          FramePacer::NowNs() - lastProgress > PatienceNs)
        return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, StepMs);
      continue;
    }
    if (n < 0 && errno == EIO) NoteTerminalHangUp();
    return false;
  }
  return true;
}

void WriteToTerminalFromHandler(int fd, const char* data, std::size_t size, int patienceMs) {
  const int saved = errno;
  // Progress does not reset waits: at 200 ms, four polls of up to 50 ms are allowed and the fifth
  // refusal ends the loop.
  for (int waits = 0; size > 0;) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ * StepMs < patienceMs) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, StepMs);
    } else {
      break;
    }
  }
  errno = saved;
}
