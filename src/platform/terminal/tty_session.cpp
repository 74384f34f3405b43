#include "platform/terminal/tty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/host/signals.h"
#include "platform/host/tty_write.h"

namespace {

// The terminal as it was found, and whether the picture has it now. Kept
// here, plain, for the signal handlers, which may only use what is
// async-signal-safe: write, poll, tcsetattr, sigaction, signal,
// sigprocmask, sigemptyset, sigaddset and raise, with errno saved around
// them.
int TtyFd = -1;
termios Saved;
volatile sig_atomic_t PictureActive = 0;
// What the painter drawing now needs written to take its picture off.
std::atomic<const char*> Goodbye{nullptr};
std::atomic<std::size_t> GoodbyeSize{0};
std::atomic<bool> Resized{false}, Resumed{false}, SuspendTyped{false};
// The user's suspend key (Ctrl-Z as a rule), read as a byte while the
// picture is up, or -1 where the settings found have none.
int SuspendKey = -1;
// Status reports the terminal still owes (the frames' queries): taken on the
// way to a stop, so that none reaches the shell.
std::atomic<int> AwaitedAnswers{0};

// Runs f with SIGTTOU held back: a process that has just lost the terminal
// to its shell (Ctrl-Z) may still put the settings back, and is not stopped
// for trying.
template <typename F>
void WithoutTtou(F f) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  f();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Restores the terminal. TCSANOW, not TCSAFLUSH: keys typed ahead stay for
// the shell. The flag is cleared last, so a signal on the way still restores.
void LeavePicture() {
  if (!PictureActive) return;
  WithoutTtou([] {
    if (const char* bye = Goodbye.load()) WriteToTerminal(TtyFd, bye, GoodbyeSize.load());
    WriteToTerminal(TtyFd, TtySession::LeaveBytes, sizeof TtySession::LeaveBytes - 1);
    tcsetattr(TtyFd, TCSANOW, &Saved);
  });
  PictureActive = 0;
}

// The same from a signal handler. On the way to a stop the terminal may
// merely be slow (a loaded machine, a slow link): it gets longer to take the
// way back than on the way out, where a stalled terminal must not hold the
// end up.
void LeavePictureFromHandler(int patienceMs = 200) {
  if (!PictureActive) return;
  WithoutTtou([patienceMs] {
    if (const char* bye = Goodbye.load()) WriteToTerminalFromHandler(TtyFd, bye, GoodbyeSize.load(), patienceMs);
    WriteToTerminalFromHandler(TtyFd, TtySession::LeaveBytes, sizeof TtySession::LeaveBytes - 1, patienceMs);
    tcsetattr(TtyFd, TCSANOW, &Saved);
  });
  PictureActive = 0;
}

// Reads what the terminal sends until the status reports it owes (ESC [ 0 n
// each) have come, for up to patienceMs: a byte at a time, and no further
// than the last one's final n, so that nothing that follows is taken. (The
// frame loop may have read the start of one already.) What else comes
// meanwhile is dropped with them: typed in the moment of a stop, it was
// typed to the picture.
void TakeAnswersFromHandler(int patienceMs) {
  int owed = AwaitedAnswers.load(std::memory_order_relaxed);
  if (owed <= 0 || !PictureActive) return;
  for (int waited = 0; owed > 0 && waited < patienceMs;) {
    char byte = 0;
    const ssize_t n = read(TtyFd, &byte, 1);
    if (n == 1) {
      if (byte == 'n') --owed;
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    pollfd p{TtyFd, POLLIN, 0};
    poll(&p, 1, 10);
    waited += 10;
  }
  AwaitedAnswers.store(0, std::memory_order_relaxed);
}

// A stop from outside (SIGTSTP sent to it, SIGTTIN, SIGTTOU; the suspend
// key comes as a byte). The answers owed get up to a second: the wait ends
// as soon as they are in, and a loaded machine or a slow link can take
// longer than a frame's worth to answer.
void OnStop(int signal) {
  const int saved = errno;
  TakeAnswersFromHandler(1000);
  LeavePictureFromHandler(2000);
  // Stop as the default action would; the frame loop takes the terminal
  // again once it is continued in the foreground.
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  sigaction(signal, &ours, nullptr);
  Resumed.store(true, std::memory_order_relaxed);
  errno = saved;
}

void OnContinue(int) { Resumed.store(true, std::memory_order_relaxed); }
void OnResize(int) { Resized.store(true, std::memory_order_relaxed); }

// Every signal whose default action ends the process, but for SIGINT (the
// break), SIGTERM and SIGHUP (which end the run at the next frame), and
// SIGKILL, which nothing can catch: each restores the terminal and then
// kills as it would have. The real-time signals are added at run time.
constexpr int FatalSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,    SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM,   SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,     SIGPWR,
                                SIGSYS};

void OnFatal(int signal) {
  LeavePictureFromHandler();
  ::signal(signal, SIG_DFL);
  raise(signal);  // die by the same signal, once this handler returns
}

// A second SIGTERM while the first is stuck: the settings at least.
void EmergencyRestore() { LeavePictureFromHandler(); }

template <typename F>
void ForEachFatalSignal(F f) {
  for (const int s : FatalSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

// The stop signals held back while one of them is handled: a read or a
// write of the handler's in the background must fail, not stop the process
// inside the handler, whose own stop would then come again after SIGCONT.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void Handle(int signal, void (*handler)(int), bool holdStops = false) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (holdStops)
    for (const int s : StopSignals) sigaddset(&action.sa_mask, s);
  sigaction(signal, &action, nullptr);
}

// Caught, unless ignored from the start: then it stays ignored.
void HandleUnlessIgnored(int signal, void (*handler)(int), bool holdStops = false) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  if (found.sa_handler != SIG_IGN) Handle(signal, handler, holdStops);
}

void Default(int signal) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  if (found.sa_handler != SIG_IGN) ::signal(signal, SIG_DFL);
}

}  // namespace

bool TtySession::Open(std::string& error) {
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0 || tcgetattr(fd_, &Saved) != 0) {
    error = "no terminal to draw on";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  TtyFd = fd_;
  return true;
}

void TtySession::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = TtyFd = -1;
}

void TtySession::HandleFatalSignals() {
  SetEmergencyRestore(EmergencyRestore);
  ForEachFatalSignal([](int s) { HandleUnlessIgnored(s, OnFatal); });
}

void TtySession::HandleStops() {
  Handle(SIGTSTP, OnStop, true);
  HandleUnlessIgnored(SIGTTIN, OnStop, true);
  HandleUnlessIgnored(SIGTTOU, OnStop, true);
  Handle(SIGCONT, OnContinue);
  Handle(SIGWINCH, OnResize);
}

void TtySession::DefaultStops() {
  Default(SIGTSTP);
  Default(SIGTTIN);
  Default(SIGTTOU);
  Default(SIGCONT);
  Default(SIGWINCH);
}

void TtySession::Enter(std::string_view first) {
  // The flag first: from here on any way out restores.
  PictureActive = 1;
  termios raw = Saved;
  // No line editing, no echo, no flow control, CR as it comes; ISIG stays,
  // so the interrupt key still sends SIGINT, the break request. The
  // suspend key comes as a byte instead of a signal to the whole job: a
  // shell whose job holds more than this process (a script, a subshell,
  // make) would take the terminal back at once, before the picture is down
  // and the answers owed are in. StopJob stops the job once they are.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  const bool suspends = (Saved.c_lflag & ISIG) != 0 && Saved.c_cc[VSUSP] != _POSIX_VDISABLE;
  SuspendKey = suspends ? Saved.c_cc[VSUSP] : -1;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(TtyFd, TCSANOW, &raw);
  if (!first.empty()) {
    const std::string all = std::string(first) + TtySession::EnterBytes;
    WriteToTerminal(TtyFd, all.data(), all.size());
  } else {
    WriteToTerminal(TtyFd, TtySession::EnterBytes, sizeof TtySession::EnterBytes - 1);
  }
}

void TtySession::Leave() { LeavePicture(); }

void TtySession::StopJob() {
  LeavePicture();
  // To the process group, as the terminal sends it: the shell sees its job
  // stop, and this process stops in its own handler, the picture down.
  ::kill(0, SIGTSTP);
}

bool TtySession::SuspendAsked() { return SuspendTyped.load(std::memory_order_relaxed); }
bool TtySession::TakeSuspend() { return SuspendTyped.exchange(false, std::memory_order_relaxed); }

void TtySession::Release() {
  LeavePicture();
  SetEmergencyRestore(nullptr);
  ForEachFatalSignal(Default);
}

bool TtySession::Active() { return PictureActive != 0; }

void TtySession::SetGoodbye(std::string_view bytes) {
  // The size before the pointer: a handler that sees the pointer sees its size.
  Goodbye.store(nullptr);
  GoodbyeSize.store(bytes.size());
  Goodbye.store(bytes.empty() ? nullptr : bytes.data());
}

void TtySession::SetAwaitedAnswers(int count) { AwaitedAnswers.store(count, std::memory_order_relaxed); }

bool TtySession::TakeResumed() { return Resumed.exchange(false, std::memory_order_relaxed); }
bool TtySession::Resuming() { return Resumed.load(std::memory_order_relaxed); }
bool TtySession::TakeResized() { return Resized.exchange(false, std::memory_order_relaxed); }

bool TtySession::InForeground() const {
  const pid_t group = tcgetpgrp(fd_);
  if (group < 0 && errno == EIO) NoteTerminalHangUp();
  return group == getpgrp();
}

bool TtySession::FrameMustStop() { return !PictureActive || TerminationSignal() != 0 || BreakRequested(); }

int TtySession::ReadByte(int waitMs) const {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1 && byte == SuspendKey && PictureActive) {
      SuspendTyped.store(true, std::memory_order_relaxed);
      return -1;
    }
    if (n == 1) return byte;
    if (n == 0 || (n < 0 && errno == EIO)) {  // end of file: the terminal is gone
      NoteTerminalHangUp();
      return -1;
    }
    // Interrupted by a stop: after it the terminal may be the shell's.
    if (n < 0 && errno == EINTR) {
      if (!PictureActive) return -1;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitMs > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) return -1;
      waitMs = 0;
      continue;
    }
    return -1;
  }
}

void TtySession::GiveBack(const char* bytes, std::size_t size) const {
  for (std::size_t i = 0; i < size; ++i)
    if (ioctl(fd_, TIOCSTI, bytes + i) != 0) return;
}

bool TtySession::Write(const char* data, std::size_t size) const {
  return WriteToTerminal(fd_, data, size, FrameMustStop);
}
