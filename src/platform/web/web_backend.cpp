#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <cstdlib>

#include "platform/pc/keyboard_queue.h"
#include "platform/picture/colour.h"
#include "vga/adapter.h"

// The page's side (page.js). PageShowFrame sleeps: the intro resumes once
// the frame has been on the screen for its refreshes.
EM_JS(void, PageShowFrame, (const std::uint32_t* rgba), {
  Asyncify.handleSleep(function(wakeUp) { Brisken.showFrame(HEAPU8.subarray(rgba, rgba + 256000), wakeUp); });
});
EM_JS(int, PageTakeKey, (), { return Brisken.takeKey(); });
EM_JS(int, PageTakeBreaks, (), { return Brisken.takeBreaks(); });
EM_JS(void, PageShowText, (const TextScreenState* text), {
  Brisken.showText(HEAPU8.subarray(text, text + 4002));
});
EM_JS(void, PageTextMode, (), { Brisken.textMode(); });
EM_JS(void, PageExit, (int code), { Brisken.exit(code); });

namespace {

// What Ctrl-Break leaves in the PC's keyboard queue.
constexpr std::uint16_t BreakKeystroke = 0x0000;

// The plane through the DAC as RGBA bytes, row after row.
std::uint32_t Frame[VisibleBytes];

}  // namespace

void WebBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode3) PageTextMode();
}

void WebBackend::ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                          std::uint8_t) {
  if (VideoMode == Mode3) PageShowText(&TextScreen);
}

void WebBackend::SetCursor(std::uint8_t, std::uint8_t) {
  if (VideoMode == Mode3) PageShowText(&TextScreen);
}

void WebBackend::TakeInput() {
  for (int n = PageTakeBreaks(); n > 0; --n) {
    // Ctrl+Break: the break handler, and a keystroke of 0 in the queue.
    if (breakHandler_ != nullptr)
      breakHandler_();
    else
      earlyBreak_ = true;
    KeyQueue.Push(BreakKeystroke);
  }
  // Keys beyond the queue's 15 are lost, as on the PC.
  for (int key = PageTakeKey(); key >= 0; key = PageTakeKey()) KeyQueue.Push(static_cast<std::uint16_t>(key));
}

void WebBackend::PresentAndPoll() {
  if (VideoMode == Mode13h) {
    // The frame step has just finished a frame: hand it to the page, which
    // shows it whole at its refresh and wakes the intro for the next one.
    std::uint32_t palette[256];
    DacToRgb(palette);
    for (int i = 0; i < VisibleBytes; ++i) {
      const std::uint32_t c = palette[ScreenPlane[i]];
      // Bytes R, G, B, A in memory, as the canvas takes them.
      Frame[i] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    PageShowFrame(Frame);
  }
  TakeInput();
}

void WebBackend::HookBreak(BreakHandler handler) {
  breakHandler_ = handler;
  if (earlyBreak_) {
    earlyBreak_ = false;
    handler();
  }
}

void WebBackend::Terminate(std::uint8_t code) {
  PageShowText(&TextScreen);
  PageExit(code);
  // The page stays as it is; the program is done.
  emscripten_force_exit(code);
  std::abort();
}
