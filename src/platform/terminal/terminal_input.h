// What comes from the terminal, one byte at a time: keystrokes, framed as
// the intro takes them, and the terminal's replies to the queries sent at
// start-up, told apart from keys and never taken for one. No system calls:
// the backend reads, this decides.
//
// Keys: a byte; a UTF-8 character (its first byte stands for it); ESC on its
// own (Esc); ESC and one byte (Alt+key); CSI or SS3 sequences (arrows,
// function keys). Replies: CSI ? ... c (primary device attributes, the
// sentinel), CSI > ... c, CSI ? ... $ y (a mode's state), CSI 4/6/8 ; ... t
// (sizes in pixels and cells), CSI ? 2 ; 0 ; w ; h S (the largest sixel
// image), CSI 0 n (a status report), and every DCS,
// APC and OSC string (XTVERSION, DECRQSS, the kitty graphics answer). Every
// sequence is bounded: a string that never ends is given up after
// MaxString bytes.
#pragma once

#include <cstdint>

#include "platform/terminal/terminal_facts.h"

class TerminalInput {
 public:
  using Replies = TerminalReplies;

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
  // While the terminal's answers are due: an ESC right after an ESC ends
  // the first as Esc and begins an answer, where otherwise the two are
  // Alt+Esc.
  void AnswersDue(bool due) { answersDue_ = due; }
  // Drops what is begun (its rest was taken elsewhere: on the way to a
  // stop).
  void Abandon() { Reset(); }
  // In the middle of a sequence: more bytes are expected.
  bool Pending() const { return state_ != State::Ground; }
  const Replies& Seen() const { return seen_; }
  // A round of queries ended by its sentinel is followed by another: the
  // next primary attributes end that one.
  void AwaitAnotherSentinel() { seen_.Sentinel = false; }
  // Status reports (CSI 0 n) taken so far: the answers to the frames' queries.
  unsigned StatusReports() const { return statusReports_; }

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
  unsigned statusReports_ = 0;
  bool answersDue_ = false;
};
