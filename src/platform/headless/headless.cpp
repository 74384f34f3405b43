#include "platform/headless/headless.h"

#include <cstdlib>

#include "platform/pc/keyboard_queue.h"
#include "vga/adapter.h"

void HeadlessBackend::ScheduleKey(int afterFrame, std::uint16_t key) {
  script_.push_back({afterFrame, false, key});
}

void HeadlessBackend::ScheduleBreak(int afterFrame) { script_.push_back({afterFrame, true, 0}); }

void HeadlessBackend::Deliver(int point) {
  for (const Scripted& s : script_) {
    if (s.AfterFrame != point) continue;
    if (s.IsBreak) {
      // Ctrl-Break on the PC: the break handler, and a keystroke of 0 in the
      // keyboard queue, which ends the animation as any keystroke does.
      if (breakHandler_ != nullptr) breakHandler_();
      KeyQueue.Push(BreakKeystroke);
    } else {
      KeyQueue.Push(s.Key);
    }
  }
}

void HeadlessBackend::SetVideoMode(std::uint8_t mode) {
  Backend::SetVideoMode(mode);
  // Set-up begins with the switch to graphics; what is scripted for it arrives now.
  if (mode == Mode13h && !setUpDone_) {
    setUpDone_ = true;
    Deliver(0);
  }
}

void HeadlessBackend::PresentAndPoll() {
  // In mode 13h every keyboard test follows a frame step; the tests of the
  // break check, in text mode, are not frames.
  if (VideoMode != Mode13h) return;
  ++frames_;
  if (onFrame_) onFrame_(frames_);
  Deliver(frames_);
}

void HeadlessBackend::Terminate(std::uint8_t code) {
  if (onExit_) onExit_(code);
  std::exit(code);
}
