// libFuzzer: the terminal's bytes, keys and replies, framed with timeouts
// where the input says. Never crashes, never reads or writes out of bounds,
// never stays in a sequence past its bound, and a pause leaves at most one
// key still to come (the Esc after an Alt+Shift+P), which the next takes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/terminal/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TerminalInput in;
  int sinceSequenceStart = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint16_t key = 0;
    // 0xFF 0xFE: a pause on the link (the 50 ms timeout).
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
      in.Timeout(key);
      ++i;
      if (in.Pending() && (in.Timeout(key) != TerminalInput::Result::Key || in.Pending())) __builtin_trap();
      continue;
    }
    in.Feed(data[i], key);
    sinceSequenceStart = in.Pending() ? sinceSequenceStart + 1 : 0;
    if (sinceSequenceStart > TerminalInput::MaxString + 128) __builtin_trap();
  }
  const TerminalInput::Replies& r = in.Seen();
  if (std::strlen(r.Version) >= sizeof r.Version) __builtin_trap();
  return 0;
}
