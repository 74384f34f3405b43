// Whole runs of the intro on the headless backend, each in a fresh child
// process so that every variable starts from zero as at program start.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "built_program.h"
#include "vga/adapter.h"
#include "vga/trace.h"

struct RunScript {
  std::vector<std::pair<int, std::uint16_t>> Keys;  // (after frame, key); 0 = set-up
  std::vector<int> Breaks;                          // after frame; 0 = set-up
  std::uint8_t Attribute = 0x07;
  bool TraceCalls = false;
  bool KeepPlaneAfterMode13h = false;  // the plane and DAC just before mode 3
};

struct RunResult {
  int ExitCode = -1;
  int FramesDrawn = 0;
  int KeysLeft = 0;
  long StdoutBytes = 0;
  TextScreenState Text{};
  std::vector<std::uint8_t> Plane;  // 65,536 bytes, with KeepPlaneAfterMode13h
  DacState DacBefore3{};
  std::vector<TraceEvent> Calls;
};

RunResult RunHeadless(const RunScript& script);

// The 25 rows of the text screen, trailing blanks removed.
std::vector<std::string> TextRowsOf(const TextScreenState& text);

