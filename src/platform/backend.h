// What a platform backend provides behind the seam headers. One backend is
// installed by each program's entry point before the intro starts; the core
// never sees this header.
#pragma once

#include <cstdint>

#include "platform/break_key.h"

class Backend {
 public:
  // Mode set: the adapter's own effects (AdapterSetMode) plus presentation.
  virtual void SetVideoMode(std::uint8_t mode);
  // The attribute under the cursor at start-up.
  virtual std::uint8_t ReadAttribute();
  // A scroll of the text screen (or the plane in mode 13h) has been made.
  virtual void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                        std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
  // The cursor moves; text written before it is due on the display.
  virtual void SetCursor(std::uint8_t row, std::uint8_t column);
  // Called on every keyboard test: the frame before it is complete, so this
  // is where a backend presents, paces and gathers input.
  virtual void KeyboardTest() = 0;
  // The keyboard queue: by default the BIOS-style KeyQueue, after KeyboardTest.
  virtual bool KeyWaiting();
  virtual std::uint16_t TakeKey();
  // Break handling as interrupt 1Bh.
  virtual void HookBreak(BreakHandler handler) = 0;
  virtual void UnhookBreak() = 0;
  // End of the process.
  [[noreturn]] virtual void Terminate(std::uint8_t code) = 0;

 protected:
  ~Backend() = default;
};

void InstallBackend(Backend& backend);
