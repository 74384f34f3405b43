// What comes from the terminal, one byte at a time: keystrokes, framed as
// the intro takes them, and the terminal's replies to the queries sent at
// start-up, told apart from keys and never taken for one. No system calls:
// the backend reads, this decides.
//
// Keys: a byte; a UTF-8 character (its first byte stands for it); ESC on its
// own (Esc); ESC and one byte (Alt+key); CSI or SS3 sequences (arrows,
// function keys). Replies: CSI ? ... c (primary device attributes, the
// sentinel), CSI > ... c, CSI ? ... $ y (a mode's state), CSI 4/6/8 ; ... t
// (sizes in pixels and cells), and every DCS, APC and OSC string (XTVERSION,
// DECRQSS, the kitty graphics answer). Every sequence is bounded: a string
// that never ends is given up after MaxString bytes.
#pragma once

#include <cstdint>

class TerminalInput {
 public:
  // What the replies said, as they came.
  struct Replies {
    bool Any = false;           // at least one reply came
    bool Sentinel = false;      // the primary device attributes came
    bool Sixel = false;         // ... and list attribute 4
    bool Kitty = false;         // the graphics query was answered OK
    bool DirectColour = false;  // a 24-bit background read back as set
    int SyncOutput = 0;         // DECRPM for mode 2026: 1 or 2 known, 3 or 4 fixed, 0 unknown
    int TextWidth = 0, TextHeight = 0;  // the text area in pixels (CSI 4 t)
    int CellWidth = 0, CellHeight = 0;  // a cell in pixels (CSI 6 t)
    char Version[64] = {};      // XTVERSION's name and version
    int Kind = -1, KindVersion = -1;  // the secondary device attributes' first two numbers
  };

  enum class Result {
    Nothing,  // in the middle of something
    Key,      // a keystroke is complete: its code is in key
    Reply,    // a reply is complete and taken
  };

  // The id the graphics query uses; its answer names it.
  static constexpr int KittyQueryId = 31;
  static constexpr int MaxString = 4096;

  // Takes the next byte.
  Result Feed(std::uint8_t byte, std::uint16_t& key);
  // Called when no byte has come for a while (50 ms) in the middle of a
  // sequence: what was begun is taken as the key it can be, or dropped.
  Result Timeout(std::uint16_t& key);
  // In the middle of a sequence: more bytes are expected.
  bool Pending() const { return state_ != State::Ground; }
  const Replies& Seen() const { return seen_; }

 private:
  enum class State { Ground, Escape, Csi, Ss3, String, StringEscape, Utf8 };
  enum class StringKind { Dcs, Apc, Osc };
  Result EndCsi(std::uint8_t final, std::uint16_t& key);
  void EndString();
  void Reset();

  State state_ = State::Ground;
  StringKind string_ = StringKind::Dcs;
  std::uint16_t utf8Key_ = 0;
  int utf8Left_ = 0;
  // The sequence so far: CSI's parameter and intermediate bytes, or a
  // string's first bytes (the rest is counted, not kept).
  static constexpr int Kept = 256;
  char buffer_[Kept + 1] = {};
  int length_ = 0;
  int total_ = 0;
  Replies seen_;
};
