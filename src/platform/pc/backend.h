// What a platform backend provides behind the seam headers. Each program's
// entry point installs one backend before the intro starts; the seam's calls
// (seam.cpp) forward to it. The core never sees this header.
#pragma once

#include <cstdint>

#include "platform/pc/break_key.h"

class Backend {
 public:
  // Called by BiosSetVideoMode, twice a run: 13h at the start of set-up, 3
  // once the animation has ended. The default applies the adapter's own
  // effects (AdapterSetMode); a backend adds its presentation (opens or
  // closes its picture, clears the text screen) after calling it.
  virtual void SetVideoMode(std::uint8_t mode);
  // Called by BiosReadAttribute, once, from InitConsole at start-up: the
  // attribute of the text cell under the cursor.
  virtual std::uint8_t ReadAttribute();
  // Called by BiosScrollUp after the adapter model has scrolled (or blanked)
  // the rectangle: by ClearConsoleWindow in mode 13h, and by a credit line's
  // line feed on the bottom row in mode 3.
  virtual void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                        std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
  // Called by BiosSetCursor when the console moves the cursor: after each
  // credit line, so text written before it is due on the display now.
  virtual void SetCursor(std::uint8_t row, std::uint8_t column);
  // Called by KeyWaiting on every keyboard test (BIOS function 01h). In mode
  // 13h a test follows each frame step, so the frame is complete: this is
  // where a backend presents it, paces to the display's rate and gathers
  // input into the keyboard queue. In mode 3 (the break check) there is no
  // frame, only input.
  virtual void PresentAndPoll() = 0;
  // Called by BiosKeyWaiting (PollKey, the break check): by default presents
  // and polls, then tests the BIOS-style KeyQueue without taking from it.
  virtual bool KeyWaiting();
  // Called by BiosTakeKey, only after KeyWaiting said true: the oldest
  // keystroke, taken from the queue.
  virtual std::uint16_t TakeKey();
  // Called by HookBreakKey from InitConsole at start-up: from now on a break
  // request calls the handler (which only sets a flag).
  virtual void HookBreak(BreakHandler handler) = 0;
  // Called by UnhookBreakKey from ExitProgram: break requests are no longer
  // the console's.
  virtual void UnhookBreak() = 0;
  // Called by DosTerminate from ExitProgram, last of all: gives up the
  // display, puts back what the backend took and ends the process.
  [[noreturn]] virtual void Terminate(std::uint8_t code) = 0;

 protected:
  ~Backend() = default;
};

// Called by a program's main, once, before RunIntro: the backend every seam
// call goes to from then on.
void InstallBackend(Backend& backend);
