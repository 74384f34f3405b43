#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host_exit.h"
#include "platform/host/signals.h"
#include "platform/host/tty_write.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminfo.h"
#include "vga/adapter.h"

namespace {

// The terminal as it was found, and whether the picture has it now. Kept
// here, plain, for the signal handlers, which may only use what is
// async-signal-safe: write, poll, tcsetattr, sigaction, signal,
// sigprocmask, sigemptyset, sigaddset and raise, with errno saved around
// them.
int TtyFd = -1;
termios Saved;
volatile sig_atomic_t PictureActive = 0;
volatile sig_atomic_t KittyShown = 0;  // a graphics image is up: deleted on the way out
std::atomic<bool> Resized{false}, Resumed{false};

constexpr char EnterSequence[] = "\033[?1049h\033[?25l\033[?7l\033[0m\033[2J";  // alt screen, no cursor, no wrap
// (Synchronized output is ended too, in case a frame was cut short in it.)
constexpr char LeaveSequence[] = "\033[?2026l\033[0m\033[?7h\033[?25h\033[?1049l";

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

bool InForeground() {
  const pid_t group = tcgetpgrp(TtyFd);
  if (group < 0 && errno == EIO) NoteTerminalHangUp();
  return group == getpgrp();
}

// A frame is given up as soon as it cannot be finished in time: the picture
// was given back (Ctrl-Z), or the run is to end.
bool FrameMustStop() {
  return !PictureActive || TerminationSignal() != 0 || BreakRequested();
}

// queries, if given, go out first, in the same write: the terminal's
// answers to them are read afterwards.
void EnterPicture(const std::string* queries = nullptr) {
  // The flag first: from here on any way out restores.
  PictureActive = 1;
  termios raw = Saved;
  // No line editing, no echo, no flow control, CR as it comes; ISIG stays,
  // so the interrupt key still sends SIGINT, the break request.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(TtyFd, TCSANOW, &raw);
  if (queries != nullptr) {
    const std::string all = *queries + EnterSequence;
    WriteToTerminal(TtyFd, all.data(), all.size());
  } else {
    WriteToTerminal(TtyFd, EnterSequence, sizeof EnterSequence - 1);
  }
}

// Restores the terminal. TCSANOW, not TCSAFLUSH: keys typed ahead stay for
// the shell. The flag is cleared last, so a signal on the way still restores.
void LeavePicture() {
  if (!PictureActive) return;
  WithoutTtou([] {
    if (KittyShown) WriteToTerminal(TtyFd, KittyPicture::Delete, sizeof KittyPicture::Delete - 1);
    WriteToTerminal(TtyFd, LeaveSequence, sizeof LeaveSequence - 1);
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
    if (KittyShown) WriteToTerminalFromHandler(TtyFd, KittyPicture::Delete, sizeof KittyPicture::Delete - 1, patienceMs);
    WriteToTerminalFromHandler(TtyFd, LeaveSequence, sizeof LeaveSequence - 1, patienceMs);
    tcsetattr(TtyFd, TCSANOW, &Saved);
  });
  PictureActive = 0;
}

// Ctrl-Z (SIGTSTP), and SIGTTIN or SIGTTOU, which stop a process as it.
void OnStop(int signal) {
  const int saved = errno;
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

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Caught, unless ignored from the start: then it stays ignored.
void HandleUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  if (found.sa_handler != SIG_IGN) Handle(signal, handler);
}

void Default(int signal) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  if (found.sa_handler != SIG_IGN) ::signal(signal, SIG_DFL);
}

}  // namespace

bool TerminalBackend::Open(std::string& error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    error = term == nullptr || *term == '\0' ? "no terminal type: TERM is not set"
                                             : "the terminal (TERM=dumb) cannot show a picture";
    return false;
  }
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0 || tcgetattr(fd_, &Saved) != 0) {
    error = "no terminal to draw on";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  TtyFd = fd_;

  // What the environment and terminfo say; the terminal's answers come
  // once the picture has the terminal (SetVideoMode).
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  facts_.Utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  facts_.Term = term;
  facts_.ColorTerm = std::getenv("COLORTERM");
  const char* sty = std::getenv("STY");
  const char* tmux = std::getenv("TMUX");
  facts_.InScreen = (sty != nullptr && *sty != '\0') ||
                    (std::strncmp(term, "screen", 6) == 0 && (tmux == nullptr || *tmux == '\0'));
  ReadTerminfo(term, fd_, facts_.TerminfoDirect, facts_.TerminfoColours);
  Choose();

  CatchSignals();
  SetEmergencyRestore(EmergencyRestore);
  ForEachFatalSignal([](int s) { HandleUnlessIgnored(s, OnFatal); });
  text_.Open();
  return true;
}

void TerminalBackend::Choose() {
  choice_ = ChooseTerminalOutput(facts_, askedOutput_, askedColours_);
  layout_.Colour = choice_.Colour;
  layout_.GlyphsFromFont = choice_.GlyphsFromFont;
  switch (choice_.Output) {
    case TerminalOutput::Octants: layout_.Glyphs = TerminalPicture::Cells::Octants; break;
    case TerminalOutput::Sextants: layout_.Glyphs = TerminalPicture::Cells::Sextants; break;
    case TerminalOutput::Halves: layout_.Glyphs = TerminalPicture::Cells::HalfBlocks; break;
    case TerminalOutput::Spaces: layout_.Glyphs = TerminalPicture::Cells::Spaces; break;
    default: layout_.Glyphs = TerminalPicture::Cells::Quadrants; break;
  }
}

void TerminalBackend::LayOut() {
  winsize size{};
  int columns = 80, rows = 24;
  long width = 0, height = 0;  // the text area in pixels, 0 unknown
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0 && size.ws_row > 0) columns = size.ws_col, rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) width = size.ws_xpixel, height = size.ws_ypixel;
  } else if (errno == EIO) {
    NoteTerminalHangUp();
  }
  // Where the kernel has no pixel size (VTE, many remote links), the
  // terminal's own answer: its cell size, which outlasts a resize, else the
  // text area it reported at the start.
  const TerminalInput::Replies& r = input_.Seen();
  if ((width <= 0 || height <= 0) && r.CellWidth > 0 && r.CellHeight > 0)
    width = static_cast<long>(r.CellWidth) * columns, height = static_cast<long>(r.CellHeight) * rows;
  else if ((width <= 0 || height <= 0) && r.TextWidth > 0 && r.TextHeight > 0)
    width = r.TextWidth, height = r.TextHeight;

  // No picture needs more cells than this (the rest stays blank), however
  // large a terminal says it is.
  constexpr int MaxCells = 1024;
  layout_.Columns = std::min(columns, MaxCells);
  layout_.Rows = std::min(rows, MaxCells);
  // The shape of a cell, width to height, as a ratio in ints: 1 : 2 unless
  // the pixel size says otherwise.
  layout_.CellWidth = 1;
  layout_.CellHeight = 2;
  if (width > 0 && height > 0) {
    long long w = static_cast<long long>(width) * rows, h = static_cast<long long>(height) * columns;
    while (w > 1'000'000 || h > 1'000'000) w = (w + 1) / 2, h = (h + 1) / 2;
    layout_.CellWidth = static_cast<int>(std::max(1LL, w));
    layout_.CellHeight = static_cast<int>(std::max(1LL, h));
  }
  // Graphics need the pixel size; without it, cells.
  kitty_ = choice_.Output == TerminalOutput::Kitty && width > 0 && height > 0 && width <= 16384 && height <= 16384;
  KittyShown = kitty_ ? 1 : 0;
  if (kitty_)
    kittyPicture_.Configure(layout_.Columns, layout_.Rows, static_cast<int>(width / columns),
                            static_cast<int>(height / rows));
  sixel_ = choice_.Output == TerminalOutput::Sixel && width > 0 && height > 0 && width <= 16384 && height <= 16384;
  sixelPicture_.SetPercent(choice_.SixelColours);
  sixelPicture_.SetOverlay(choice_.SixelOverlay);
  if (sixel_)
    sixelPicture_.Configure(layout_.Columns, layout_.Rows, static_cast<int>(width / columns),
                            static_cast<int>(height / rows));
  picture_.Configure(layout_);
}

void TerminalBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode13h) {
    Handle(SIGTSTP, OnStop);
    HandleUnlessIgnored(SIGTTIN, OnStop);
    HandleUnlessIgnored(SIGTTOU, OnStop);
    Handle(SIGCONT, OnContinue);
    Handle(SIGWINCH, OnResize);
    foreground_ = InForeground();
    const std::string queries = foreground_ ? Queries() : std::string();
    EnterPicture(queries.empty() ? nullptr : &queries);
    if (!queries.empty()) {
      AwaitReplies();
      facts_.Replies = input_.Seen();
      Choose();
    }
    LayOut();
  } else {
    DrainReplies();
    LeavePicture();
    Default(SIGTSTP);
    Default(SIGTTIN);
    Default(SIGTTOU);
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

// Whatever the output, the next frame is drawn whole.
void TerminalBackend::DrawAllNext() {
  picture_.Invalidate();
  kittyPicture_.Invalidate();
  sixelPicture_.Invalidate();
}

// The screen cleared now, and everything drawn at the next frame.
void TerminalBackend::ClearAndDrawAll() {
  constexpr char Clear[] = "\033[0m\033[2J";
  WriteToTerminal(fd_, Clear, sizeof Clear - 1, FrameMustStop);
  DrawAllNext();
}

void TerminalBackend::DrawFrame() {
  const bool resumed = Resumed.exchange(false, std::memory_order_relaxed);
  // Whether the terminal is ours changes only across a stop: looked up on
  // return, not every frame.
  if (resumed) foreground_ = InForeground();
  if (resumed && PictureActive && foreground_) {
    // Continued after a stop from outside (SIGSTOP): the shell may have set
    // the terminal its own way meanwhile, so set it again.
    EnterPicture();
  }
  if (!PictureActive) {
    // Stopped and continued: take the terminal again, but only once it is
    // ours; in the background the shell has it.
    if (!foreground_) return;
    EnterPicture();
  }
  if (resumed || Resized.exchange(false, std::memory_order_relaxed)) {
    // After any return the terminal may have another size: read it again
    // and draw everything.
    ClearAndDrawAll();
    LayOut();
    // A terminal may go on laying itself out after it has said its new size
    // (kitty drops images on the way): all of it once more, a moment later.
    redrawAt_ = FramePacer::NowNs() + 250'000'000;
  } else if (redrawAt_ != 0 && FramePacer::NowNs() >= redrawAt_) {
    redrawAt_ = 0;
    ClearAndDrawAll();
  }
  frame_.clear();
  // Wrapped in synchronized output where the terminal has it: shown whole
  // or not at all. Not kitty's images: kitty (0.26) garbles an image sent
  // inside a synchronized update, and each tile is shown whole anyway.
  const bool sync = choice_.SyncOutput && !kitty_;
  if (sync) frame_ = "\033[?2026h";
  const std::size_t begun = frame_.size();
  if (kitty_)
    kittyPicture_.Render(frame_);
  else if (sixel_)
    sixelPicture_.Render(frame_);
  else
    picture_.Render(frame_);
  if (frame_.size() == begun)
    frame_.clear();
  else if (sync)
    frame_ += "\033[?2026l";
  // One write a frame. Given up half way, the rest of it is dropped and the
  // next frame is drawn whole.
  if (!frame_.empty() && !WriteToTerminal(fd_, frame_.data(), frame_.size(), FrameMustStop)) DrawAllNext();
}

void TerminalBackend::PresentAndPoll() {
  if (VideoMode == Mode13h && !TerminalHungUp()) {
    DrawFrame();
    // A key typed during the wait ends it at once, when keys are ours to read.
    if (TerminationSignal() == 0 && !TerminalHungUp())
      readable_ = pacer_.WaitForNextFrame(MayRead() ? fd_ : -1) || readable_;
  }
  breakKeys_ += TakeBreakKeystrokes();
  if (TerminationSignal() != 0) Terminate(0);
  if (TerminalHungUp()) Terminate(128 + SIGHUP);  // as if SIGHUP had come
}

// Keys are the picture's: read only while it has the terminal, in the
// foreground. In the background a read would stop the process (SIGTTIN),
// and the keys there are another program's.
bool TerminalBackend::MayRead() const { return VideoMode == Mode13h && PictureActive && foreground_; }

bool TerminalBackend::KeyWaiting() {
  PresentAndPoll();  // the frame before this test is complete: show it, take input
  if (breakKeys_ > 0 || keyReady_) return true;
  // Only when the wait saw input: no system call a frame for nothing.
  if (!MayRead() || !readable_) return false;
  readable_ = false;
  ReadInput();
  return keyReady_;
}

// One byte, waiting up to waitMs for it; -1 if none came. Never blocks longer.
int TerminalBackend::ReadByte(int waitMs) const {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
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

// Reads until one keystroke is complete or there is nothing more; replies
// on the way are taken and dropped. No byte past the keystroke is read:
// what was typed after it stays for whatever reads the terminal next. Over
// a slow link a key may come in pieces: after ESC or a UTF-8 lead byte the
// rest has 50 ms to follow, and is taken with it.
void TerminalBackend::ReadInput() {
  constexpr int RestMs = 50;
  for (;;) {
    const int b = ReadByte(input_.Pending() ? RestMs : 0);
    std::uint16_t key = 0;
    const TerminalInput::Result r = b >= 0 ? input_.Feed(static_cast<std::uint8_t>(b), key)
                                           : input_.Pending() ? input_.Timeout(key)
                                                              : TerminalInput::Result::Nothing;
    if (r == TerminalInput::Result::Key) {
      keyReady_ = true;
      readyKey_ = key;
      return;
    }
    if (b < 0 && !input_.Pending()) return;
  }
}

std::uint16_t TerminalBackend::TakeKey() {
  if (breakKeys_ > 0) {  // what Ctrl-Break leaves in the PC's queue
    --breakKeys_;
    return 0;
  }
  if (!keyReady_) return 0;
  keyReady_ = false;
  return readyKey_;
}

// Asks the terminal, once, what it can do: the graphics query, its name
// and version (XTVERSION, and the secondary device attributes for those
// that have no XTVERSION), its sizes in pixels where the kernel does not
// know them, synchronized output, and whether it keeps a 24-bit colour; the primary
// device attributes last, which every terminal answers, as the sentinel.
// Waits for the sentinel 100 ms after the first reply or 250 ms in all.
// A key typed meanwhile is kept as the key it is, and ends the wait, so
// nothing typed after it is read. What comes after the wait is taken and
// dropped as it comes, later in the run.
std::string TerminalBackend::Queries() const {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) return {};  // the console can do none of it
  winsize size{};
  const bool pixels = ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0;
  std::string q = "\033_Gi=" + std::to_string(TerminalInput::KittyQueryId) + ",s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
  q += "\033[>q";
  if (!pixels) q += "\033[14t\033[16t";
  q += "\033[?2026$p";
  q += "\033[48;2;1;2;3m\033P$qm\033\\\033[0m";
  q += "\033[>c";
  q += "\033[c";
  return q;
}

void TerminalBackend::AwaitReplies() {
  probed_ = true;
  constexpr std::int64_t Ms = 1'000'000;
  const std::int64_t start = FramePacer::NowNs();
  std::int64_t deadline = start + 250 * Ms;
  bool replied = false;
  // A stop (Ctrl-Z) ends the wait too: in the background the terminal is
  // not ours to read, and what comes later is taken as it comes.
  while (PictureActive && !input_.Seen().Sentinel && !keyReady_ && !TerminalHungUp() && TerminationSignal() == 0) {
    const std::int64_t now = FramePacer::NowNs();
    if (now >= deadline) break;
    std::int64_t wait = deadline - now;
    if (input_.Pending()) wait = std::min(wait, 50 * Ms);
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>((wait + Ms - 1) / Ms));
    std::uint16_t key = 0;
    if (ready <= 0) {
      if (ready == 0 && input_.Pending() && input_.Timeout(key) == TerminalInput::Result::Key) keyReady_ = true, readyKey_ = key;
      continue;
    }
    for (int b; PictureActive && !keyReady_ && (b = ReadByte(0)) >= 0;) {
      const TerminalInput::Result r = input_.Feed(static_cast<std::uint8_t>(b), key);
      if (r == TerminalInput::Result::Key) keyReady_ = true, readyKey_ = key;
      if (input_.Seen().Any && !replied) {
        replied = true;
        deadline = std::min(deadline, FramePacer::NowNs() + 100 * Ms);
      }
      if (input_.Seen().Sentinel) break;
    }
  }
}

// On the way out, replies still on their way are taken, so that none of
// them reaches the shell: for up to 100 ms, and only from a terminal that
// has answered something (one that answers nothing has nothing coming).
void TerminalBackend::DrainReplies() {
  if (!probed_ || input_.Seen().Sentinel || !input_.Seen().Any || !MayRead()) return;
  const std::int64_t deadline = FramePacer::NowNs() + 100'000'000;
  while (!input_.Seen().Sentinel && !TerminalHungUp()) {
    const std::int64_t left = deadline - FramePacer::NowNs();
    if (left <= 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left / 1'000'000) + 1) <= 0) continue;
    for (int b; (b = ReadByte(0)) >= 0;) {
      std::uint16_t key = 0;
      if (input_.Feed(static_cast<std::uint8_t>(b), key) == TerminalInput::Result::Key) return;  // typed: stop here
      if (input_.Seen().Sentinel) return;
    }
  }
}

void TerminalBackend::HookBreak(BreakHandler handler) { HookInterrupt(handler); }

void TerminalBackend::UnhookBreak() { UnhookInterrupt(); }

void TerminalBackend::Terminate(std::uint8_t code) {
  LeavePicture();
  SetEmergencyRestore(nullptr);
  ForEachFatalSignal(Default);
  EndHostRun(code, text_);
}
