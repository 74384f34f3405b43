// The desktop platform: mode 13h in an SDL2 window, mode 3 on the
// controlling terminal, keys from the window, SIGINT as the break request.
#pragma once

#include <memory>
#include <string>

#include "platform/host/pacer.h"
#include "platform/host/text_terminal.h"
#include "platform/pc/backend.h"
#include "platform/picture/frame.h"
#include "platform/window/window_view.h"

class WindowBackend final : public Backend {
 public:
  // The exit code when the display goes away during the run.
  static constexpr int DisplayLostCode = 3;

  // Opens the window; false and the reason if there is no real display.
  // Called by main before InstallBackend; nothing else is called if it fails.
  bool Open(std::string& error, const WindowOptions& options = {});

  // The Backend entry points, called through the seam (platform/pc/backend.h
  // says who calls each and when).
  void SetVideoMode(std::uint8_t mode) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void SetCursor(std::uint8_t row, std::uint8_t column) override;
  void PresentAndPoll() override;
  void HookBreak(BreakHandler handler) override;
  void UnhookBreak() override;
  [[noreturn]] void Terminate(std::uint8_t code) override;

  // Called when the display is lost: puts back what the backend took,
  // without going through the window.
  void Abandon();

 private:
  void PumpEvents();
  void HandleEvent(const SDL_Event& event);
  void WaitForNextFrame();
  // Pause: the picture held (and redrawn when the window needs it) until
  // the next key, which is not a keystroke, or a break, a close or a
  // termination.
  void HoldWhilePaused();
  void SaveScreen();
  // The window's title: "paused" while paused, a notice for a moment.
  void ShowTitle();

  bool paused_ = false;
  long framesShown_ = 0;
  long noticeFrames_ = 0;  // frames the notice has left in the title
  std::string notice_;

  void Present();

  std::unique_ptr<WindowView> view_;  // while mode 13h shows
  Frame frame_;
  bool closed_ = false;
  TextTerminal terminal_;
  FramePacer pacer_;
};
