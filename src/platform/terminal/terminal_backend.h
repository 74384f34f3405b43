// The terminal platform, for where there is no display: mode 13h drawn in
// the controlling terminal, its keys read from it one keystroke at a time
// (keys not taken stay queued for whatever reads the terminal next), mode 3
// back on the normal screen with every terminal setting restored, however
// the run ends.
#pragma once

#include <string>

#include "platform/host/pacer.h"
#include "platform/host/text_terminal.h"
#include "platform/pc/backend.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_picture.h"

class TerminalBackend final : public Backend {
 public:
  // Takes the controlling terminal; false and the reason if there is none,
  // or if TERM says it cannot show a picture (unset, or dumb).
  // Called by main before InstallBackend; nothing else is called if it fails.
  bool Open(std::string& error);
  // Called by main before Open: what the user asked for (--format, --colors).
  void Ask(TerminalOutput output, TerminalColours colours) {
    askedOutput_ = output;
    askedColours_ = colours;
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
  std::string Queries() const;
  void AwaitReplies();
  void DrainReplies();
  void Choose();
  void LayOut();
  void DrawFrame();
  void DrawAllNext();
  void ClearAndDrawAll();
  bool MayRead() const;
  void ReadInput();
  int ReadByte(int waitMs) const;

  int fd_ = -1;
  TextTerminal text_;
  TerminalPicture picture_;
  TerminalPicture::Layout layout_;
  FramePacer pacer_;
  std::string frame_;  // reused: no allocation once it has grown
  int breakKeys_ = 0;
  TerminalInput input_;     // keys and the terminal's replies, as they come
  bool probed_ = false;     // the queries went out
  bool keyReady_ = false;   // a keystroke read and not yet taken
  std::uint16_t readyKey_ = 0;
  bool readable_ = false;   // the last wait ended on input
  bool foreground_ = false;  // looked up at the start and on every return
  TerminalOutput askedOutput_ = TerminalOutput::Auto;
  TerminalColours askedColours_ = TerminalColours::Auto;
  TerminalFacts facts_;
  TerminalChoice choice_;
  KittyPicture kittyPicture_;
  bool kitty_ = false;  // the picture as a kitty graphics image, this layout
  SixelPicture sixelPicture_;
  bool sixel_ = false;  // the picture as sixel images, this layout
  std::int64_t redrawAt_ = 0;  // after a resize: when to draw everything once more
};
