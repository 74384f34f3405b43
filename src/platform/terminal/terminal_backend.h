// The terminal platform, for where there is no display: mode 13h drawn in
// the controlling terminal, its keys read from it one keystroke at a time
// (keys not taken stay queued for whatever reads the terminal next), mode 3
// back on the normal screen with every terminal setting restored, however
// the run ends. The terminal itself is the session's (tty_session.h), what
// it can do the probe's and the decision's (terminal_probe.h,
// terminal_caps.h), the drawing a painter's (painters.h); this is the frame
// loop and the keys.
#pragma once

#include <memory>
#include <string>

#include "platform/host/pacer.h"
#include "platform/host/text_terminal.h"
#include "platform/pc/backend.h"
#include "platform/picture/frame.h"
#include "platform/terminal/link_pacer.h"
#include "platform/terminal/painter.h"
#include "platform/terminal/terminal_facts.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_probe.h"
#include "platform/terminal/tty_session.h"

class TerminalBackend final : public Backend {
 public:
  // Takes the controlling terminal; false and the reason if there is none,
  // or if TERM says it cannot show a picture (unset, or dumb).
  // Called by main before InstallBackend; nothing else is called if it fails.
  bool Open(std::string& error);
  // Called by main before Open: what the user asked for (--format, --colors,
  // --passthrough).
  void Ask(TerminalOutput output, TerminalColours colours, Passthrough passthrough = Passthrough::Auto) {
    askedOutput_ = output;
    askedColours_ = colours;
    askedPassthrough_ = passthrough;
  }

  // The Backend entry points, called through the seam (platform/pc/backend.h
  // says who calls each and when).
  void SetVideoMode(std::uint8_t mode) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void SetCursor(std::uint8_t row, std::uint8_t column) override;
  void PresentAndPoll() override;
  bool KeyWaiting() override;
  std::uint16_t TakeKey() override;
  void HookBreak(BreakHandler handler) override;
  void UnhookBreak() override;
  [[noreturn]] void Terminate(std::uint8_t code) override;

 private:
  void AskAboutPane();
  void Choose();
  CellGeometry Measure();
  void LayOut();
  void DrawFrame();
  void WaitForFrame();
  bool AnswersDue() const;
  void NoteAnswers();
  void TakeOwedAnswers();
  void Suspend();
  void DrawAllNext();
  void ClearAndDrawAll();
  bool MayRead() const;
  void ReadInput();

  TtySession tty_;
  TextTerminal text_;
  FramePacer pacer_;
  Frame frame_;
  std::string bytes_;  // reused: no allocation once it has grown
  std::string passed_;   // bytes_ as tmux's pass-through carries them, reused too
  bool passing_ = false;  // the painter's pictures go through tmux
  std::string goodbye_;  // the painter's goodbye, through tmux where the pictures go
  int breakKeys_ = 0;
  TerminalInput input_;     // keys and the terminal's replies, as they come
  bool probed_ = false;     // the queries went out
  TypedKey typed_;          // a keystroke read and not yet taken
  std::int64_t askedAt_ = 0;  // when the start-up queries went out
  LinkPacer link_;            // how much may be on its way to the terminal
  unsigned reports_ = 0;      // status reports given to link_ so far
  bool givenUp_ = false;      // the last frame's write was given up
  bool foreground_ = false;  // looked up at the start and on every return
  TerminalOutput askedOutput_ = TerminalOutput::Auto;
  TerminalColours askedColours_ = TerminalColours::Auto;
  Passthrough askedPassthrough_ = Passthrough::Auto;
  bool asked_ = false;  // tmux has been asked whether the pictures pass through
  TerminalFacts facts_;
  TerminalChoice choice_;
  // The chosen row's painter, and the cells that draw where it cannot;
  // painter_ is the one drawing with this layout.
  std::unique_ptr<Painter> chosen_, fallback_;
  TerminalOutput chosenOutput_ = TerminalOutput::Auto;
  Painter* painter_ = nullptr;
  std::int64_t redrawAt_ = 0;  // after a resize: when to draw everything once more
};
