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
#include "platform/terminal/tmux_passthrough.h"
#include "vga/adapter.h"

bool TerminalBackend::Open(std::string& error) {
  // No terminal at all is the first thing to say; then what its type says.
  if (!tty_.Open(error)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    error = term == nullptr || *term == '\0' ? "no terminal type: TERM is not set"
                                             : "the terminal (TERM=dumb) cannot show a picture";
    tty_.Close();
    return false;
  }
  // What the environment and terminfo say; the terminal's answers come
  // once the picture has the terminal (SetVideoMode).
  facts_ = ReadEnvironment(term, tty_.Fd());
  AskAboutPane();
  Choose();

  CatchSignals();
  tty_.HandleFatalSignals();
  text_.Open();
  return true;
}

// Inside tmux, whether the pictures go through it to the terminal outside,
// and into which cells there: as tmux says of the pane (allow-passthrough),
// or always where asked. Decided once, at the start (the painter is chosen
// by it); after a resize, which may move the pane, only where it is now,
// and only from an answer. (GNU screen's is the probe's to decide.)
void TerminalBackend::AskAboutPane() {
  if (!facts_.InTmux || askedPassthrough_ == Passthrough::None || askedPassthrough_ == Passthrough::Screen) return;
  TmuxPane pane;
  const bool answered = AskTmux(pane);
  if (!asked_) {
    asked_ = true;
    facts_.Pane = pane;
    if (askedPassthrough_ == Passthrough::Tmux || (answered && pane.Allowed)) facts_.PassingThrough = Multiplexer::Tmux;
  } else if (answered) {
    facts_.Pane.Top = pane.Top;
    facts_.Pane.Left = pane.Left;
  }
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
  // Through a multiplexer: the pictures, and what takes them off, in
  // pass-through; the cells drawn where they cannot be go to it as they are.
  passing_ = facts_.PassingThrough.has_value() && painter_ == chosen_.get() && PainterFor(choice_.Output).NeedsPixels;
  const std::string_view goodbye = painter_->Goodbye();
  TtySession::SetGoodbye({});
  goodbye_.clear();
  if (passing_) WrapFor(*facts_.PassingThrough, std::string(goodbye) + "\033[?2026l", facts_.Pane, goodbye_);
  TtySession::SetGoodbye(passing_ ? std::string_view(goodbye_) : goodbye);
}

void TerminalBackend::SetVideoMode(std::uint8_t mode) {
  // Whether the terminal's input is the picture's, as it was until now.
  const bool mayRead = MayRead();
  Backend::SetVideoMode(mode);
  if (mode == Mode13h) {
    tty_.HandleStops();
    foreground_ = tty_.InForeground();
    askedAt_ = FramePacer::NowNs();
    input_.AnswersDue(true);  // for the probe's own reading; ReadInput keeps it after
    if (Probe(tty_, facts_, foreground_, askedPassthrough_, input_, typed_)) {
      probed_ = true;
      facts_.Replies = input_.Seen();
      Choose();
      NoteAnswers();
    }
    LayOut();
  } else {
    if (mayRead) TakeOwedAnswers();
    tty_.Leave();
    tty_.DefaultStops();
    text_.Clear();
  }
}

// The answers to the start-up queries are awaited, and an ESC that may
// begin one is not yet a key. (The clock is read only until they are in.)
bool TerminalBackend::AnswersDue() const {
  return probed_ && !input_.Seen().Sentinel && FramePacer::NowNs() < askedAt_ + AnswerWaitNs;
}

// What the input has taken since last time: the sentinel, which starts the
// pacing of frames by the terminal's answers, and those answers.
void TerminalBackend::NoteAnswers() {
  const std::int64_t now = FramePacer::NowNs();
  if (probed_ && input_.Seen().Sentinel && !link_.On()) {
    link_.Start(now - askedAt_);
    reports_ = input_.StatusReports();
  }
  for (; reports_ != input_.StatusReports(); ++reports_) link_.Answered(now);
  TtySession::SetAwaitedAnswers(link_.Outstanding());
}

// Before the terminal is handed back, what it still owes is read, so that
// none of it reaches the shell. Ended by a key or the break, the answers get
// all the time they may take; told to end from outside (SIGTERM, SIGHUP),
// or where the last frame could not be written, a tenth of a second.
void TerminalBackend::TakeOwedAnswers() {
  constexpr std::int64_t Short = 100'000'000;
  const std::int64_t now = FramePacer::NowNs();
  const int signal = TerminationSignal();
  // A terminal that has stopped reading what is written is not answering.
  const bool patient = (signal == 0 || signal == SIGINT) && !givenUp_;
  OwedAnswers owed;
  owed.UntilNs = now;
  if (probed_ && !input_.Seen().Sentinel && (AnswersDue() || input_.Seen().Any)) {
    owed.Sentinel = true;
    owed.UntilNs = patient ? std::max(askedAt_ + AnswerWaitNs, now + Short) : now + Short;
  }
  owed.Reports = input_.StatusReports() + static_cast<unsigned>(link_.Outstanding());
  if (link_.Outstanding() > 0) owed.UntilNs = std::max(owed.UntilNs, patient ? link_.AnsweredBy(now) : now + Short);
  DrainReplies(tty_, input_, owed);
  NoteAnswers();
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
  if (resumed) {
    foreground_ = tty_.InForeground();
    // What was owed was taken on the way to the stop, or went to the shell,
    // the rest of an answer begun before it too.
    input_.Abandon();
    link_.Forget();
    TtySession::SetAwaitedAnswers(0);
  }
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
    if (facts_.PassingThrough == Multiplexer::Tmux) AskAboutPane();
    LayOut();
    // A terminal may go on laying itself out after it has said its new size
    // (kitty drops images on the way): all of it once more, a moment later.
    redrawAt_ = FramePacer::NowNs() + 250'000'000;
  } else if (redrawAt_ != 0 && FramePacer::NowNs() >= redrawAt_) {
    redrawAt_ = 0;
    ClearAndDrawAll();
  }
  // Over a slow link the last frame may still be on its way: this one is
  // left out, and the next drawn carries what changed in both.
  if (!link_.MaySend(FramePacer::NowNs())) return;
  bytes_.clear();
  // Wrapped in synchronized output where the terminal and the painter
  // have it: shown whole or not at all.
  const bool sync = choice_.SyncOutput && painter_->Synchronized();
  if (sync) bytes_ = "\033[?2026h";
  const std::size_t begun = bytes_.size();
  // A frame begun over a slow link goes out whole before the next.
  if (!painter_->Pending()) TakeFrame(frame_);
  painter_->LimitBytes(link_.WriteBytes());
  painter_->Render(frame_, bytes_);
  if (bytes_.size() == begun) return;
  if (sync) bytes_ += "\033[?2026l";
  if (link_.On()) {
    bytes_ += LinkPacer::Query;
    // Owed from before the write: a stop that comes during it or just
    // after waits for this answer too.
    TtySession::SetAwaitedAnswers(link_.Outstanding() + 1);
  }
  if (passing_) {
    passed_.clear();
    WrapFor(*facts_.PassingThrough, bytes_, facts_.Pane, passed_);
    bytes_.swap(passed_);
  }
  // One write a frame (over a slow link, a part of one). Given up half
  // way, the rest of it is dropped (the query with it) and the next frame
  // is drawn whole. The link begins to carry it when it is handed over,
  // not once the last of it has gone into the terminal's buffer.
  const std::int64_t handed = FramePacer::NowNs();
  givenUp_ = !tty_.Write(bytes_.data(), bytes_.size());
  if (givenUp_) {
    TtySession::SetAwaitedAnswers(link_.Outstanding());
    DrawAllNext();
    return;
  }
  link_.Sent(handed, bytes_.size());
  TtySession::SetAwaitedAnswers(link_.Outstanding());
}

// Sleeps until the next frame is due. Input on the way is read as it comes
// (the terminal's answers to the frames, keys); a key ends the wait at once,
// an answer does not.
void TerminalBackend::WaitForFrame() {
  const std::int64_t next = pacer_.NextDeadline(FramePacer::NowNs());
  while (TerminationSignal() == 0 && !TerminalHungUp() && !typed_.Ready && !TtySession::SuspendAsked() &&
         !TtySession::Resuming()) {
    const bool read = MayRead();
    const bool held = read && input_.Pending() && AnswersDue();
    const std::int64_t until = held ? std::min(next, askedAt_ + AnswerWaitNs) : next;
    const bool readable = FramePacer::WaitUntil(until, read ? tty_.Fd() : -1);
    if (readable || (held && FramePacer::NowNs() >= until)) {
      ReadInput();
      continue;
    }
    return;  // the frame is due, or a signal came
  }
}

void TerminalBackend::PresentAndPoll() {
  if (VideoMode == Mode13h && !TerminalHungUp()) {
    DrawFrame();
    WaitForFrame();
    if (TtySession::TakeSuspend()) Suspend();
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
  return breakKeys_ > 0 || typed_.Ready;
}

// Reads until one keystroke is complete or there is nothing more; replies
// on the way are taken and dropped. No byte past the keystroke is read:
// what was typed after it stays for whatever reads the terminal next. Over
// a slow link a key may come in pieces: after ESC or a UTF-8 lead byte the
// rest has 50 ms to follow, and is taken with it. While the start-up
// answers are due, what is begun waits for them instead. A stop on the way
// ends the reading: the stop took the rest of the answers owed, so what was
// begun before it (the ESC of one, read just before the stop) is no key,
// and the frame loop takes the return first.
void TerminalBackend::ReadInput() {
  constexpr int RestMs = 50;
  for (;;) {
    if (TtySession::Resuming()) {
      input_.Abandon();
      return;
    }
    const bool due = AnswersDue();
    input_.AnswersDue(due);
    const int b = tty_.ReadByte(input_.Pending() && !due ? RestMs : 0);
    if (TtySession::Resuming()) {  // the byte, if any, came before the stop
      input_.Abandon();
      return;
    }
    if (b < 0 && TtySession::SuspendAsked()) return;  // what is begun waits for the return
    std::uint16_t key = 0;
    const TerminalInput::Result r = b >= 0                         ? input_.Feed(static_cast<std::uint8_t>(b), key)
                                    : input_.Pending() && !due ? input_.Timeout(key)
                                                               : TerminalInput::Result::Nothing;
    if (r == TerminalInput::Result::Reply) NoteAnswers();
    if (r == TerminalInput::Result::Key) {
      typed_ = {true, key};
      return;
    }
    if (b < 0 && (!input_.Pending() || due)) return;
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

// The suspend key: what the terminal owes is read while it is still ours,
// then the job stops; the frame loop takes the terminal again on return.
void TerminalBackend::Suspend() {
  if (MayRead()) TakeOwedAnswers();
  tty_.StopJob();
}

void TerminalBackend::Terminate(std::uint8_t code) {
  if (MayRead()) TakeOwedAnswers();
  tty_.Release();
  EndHostRun(code, text_);
}
