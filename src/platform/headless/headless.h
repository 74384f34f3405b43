// The headless backend: the reference platform that tests and tools run on.
// It presents nothing; the plane, the DAC and the text screen are read from
// the adapter model. Keystrokes and break requests arrive at scripted points
// of the run: during set-up (frame 0) or after frame N's frame step.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/backend.h"

class HeadlessBackend final : public Backend {
 public:
  static constexpr std::uint16_t EnterKey = 0x1C0D;
  static constexpr std::uint16_t CtrlCKey = 0x2E03;
  // What Ctrl-Break leaves in the PC's keyboard queue.
  static constexpr std::uint16_t BreakKeystroke = 0x0000;

  // All scheduling is done before the run.
  void ScheduleKey(int afterFrame, std::uint16_t key = EnterKey);
  void ScheduleBreak(int afterFrame);
  void SetStartAttribute(std::uint8_t attribute) { startAttribute_ = attribute; }
  // Called after each frame with its number, before that frame's keystrokes arrive.
  void OnFrame(std::function<void(int frame)> hook) { onFrame_ = std::move(hook); }
  // Called at the end of the process with its exit code; if it returns, the
  // process exits with that code.
  void OnExit(std::function<void(std::uint8_t code)> hook) { onExit_ = std::move(hook); }

  int FramesDrawn() const { return frames_; }

  // The Backend entry points, called through the seam (platform/pc/backend.h
  // says who calls each and when).
  void SetVideoMode(std::uint8_t mode) override;
  std::uint8_t ReadAttribute() override { return startAttribute_; }
  void PresentAndPoll() override;
  void HookBreak(BreakHandler handler) override { breakHandler_ = handler; }
  void UnhookBreak() override { breakHandler_ = nullptr; }
  [[noreturn]] void Terminate(std::uint8_t code) override;

 private:
  struct Scripted {
    int AfterFrame;
    bool IsBreak;
    std::uint16_t Key;
  };
  void Deliver(int point);

  std::vector<Scripted> script_;
  std::uint8_t startAttribute_ = 0x07;
  BreakHandler breakHandler_ = nullptr;
  std::function<void(int)> onFrame_;
  std::function<void(std::uint8_t)> onExit_;
  bool setUpDone_ = false;
  int frames_ = 0;
};
