#include "platform/window/window_backend.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/host/host_exit.h"
#include "platform/host/signals.h"
#include "platform/pc/keyboard_queue.h"
#include "platform/window/key_map.h"
#include "platform/window/screen_shot.h"
#include "vga/adapter.h"

namespace {

// What Ctrl-Break leaves in the PC's keyboard queue.
constexpr std::uint16_t BreakKeystroke = 0x0000;
// A close request on the window ends the animation as Esc would.
constexpr std::uint16_t CloseKeystroke = 0x011B;

WindowBackend* Active = nullptr;

// The display went away under the running intro: say so, give back what was
// taken, end with the code of its own. Told to end before that (a session
// that ends takes the display and sends the signal), the run ends as the
// signal says.
void OnDisplayLost() {
  const bool told = TerminationSignal() != 0;
  if (!told) {
    constexpr char Message[] = "brisken-intro: lost the display (its connection was closed)\n";
    [[maybe_unused]] const ssize_t n = ::write(2, Message, sizeof Message - 1);
  }
  if (Active != nullptr) Active->Abandon();
  if (told) DieByTermination();
  _exit(WindowBackend::DisplayLostCode);
}

}  // namespace

bool WindowBackend::Open(std::string& error, const WindowOptions& options) {
  CatchSignals();
  view_ = OpenWindowView(options, error);
  if (!view_) {
    UnhookInterrupt();
    ReleaseTermination();
    return false;
  }
  terminal_.Open();  // none (a desktop launcher, setsid): the text screen stays in memory
  Active = this;
  view_->OnConnectionLost(OnDisplayLost);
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
    view_.reset();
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
  if (view_) {
    // The frame step has just finished a frame: show it whole, then wait for
    // the next frame's turn.
    Present();
    ++framesShown_;
    if (noticeFrames_ > 0 && --noticeFrames_ == 0) ShowTitle();
    if (view_->RefreshesPerFrame() > 0) {
      view_->VsyncPresented(FramePacer::NowNs());
      PumpEvents();
    } else {
      WaitForNextFrame();
    }
    if (paused_) HoldWhilePaused();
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
  const int fd = view_->EventFd();
  for (;;) {
    PumpEvents();
    if (!KeyQueue.Empty() || TerminationSignal() != 0) return;
    if (FramePacer::NowNs() >= deadline || !FramePacer::WaitUntil(deadline, fd)) return;
  }
}

void WindowBackend::HoldWhilePaused() {
  ShowTitle();
  const int fd = view_->EventFd();
  int waits = 0;
  while (paused_ && TerminationSignal() == 0 && KeyQueue.Empty()) {
    // A break (kill -INT) ends the pause, as Ctrl+Break does.
    if (const int n = TakeBreakKeystrokes(); n > 0) {
      for (int i = 0; i < n; ++i) KeyQueue.Push(BreakKeystroke);
      paused_ = false;
      break;
    }
    // The last frame may still be on its way to the screen (a compositor
    // that has not yet asked for it): looked at often at first, then once
    // a second, besides every event.
    FramePacer::WaitUntil(FramePacer::NowNs() + (++waits < 25 ? 20'000'000 : 1'000'000'000), fd);
    PumpEvents();
    if (paused_) Present();  // after an expose or a resize; else nothing changed, nothing sent
  }
  paused_ = false;
  ShowTitle();
}

void WindowBackend::Present() {
  TakeFrame(frame_);
  view_->Present(frame_);
}

void WindowBackend::SaveScreen() {
  TakeFrame(frame_);
  int w = 0, h = 0;
  std::string path, error;
  const std::string folder = ScreenShotFolder();
  if (folder.empty()) {
    error = "no pictures folder and no home directory";
  } else if (view_->PixelSize(w, h) &&
             SaveScreenShot(frame_, w, h, view_->PictureScaling(), view_->PictureLook(), folder,
                            ScreenShotName(static_cast<std::int64_t>(std::time(nullptr)), framesShown_), path,
                            error)) {
    notice_ = "saved " + path.substr(path.rfind('/') + 1);
  } else if (error.empty()) {
    error = "the window has no size";
  }
  if (!error.empty()) notice_ = "not saved: " + error;
  noticeFrames_ = 3 * 70;  // three seconds
  ShowTitle();
}

void WindowBackend::ShowTitle() {
  std::string title = "Brisken-Tarvon";
  if (paused_) title += " (paused)";
  if (noticeFrames_ > 0) title += ": " + notice_;
  if (view_) view_->SetTitle(title.c_str());
}

void WindowBackend::PumpEvents() {
  if (!view_) return;
  view_->Dispatch();
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  if (view_->WindowGone() && !closed_) {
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
        case KeyAction::Keystroke:
          // As on the PC, the key that ends a pause is not a keystroke.
          if (paused_)
            paused_ = false;
          else
            KeyQueue.Push(KeystrokeCode(k.scancode, k.sym, k.mod));
          break;
        case KeyAction::Break: paused_ = false; RequestBreak(); break;
        case KeyAction::ToggleFullscreen:
          if (view_) view_->ToggleFullscreen();
          break;
        case KeyAction::Pause: paused_ = true; break;
        case KeyAction::SaveScreen: SaveScreen(); break;
        case KeyAction::Ignore: break;
      }
      break;
    }
    case SDL_QUIT:
      // On Wayland a compositor that went away shows as a quit.
      if (view_ && view_->DisplayLost()) OnDisplayLost();
      KeyQueue.Push(CloseKeystroke);
      break;
    case SDL_WINDOWEVENT:
      if (view_) view_->WindowChanged();
      break;
    default: break;
  }
}

void WindowBackend::HookBreak(BreakHandler handler) { HookInterrupt(handler); }

void WindowBackend::UnhookBreak() { UnhookInterrupt(); }

void WindowBackend::Terminate(std::uint8_t code) {
  view_.reset();
  SDL_Quit();
  EndHostRun(code, terminal_);
}
