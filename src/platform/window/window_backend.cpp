#include "platform/window/window_backend.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/host/host_exit.h"
#include "platform/host/signals.h"
#include "platform/pc/keyboard_queue.h"
#include "platform/window/key_map.h"
#include "vga/adapter.h"

namespace {

// What Ctrl-Break leaves in the PC's keyboard queue.
constexpr std::uint16_t BreakKeystroke = 0x0000;
// A close request on the window ends the animation as Esc would.
constexpr std::uint16_t CloseKeystroke = 0x011B;

WindowBackend* Active = nullptr;

// The display went away under the running intro: say so, give back what was
// taken, end with the code of its own.
void OnDisplayLost() {
  constexpr char Message[] = "brisken-intro: lost the display (its connection was closed)\n";
  [[maybe_unused]] const ssize_t n = ::write(2, Message, sizeof Message - 1);
  if (Active != nullptr) Active->Abandon();
  _exit(WindowBackend::DisplayLostCode);
}

}  // namespace

bool WindowBackend::Open(std::string& error) {
  CatchSignals();
  if (!view_.Open(error)) {
    UnhookInterrupt();
    ReleaseTermination();
    return false;
  }
  terminal_.Open();  // none (a desktop launcher, setsid): the text screen stays in memory
  Active = this;
  view_.OnConnectionLost(OnDisplayLost);
  return true;
}

void WindowBackend::Abandon() {
  if (VideoMode == Mode3) terminal_.Sync();
  terminal_.Close();
  UnhookInterrupt();
  ReleaseTermination();
}

void WindowBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  if (mode == Mode3) {
    view_.Close();
    terminal_.Clear();
  }
}

void WindowBackend::ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                             std::uint8_t) {
  if (VideoMode == Mode3) terminal_.Sync();
}

void WindowBackend::SetCursor(std::uint8_t, std::uint8_t) {
  if (VideoMode == Mode3) terminal_.Sync();
}

void WindowBackend::PresentAndPoll() {
  if (view_.IsOpen()) {
    // The frame step has just finished a frame: show it whole, then wait for
    // the next frame's turn.
    view_.Present();
    if (view_.RefreshesPerFrame() > 0) {
      view_.VsyncPresented(FramePacer::NowNs());
      PumpEvents();
    } else {
      WaitForNextFrame();
    }
  }
  for (int n = TakeBreakKeystrokes(); n > 0; --n) KeyQueue.Push(BreakKeystroke);
  if (const int signal = TerminationSignal()) Terminate(static_cast<std::uint8_t>(128 + signal));
}

// Until the next frame is due, handling the window's events as they come;
// a keystroke ends the wait at once, so the key ends the animation now.
// (The wait is on the display connection itself: SDL 2.26's own event wait
// can send its wake-up to a window already destroyed, which Xlib's default
// error handler answers by ending the process.)
void WindowBackend::WaitForNextFrame() {
  const std::int64_t deadline = pacer_.NextDeadlineFromNow();
  const int fd = view_.EventFd();
  for (;;) {
    PumpEvents();
    if (!KeyQueue.Empty() || TerminationSignal() != 0) return;
    if (FramePacer::NowNs() >= deadline || !FramePacer::WaitUntil(deadline, fd)) return;
  }
}

void WindowBackend::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  if (view_.WindowGone() && !closed_) {
    closed_ = true;  // destroyed by another client: as a close
    KeyQueue.Push(CloseKeystroke);
  }
}

void WindowBackend::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      // A key held down repeats. One press is one keystroke, one toggle:
      // the first already ended the animation if it was a keystroke, and
      // a held Alt+Enter would flip full screen many times a second (or,
      // once the window manager's focus change has made SDL forget Alt,
      // turn into Enter).
      if (event.key.repeat != 0) break;
      const SDL_Keysym& k = event.key.keysym;
      switch (ClassifyKey(k.sym, k.mod)) {
        case KeyAction::Keystroke: KeyQueue.Push(KeystrokeCode(k.scancode, k.sym, k.mod)); break;
        case KeyAction::Break: RequestBreak(); break;
        case KeyAction::ToggleFullscreen: view_.ToggleFullscreen(); break;
        case KeyAction::Ignore: break;
      }
      break;
    }
    case SDL_QUIT:
      // On Wayland a compositor that went away shows as a quit.
      if (view_.DisplayLost()) OnDisplayLost();
      KeyQueue.Push(CloseKeystroke);
      break;
    case SDL_WINDOWEVENT: view_.WindowChanged(); break;
    default: break;
  }
}

void WindowBackend::HookBreak(BreakHandler handler) { HookInterrupt(handler); }

void WindowBackend::UnhookBreak() { UnhookInterrupt(); }

void WindowBackend::Terminate(std::uint8_t code) {
  view_.Close();
  SDL_Quit();
  EndHostRun(code, terminal_);
}
