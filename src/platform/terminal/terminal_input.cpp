#include "platform/terminal/terminal_input.h"

#include <cstring>

namespace {

constexpr std::uint8_t Esc = 0x1B;
// What the intro makes of a key that is a sequence: an extended key with no
// character, as the BIOS gives for arrows and function keys; Esc alone.
constexpr std::uint16_t SequenceKey = 0x0100;
constexpr std::uint16_t EscKey = 0x011B;

// The numbers of a parameter string, split at ';' and ':'; an empty field
// is -1. At most 16, each at most 65,535.
struct Numbers {
  int Value[16];
  int Count = 0;
};

Numbers Parse(const char* text, int length) {
  Numbers n;
  int value = -1;
  for (int i = 0; i <= length; ++i) {
    const char c = i < length ? text[i] : ';';
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 65535) value = 65535;
    } else if (c == ';' || c == ':') {
      if (n.Count < 16) n.Value[n.Count++] = value;
      value = -1;
    }
  }
  return n;
}

bool StartsWith(const char* text, int length, const char* prefix) {
  const int n = static_cast<int>(std::strlen(prefix));
  return length >= n && std::memcmp(text, prefix, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

void TerminalInput::Reset() {
  state_ = State::Ground;
  length_ = total_ = 0;
}

TerminalInput::Result TerminalInput::Feed(std::uint8_t byte, std::uint16_t& key) {
  switch (state_) {
    case State::Ground:
      if (byte == Esc) {
        state_ = State::Escape;
        return Result::Nothing;
      }
      if (byte >= 0xC0 && byte <= 0xF7) {  // a UTF-8 lead byte: its first byte stands for it
        utf8Key_ = byte;
        utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        state_ = State::Utf8;
        return Result::Nothing;
      }
      key = byte;
      return Result::Key;

    case State::Utf8:
      if ((byte & 0xC0) == 0x80) {
        if (--utf8Left_ > 0) return Result::Nothing;
        Reset();
        key = utf8Key_;
        return Result::Key;
      }
      // Cut short (a terminal not in UTF-8 after all): the character is what
      // came, and this byte goes with it, unless it begins a sequence.
      Reset();
      if (byte == Esc) state_ = State::Escape;
      key = utf8Key_;
      return Result::Key;

    case State::Escape:
      length_ = total_ = 0;
      if (byte == Esc && answersDue_) {  // Esc, and an answer begins
        key = EscKey;
        return Result::Key;
      }
      switch (byte) {
        case '[': state_ = State::Csi; return Result::Nothing;
        case 'O': state_ = State::Ss3; return Result::Nothing;
        case 'P': state_ = State::String, string_ = StringKind::Dcs; return Result::Nothing;
        case '_': state_ = State::String, string_ = StringKind::Apc; return Result::Nothing;
        case ']': state_ = State::String, string_ = StringKind::Osc; return Result::Nothing;
        default: Reset(); key = SequenceKey; return Result::Key;  // Alt+key
      }

    case State::Ss3:
      Reset();
      key = SequenceKey;
      return Result::Key;

    case State::Csi:
      if (byte >= 0x40 && byte <= 0x7E) return EndCsi(byte, key);
      if (byte >= 0x20 && byte <= 0x3F && length_ < 64) {
        buffer_[length_++] = static_cast<char>(byte);
        return Result::Nothing;
      }
      // Not a sequence any terminal sends: dropped.
      Reset();
      return Result::Reply;

    case State::String:
      if (byte == Esc) {
        state_ = State::StringEscape;
        return Result::Nothing;
      }
      if (byte == 0x07) {  // BEL ends an OSC
        EndString();
        return Result::Reply;
      }
      if (length_ < Kept) buffer_[length_++] = static_cast<char>(byte);
      if (++total_ > MaxString) {  // a string that never ends is not waited for
        Reset();
        return Result::Reply;
      }
      return Result::Nothing;

    case State::StringEscape:
      EndString();
      if (byte == '\\') return Result::Reply;
      // An ESC that was not a string terminator starts something new.
      state_ = State::Escape;
      return Feed(byte, key) == Result::Key ? Result::Key : Result::Reply;
  }
  return Result::Nothing;
}

TerminalInput::Result TerminalInput::Timeout(std::uint16_t& key) {
  const State was = state_;
  const int length = length_;
  Reset();
  switch (was) {
    case State::Ground: return Result::Nothing;
    case State::Escape: key = EscKey; return Result::Key;
    case State::Utf8: key = utf8Key_; return Result::Key;
    case State::Csi:
    case State::Ss3: key = SequenceKey; return Result::Key;
    case State::String:
    case State::StringEscape:
      // ESC P, ESC _ or ESC ] and nothing after: Alt with that key; with an
      // ESC after it (Alt+Shift+P, then Esc), that Esc still to come, at the
      // next pause. A string with something in it was a reply cut short.
      if (length == 0) {
        key = SequenceKey;
        if (was == State::StringEscape) state_ = State::Escape;
        return Result::Key;
      }
      return Result::Reply;
  }
  return Result::Nothing;
}

TerminalInput::Result TerminalInput::EndCsi(std::uint8_t final, std::uint16_t& key) {
  const char* p = buffer_;
  const int n = length_;
  Reset();
  const char prefix = n > 0 ? p[0] : '\0';
  if (final == 'c' && prefix == '?') {  // primary device attributes
    const Numbers a = Parse(p + 1, n - 1);
    for (int i = 0; i < a.Count; ++i)
      if (a.Value[i] == 4) seen_.Sixel = true;
    if (a.Count > 0 && a.Value[0] > 0) seen_.Level = a.Value[0];
    seen_.Sentinel = seen_.Any = true;
    return Result::Reply;
  }
  if (final == 'c' && prefix == '>') {  // secondary device attributes
    const Numbers a = Parse(p + 1, n - 1);
    if (a.Count >= 2 && a.Value[0] >= 0 && a.Value[1] >= 0) {
      seen_.Kind = a.Value[0];
      seen_.KindVersion = a.Value[1];
    }
    seen_.Any = true;
    return Result::Reply;
  }
  if (final == 'y' && prefix == '?' && n > 0 && p[n - 1] == '$') {  // a mode's state
    const Numbers a = Parse(p + 1, n - 2);
    if (a.Count >= 2 && a.Value[0] == 2026 && a.Value[1] >= 0) seen_.SyncOutput = a.Value[1];
    seen_.Any = true;
    return Result::Reply;
  }
  if (final == 'S' && prefix == '?') {  // XTSMGRAPHICS: item ; status ; values
    const Numbers a = Parse(p + 1, n - 1);
    if (a.Count >= 4 && a.Value[0] == 2 && a.Value[1] == 0 && a.Value[2] > 0 && a.Value[3] > 0)
      seen_.SixelWidth = a.Value[2], seen_.SixelHeight = a.Value[3];
    seen_.Any = true;
    return Result::Reply;
  }
  if (final == 'n' && prefix != '?') {  // a status report (CSI 0 n): no key ends in 'n'
    ++statusReports_;
    return Result::Reply;
  }
  if (final == 't' && prefix != '?') {  // window reports; no key ends in 't'
    const Numbers a = Parse(p, n);
    if (a.Count == 3 && a.Value[1] > 0 && a.Value[2] > 0) {
      if (a.Value[0] == 4) seen_.TextHeight = a.Value[1], seen_.TextWidth = a.Value[2];
      if (a.Value[0] == 6) seen_.CellHeight = a.Value[1], seen_.CellWidth = a.Value[2];
    }
    seen_.Any = true;
    return Result::Reply;
  }
  key = SequenceKey;
  return Result::Key;
}

void TerminalInput::EndString() {
  const char* p = buffer_;
  const int n = length_;
  const StringKind kind = string_;
  Reset();
  seen_.Any = true;
  if (kind == StringKind::Apc && StartsWith(p, n, "G")) {
    // The graphics answer: "Gi=31;OK", or an error in place of OK.
    const char* semicolon = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(n)));
    if (semicolon == nullptr || !StartsWith(p, n, "Gi=")) return;
    int id = 0, i = 3;
    for (; i < n && p[i] >= '0' && p[i] <= '9' && id < 100000; ++i) id = id * 10 + (p[i] - '0');
    const int rest = n - static_cast<int>(semicolon + 1 - p);
    if (i > 3 && id == KittyQueryId && (p[i] == ',' || p[i] == ';') && StartsWith(semicolon + 1, rest, "OK"))
      seen_.Kitty = true;
    return;
  }
  if (kind == StringKind::Dcs && StartsWith(p, n, ">|")) {  // XTVERSION
    int out = 0;
    for (int i = 2; i < n && out < static_cast<int>(sizeof seen_.Version) - 1; ++i)
      if (p[i] >= 0x20 && p[i] < 0x7F) seen_.Version[out++] = p[i];
    seen_.Version[out] = '\0';
    return;
  }
  if (kind == StringKind::Dcs && StartsWith(p, n, "1$r") && n > 3 && p[n - 1] == 'm') {
    // The SGR in effect, read back: a 24-bit background of 1, 2, 3 kept as
    // set (48;2;1;2;3, or 48:2::1:2:3 with a colour space) means 24-bit colour.
    const Numbers a = Parse(p + 3, n - 4);
    for (int i = 0; i + 4 < a.Count; ++i) {
      if (a.Value[i] != 48 || a.Value[i + 1] != 2) continue;
      int j = i + 2;
      if (j + 3 < a.Count && a.Value[j] == -1) ++j;  // the colour space, left empty
      if (j + 2 < a.Count && a.Value[j] == 1 && a.Value[j + 1] == 2 && a.Value[j + 2] == 3) seen_.DirectColour = true;
    }
  }
}
