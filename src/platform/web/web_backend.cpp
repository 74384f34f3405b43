#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdlib>

#include "platform/pc/keyboard_queue.h"
#include "platform/picture/colour.h"
#include "vga/adapter.h"
#include "vga/refresh.h"

// The page's side (page.js). PageShowFrame sleeps: the intro resumes once
// the frame has been on the screen for its refreshes.
EM_JS(void, PageShowFrame, (const std::uint32_t* pixels, int width, int height, const ScaleRect* rects, int count), {
  Asyncify.handleSleep(function(wakeUp) { Brisken.showFrame(pixels, width, height, rects, count, wakeUp); });
});
// The canvas's size in device pixels, width << 16 | height; negative once
// it has changed (its content is gone).
EM_JS(int, PageCanvasSize, (), { return Brisken.canvasSize(); });
EM_JS(int, PageTakeKey, (), { return Brisken.takeKey(); });
EM_JS(int, PageTakeBreaks, (), { return Brisken.takeBreaks(); });
EM_JS(void, PageShowText, (const TextScreenState* text, int bytes), {
  Brisken.showText(HEAPU8.subarray(text, text + bytes));
});
EM_JS(void, PageTextMode, (), { Brisken.textMode(); });
EM_JS(void, PageSetFrameTime, (int numerator, int denominator), { Brisken.setFrameTime(numerator, denominator); });
EM_JS(void, PageExit, (int code), { Brisken.exit(code); });
// 1 when the page's address asks for whole-pixel scaling (?scaling=integer).
EM_JS(int, PageWholePixels, (), { return Brisken.wholePixels(); });
// 1 while the page shows the CRT look (?look=crt, or its button).
EM_JS(int, PageCrtLook, (), { return Brisken.crtLook(); });

// What page.js reads from the intro's memory: a text screen as 80 x 25
// cells of character and attribute, then the cursor's row and column; a
// rectangle as four 32-bit ints.
static_assert(sizeof(TextCell) == 2 && offsetof(TextCell, Character) == 0 && offsetof(TextCell, Attribute) == 1);
static_assert(sizeof(TextScreenState) == 4002 && offsetof(TextScreenState, CursorRow) == 4000 &&
              offsetof(TextScreenState, CursorColumn) == 4001);
static_assert(sizeof(ScaleRect) == 16 && sizeof(int) == 4 && offsetof(ScaleRect, X) == 0 &&
              offsetof(ScaleRect, Y) == 4 && offsetof(ScaleRect, Width) == 8 && offsetof(ScaleRect, Height) == 12);

namespace {

// What Ctrl-Break leaves in the PC's keyboard queue.
constexpr std::uint16_t BreakKeystroke = 0x0000;

// The frame's colours as the canvas takes them: bytes R, G, B in memory.
void CanvasPalette(const Frame& frame, std::uint32_t (&palette)[256]) {
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = frame.Rgb[i];
    palette[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
}

}  // namespace

void WebBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode3) PageTextMode();
}

void WebBackend::ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                          std::uint8_t) {
  if (VideoMode == Mode3) PageShowText(&TextScreen, static_cast<int>(sizeof TextScreen));
}

void WebBackend::SetCursor(std::uint8_t, std::uint8_t) {
  if (VideoMode == Mode3) PageShowText(&TextScreen, static_cast<int>(sizeof TextScreen));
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
  if (!frameTimeSent_) {
    frameTimeSent_ = true;
    PageSetFrameTime(static_cast<int>(FrameTimeNumerator), static_cast<int>(FrameTimeDenominator));
    scaler_.SetScaling(PageWholePixels() != 0 ? Scaling::WholePixels : Scaling::Sharp);
    scaler_.SetRedInLowBits(true);  // the canvas's byte order
  }
  if (VideoMode == Mode13h) {
    // The frame step has just finished a frame: scale what changed, sharp
    // (or in whole pixels, if asked), into the canvas's own pixels, and hand it to the page, which shows it
    // at its refresh and wakes the intro for the next one.
    int size = PageCanvasSize();
    if (size < 0) {
      size = -size;
      scaler_.Invalidate(ChangeTracker::Reason::NewSize);
    }
    const int w = size >> 16, h = size & 0xFFFF;
    if (pixels_.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
      pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
      scaler_.Invalidate(ChangeTracker::Reason::NewSurface);
    }
    scaler_.SetLook(PageCrtLook() != 0 ? Look::Crt : Look::Exact);  // a change draws all anew
    scaler_.Configure(w, h);
    TakeFrame(frame_);
    std::uint32_t palette[256];
    CanvasPalette(frame_, palette);
    const SharpScaler::Changes changes = scaler_.DrawChanged(frame_.Plane, palette, pixels_.data(), w);
    for (int i = 0; i < changes.Count; ++i) {  // opaque
      const ScaleRect& r = changes.Rects[i];
      for (int y = r.Y; y < r.Y + r.Height; ++y) {
        std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = r.X; x < r.X + r.Width; ++x) row[x] |= 0xFF000000u;
      }
    }
    PageShowFrame(pixels_.data(), w, h, changes.Rects, changes.Count);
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
  PageShowText(&TextScreen, static_cast<int>(sizeof TextScreen));
  PageExit(code);
  // The page stays as it is; the program is done.
  emscripten_force_exit(code);
  std::abort();
}
