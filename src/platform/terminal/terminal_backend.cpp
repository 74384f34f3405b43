#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_exit.h"
#include "platform/host/signals.h"
#include "vga/adapter.h"

namespace {

// The terminal as it was found, and whether the picture has it now. Kept
// here, plain, for the signal handlers, which may only use what is
// async-signal-safe: write, tcsetattr, sigaction, signal, sigprocmask,
// sigemptyset, sigaddset and raise, and errno saved around them.
int TtyFd = -1;
termios Saved;
volatile sig_atomic_t PictureActive = 0;
std::atomic<bool> Resized{false}, Resumed{false};

constexpr char EnterSequence[] = "\033[?1049h\033[?25l\033[?7l\033[0m\033[2J";  // alt screen, no cursor, no wrap
constexpr char LeaveSequence[] = "\033[0m\033[?7h\033[?25h\033[?1049l";

void WriteRaw(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(TtyFd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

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

bool InForeground() { return tcgetpgrp(TtyFd) == getpgrp(); }

void EnterPicture() {
  termios raw = Saved;
  // No line editing, no echo, no flow control, CR as it comes; ISIG stays,
  // so the interrupt key still sends SIGINT, the break request.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(TtyFd, TCSANOW, &raw);
  WriteRaw(EnterSequence, sizeof EnterSequence - 1);
  PictureActive = 1;
}

// Restores the terminal. TCSANOW, not TCSAFLUSH: keys typed ahead stay for
// the shell.
void LeavePicture() {
  if (!PictureActive) return;
  PictureActive = 0;
  WithoutTtou([] {
    WriteRaw(LeaveSequence, sizeof LeaveSequence - 1);
    tcsetattr(TtyFd, TCSANOW, &Saved);
  });
}

void OnStop(int) {
  const int saved = errno;
  LeavePicture();
  // Stop as the default action would; the frame loop takes the terminal
  // again once it is continued in the foreground.
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  Resumed.store(true, std::memory_order_relaxed);
  errno = saved;
}

void OnContinue(int) { Resumed.store(true, std::memory_order_relaxed); }
void OnResize(int) { Resized.store(true, std::memory_order_relaxed); }

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void OnCrash(int signal) {
  LeavePicture();
  ::signal(signal, SIG_DFL);
  raise(signal);  // die by the same signal, once this handler returns
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void Default(int signal) { ::signal(signal, SIG_DFL); }

}  // namespace

bool TerminalBackend::Open(std::string& error) {
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || tcgetattr(fd_, &Saved) != 0) {
    error = "no terminal to draw on";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  TtyFd = fd_;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    colours_ = TerminalPicture::Colours::TrueColour;
  CatchSignals();
  for (const int s : CrashSignals) Handle(s, OnCrash);
  text_.Open();
  return true;
}

void TerminalBackend::LayOut() {
  winsize size{};
  int columns = 80, rows = 24;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  picture_.Configure(columns, rows, colours_);
}

void TerminalBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode13h) {
    Handle(SIGTSTP, OnStop);
    Handle(SIGCONT, OnContinue);
    Handle(SIGWINCH, OnResize);
    EnterPicture();
    LayOut();
  } else {
    LeavePicture();
    Default(SIGTSTP);
    Default(SIGCONT);
    Default(SIGWINCH);
    text_.Clear();
  }
}

void TerminalBackend::ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                               std::uint8_t, std::uint8_t) {
  if (VideoMode == Mode3) text_.Sync();
}

void TerminalBackend::SetCursor(std::uint8_t, std::uint8_t) {
  if (VideoMode == Mode3) text_.Sync();
}

void TerminalBackend::DrawFrame() {
  if (Resumed.exchange(false, std::memory_order_relaxed) && PictureActive && InForeground()) {
    // Continued after a stop from outside (SIGSTOP): the shell may have set
    // the terminal its own way meanwhile, so set it again and draw it all.
    EnterPicture();
    picture_.Invalidate();
  }
  if (!PictureActive) {
    // Stopped and continued: take the terminal again, but only once it is
    // ours; in the background the shell has it.
    if (!InForeground()) return;
    EnterPicture();
    picture_.Invalidate();
  }
  if (Resized.exchange(false, std::memory_order_relaxed)) {
    constexpr char Clear[] = "\033[0m\033[2J";
    WriteRaw(Clear, sizeof Clear - 1);
    LayOut();
  }
  frame_.clear();
  picture_.Render(frame_);
  if (!frame_.empty()) WriteRaw(frame_.data(), frame_.size());  // one write a frame
}

void TerminalBackend::PresentAndPoll() {
  if (VideoMode == Mode13h) {
    DrawFrame();
    pacer_.WaitForNextFrame();
  }
  breakKeys_ += TakeBreakKeystrokes();
  if (const int signal = TerminationSignal()) Terminate(static_cast<std::uint8_t>(128 + signal));
}

bool TerminalBackend::InputPending() const {
  int pending = 0;
  return ioctl(fd_, FIONREAD, &pending) == 0 && pending > 0;
}

bool TerminalBackend::KeyWaiting() {
  PresentAndPoll();  // the frame before this test is complete: show it, take input
  return breakKeys_ > 0 || InputPending();
}

int TerminalBackend::ReadByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

std::uint16_t TerminalBackend::TakeKey() {
  if (breakKeys_ > 0) {  // what Ctrl-Break leaves in the PC's queue
    --breakKeys_;
    return 0;
  }
  if (!InputPending()) return 0;
  // One keystroke and no more: a byte, a UTF-8 character, or an escape
  // sequence (arrows, function keys, Alt+key) as far as it has arrived.
  const int first = ReadByte();
  if (first < 0) return 0;
  if (first == 0x1B) {
    if (!InputPending()) return 0x011B;
    const int second = ReadByte();
    if (second == '[') {  // CSI: parameters and intermediates, then a final byte
      for (int b = 0; InputPending() && (b = ReadByte()) >= 0;)
        if (b >= 0x40 && b <= 0x7E) break;
    } else if (second == 'O' && InputPending()) {  // SS3: one more byte
      ReadByte();
    }
    return 0x0100;
  }
  if (first >= 0xC0) {
    const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more && InputPending(); ++i) ReadByte();
  }
  return static_cast<std::uint16_t>(first);
}

void TerminalBackend::HookBreak(BreakHandler handler) { HookInterrupt(handler); }

void TerminalBackend::UnhookBreak() { UnhookInterrupt(); }

void TerminalBackend::Terminate(std::uint8_t code) {
  LeavePicture();
  for (const int s : CrashSignals) Default(s);
  EndHostRun(code, text_);
}
