// The web page backend: the intro compiled to WebAssembly, shown in a canvas
// of the page (the plane through the DAC, sharp at the largest 4:3 in the
// screen's real pixels, only what changed redrawn and sent), its
// text screen as text, keys and taps from the page. RunIntro keeps its
// blocking loop: PresentAndPoll hands each frame to the page and sleeps
// (Asyncify) until the page has shown it for its whole number of display
// refreshes; the page's own script (page.js) does the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/picture/frame.h"
#include "platform/picture/sharp_scaler.h"

class WebBackend final : public Backend {
 public:
  // The Backend entry points, called through the seam (platform/pc/backend.h
  // says who calls each and when).
  void SetVideoMode(std::uint8_t mode) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void SetCursor(std::uint8_t row, std::uint8_t column) override;
  void PresentAndPoll() override;
  void HookBreak(BreakHandler handler) override;
  void UnhookBreak() override { breakHandler_ = nullptr; }
  [[noreturn]] void Terminate(std::uint8_t code) override;

 private:
  void TakeInput();

  BreakHandler breakHandler_ = nullptr;
  bool earlyBreak_ = false;  // a break before the console hooked it
  Frame frame_;
  SharpScaler scaler_;                // as the window scales, into the canvas's pixels
  std::vector<std::uint32_t> pixels_;  // what the canvas holds, RGBA
  bool frameTimeSent_ = false;
};
