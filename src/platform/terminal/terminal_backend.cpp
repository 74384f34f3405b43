#include "platform/terminal/terminal_backend.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host_exit.h"
#include "platform/host/signals.h"
#include "platform/host/tty_write.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/terminal_caps.h"
#include "vga/adapter.h"

bool TerminalBackend::Open(std::string& error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    error = term == nullptr || *term == '\0' ? "no terminal type: TERM is not set"
                                             : "the terminal (TERM=dumb) cannot show a picture";
    return false;
  }
  if (!tty_.Open(error)) return false;
  // What the environment and terminfo say; the terminal's answers come
  // once the picture has the terminal (SetVideoMode).
  facts_ = ReadEnvironment(term, tty_.Fd());
  Choose();

  CatchSignals();
  tty_.HandleFatalSignals();
  text_.Open();
  return true;
}

// The choice from what is known now, and the painter of its row.
void TerminalBackend::Choose() {
  choice_ = ChooseTerminalOutput(facts_, askedOutput_, askedColours_);
  if (chosen_ && chosenOutput_ == choice_.Output) return;
  chosenOutput_ = choice_.Output;
  chosen_ = PainterFor(choice_.Output).Make(choice_.Output);
  if (!fallback_) fallback_ = PainterFor(PixelFallback).Make(PixelFallback);
}

CellGeometry TerminalBackend::Measure() {
  winsize size{};
  int columns = 80, rows = 24;
  long width = 0, height = 0;  // the text area in pixels, 0 unknown
  if (ioctl(tty_.Fd(), TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0 && size.ws_row > 0) columns = size.ws_col, rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) width = size.ws_xpixel, height = size.ws_ypixel;
  } else if (errno == EIO) {
    NoteTerminalHangUp();
  }
  // Where the kernel has no pixel size (VTE, many remote links), the
  // terminal's own answer: its cell size, which outlasts a resize, else the
  // text area it reported at the start.
  const TerminalReplies& r = input_.Seen();
  if ((width <= 0 || height <= 0) && r.CellWidth > 0 && r.CellHeight > 0)
    width = static_cast<long>(r.CellWidth) * columns, height = static_cast<long>(r.CellHeight) * rows;
  else if ((width <= 0 || height <= 0) && r.TextWidth > 0 && r.TextHeight > 0)
    width = r.TextWidth, height = r.TextHeight;

  CellGeometry g;
  // No picture needs more cells than this (the rest stays blank), however
  // large a terminal says it is.
  constexpr int MaxCells = 1024;
  g.Columns = std::min(columns, MaxCells);
  g.Rows = std::min(rows, MaxCells);
  g.Width = width;
  g.Height = height;
  if (width > 0 && height > 0) {
    long long w = static_cast<long long>(width) * rows, h = static_cast<long long>(height) * columns;
    while (w > 1'000'000 || h > 1'000'000) w = (w + 1) / 2, h = (h + 1) / 2;
    g.CellWidth = static_cast<int>(std::max(1LL, w));
    g.CellHeight = static_cast<int>(std::max(1LL, h));
  }
  return g;
}

void TerminalBackend::LayOut() {
  const CellGeometry g = Measure();
  // The chosen painter where it can draw; where it cannot (graphics without
  // a pixel size), the cells.
  painter_ = chosen_.get();
  if (!painter_->Configure(g, choice_)) {
    painter_ = fallback_.get();
    painter_->Configure(g, choice_);
  }
  TtySession::SetGoodbye(painter_->Goodbye());
}

void TerminalBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode13h) {
    tty_.HandleStops();
    foreground_ = tty_.InForeground();
    if (Probe(tty_, facts_, foreground_, input_, typed_)) {
      probed_ = true;
      facts_.Replies = input_.Seen();
      Choose();
    }
    LayOut();
  } else {
    if (probed_ && MayRead()) DrainReplies(tty_, input_);
    tty_.Leave();
    tty_.DefaultStops();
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

// Whatever draws, the next frame is drawn whole.
void TerminalBackend::DrawAllNext() {
  chosen_->Invalidate();
  fallback_->Invalidate();
}

// The screen cleared now, and everything drawn at the next frame.
void TerminalBackend::ClearAndDrawAll() {
  constexpr char Clear[] = "\033[0m\033[2J";
  tty_.Write(Clear, sizeof Clear - 1);
  DrawAllNext();
}

void TerminalBackend::DrawFrame() {
  const bool resumed = TtySession::TakeResumed();
  // Whether the terminal is ours changes only across a stop: looked up on
  // return, not every frame.
  if (resumed) foreground_ = tty_.InForeground();
  if (resumed && TtySession::Active() && foreground_) {
    // Continued after a stop from outside (SIGSTOP): the shell may have set
    // the terminal its own way meanwhile, so set it again.
    tty_.Enter();
  }
  if (!TtySession::Active()) {
    // Stopped and continued: take the terminal again, but only once it is
    // ours; in the background the shell has it.
    if (!foreground_) return;
    tty_.Enter();
  }
  if (resumed || TtySession::TakeResized()) {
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
  bytes_.clear();
  // Wrapped in synchronized output where the terminal and the painter
  // have it: shown whole or not at all.
  const bool sync = choice_.SyncOutput && painter_->Synchronized();
  if (sync) bytes_ = "\033[?2026h";
  const std::size_t begun = bytes_.size();
  TakeFrame(frame_);
  painter_->Render(frame_, bytes_);
  if (bytes_.size() == begun)
    bytes_.clear();
  else if (sync)
    bytes_ += "\033[?2026l";
  // One write a frame. Given up half way, the rest of it is dropped and the
  // next frame is drawn whole.
  if (!bytes_.empty() && !tty_.Write(bytes_.data(), bytes_.size())) DrawAllNext();
}

void TerminalBackend::PresentAndPoll() {
  if (VideoMode == Mode13h && !TerminalHungUp()) {
    DrawFrame();
    // A key typed during the wait ends it at once, when keys are ours to read.
    if (TerminationSignal() == 0 && !TerminalHungUp())
      readable_ = pacer_.WaitForNextFrame(MayRead() ? tty_.Fd() : -1) || readable_;
  }
  breakKeys_ += TakeBreakKeystrokes();
  if (TerminationSignal() != 0) Terminate(0);
  if (TerminalHungUp()) Terminate(128 + SIGHUP);  // as if SIGHUP had come
}

// Keys are the picture's: read only while it has the terminal, in the
// foreground. In the background a read would stop the process (SIGTTIN),
// and the keys there are another program's.
bool TerminalBackend::MayRead() const { return VideoMode == Mode13h && TtySession::Active() && foreground_; }

bool TerminalBackend::KeyWaiting() {
  PresentAndPoll();  // the frame before this test is complete: show it, take input
  if (breakKeys_ > 0 || typed_.Ready) return true;
  // Only when the wait saw input: no system call a frame for nothing.
  if (!MayRead() || !readable_) return false;
  readable_ = false;
  ReadInput();
  return typed_.Ready;
}

// Reads until one keystroke is complete or there is nothing more; replies
// on the way are taken and dropped. No byte past the keystroke is read:
// what was typed after it stays for whatever reads the terminal next. Over
// a slow link a key may come in pieces: after ESC or a UTF-8 lead byte the
// rest has 50 ms to follow, and is taken with it.
void TerminalBackend::ReadInput() {
  constexpr int RestMs = 50;
  for (;;) {
    const int b = tty_.ReadByte(input_.Pending() ? RestMs : 0);
    std::uint16_t key = 0;
    const TerminalInput::Result r = b >= 0 ? input_.Feed(static_cast<std::uint8_t>(b), key)
                                           : input_.Pending() ? input_.Timeout(key)
                                                              : TerminalInput::Result::Nothing;
    if (r == TerminalInput::Result::Key) {
      typed_ = {true, key};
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
  if (!typed_.Ready) return 0;
  typed_.Ready = false;
  return typed_.Key;
}

void TerminalBackend::HookBreak(BreakHandler handler) { HookInterrupt(handler); }

void TerminalBackend::UnhookBreak() { UnhookInterrupt(); }

void TerminalBackend::Terminate(std::uint8_t code) {
  tty_.Release();
  EndHostRun(code, text_);
}
