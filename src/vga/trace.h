// Optional observation of a run: every primitive, port write, BIOS and
// console call, and the start of each content phase, in order. Nothing is
// recorded unless a tool or test installs a TraceSink; without one each
// traced point costs a single test of a pointer.
#pragma once

#include <cstdint>

enum class TraceKind : std::uint8_t {
  // VGA routines
  SetVideoMode,     // A = mode
  SetDacColor,      // A = index, B C D = red green blue
  LoadDacBlock,
  CopyBackBuffer,
  PlotPixel,        // A = x, B = y, C = colour
  PollKey,          // A = result
  // the adapter's ports
  PortOut,          // A = port, B = value
  // video BIOS, keyboard BIOS, DOS
  BiosSetMode,      // A = mode
  BiosReadAttribute,
  BiosScrollUp,     // A = lines, B = attribute
  BiosSetCursor,    // A = row, B = column
  BiosKeyWaiting,   // A = result
  BiosTakeKey,
  DosTerminate,     // A = code
  // the console
  InitConsole,
  ClearConsoleWindow,
  WriteConsoleLine, // A = length of the text
  ExitProgram,      // A = code
  // content phases
  DrawSideBanners,
  BuildMotionTables,
  AnimateFrame,
};

struct TraceEvent {
  TraceKind Kind;
  std::int32_t A, B, C, D;
};

class TraceSink {
 public:
  virtual void Record(const TraceEvent& event) = 0;

 protected:
  ~TraceSink() = default;
};

inline TraceSink* Tracer = nullptr;

inline void Trace(TraceKind kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
                  std::int32_t d = 0) {
  if (Tracer != nullptr) [[unlikely]]
    Tracer->Record({kind, a, b, c, d});
}

const char* TraceKindName(TraceKind kind);
