// Keys and replies from the terminal told apart, byte by byte: no reply is
// ever taken for a key, split anywhere, and keys keep their framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/terminal_input.h"

namespace {

// Feeds the bytes in pieces of the given size (0: all at once), with a
// timeout after each piece when asked (a slow link), and returns the keys.
std::vector<std::uint16_t> Keys(TerminalInput& in, const std::string& bytes, bool timeoutAtEnd = true) {
  std::vector<std::uint16_t> keys;
  for (const char c : bytes) {
    std::uint16_t key = 0;
    if (in.Feed(static_cast<std::uint8_t>(c), key) == TerminalInput::Result::Key) keys.push_back(key);
  }
  // A pause after the last byte, as long as something is still begun.
  std::uint16_t key = 0;
  for (int pauses = 0; timeoutAtEnd && in.Pending() && pauses < 4; ++pauses)
    if (in.Timeout(key) == TerminalInput::Result::Key) keys.push_back(key);
  return keys;
}

const std::string Da1 = "\033[?62;4;22c", Kitty = "\033_Gi=31;OK\033\\", Version = "\033P>|XTerm(379)\033\\",
                  TextArea = "\033[4;720;960t", Cell = "\033[6;16;8t", Sync = "\033[?2026;2$y",
                  Sgr = "\033P1$r0;48:2::1:2:3m\033\\", Da2 = "\033[>85;95;0c";

TEST(TerminalInput, RepliesAreTakenAndNeverKeys) {
  TerminalInput in;
  const std::string all =
      Kitty + Version + TextArea + Cell + Sync + Sgr + "\033[?2;0;2000;1500S" + Da2 + Da1 + "\033[0n\033[0n";
  EXPECT_TRUE(Keys(in, all).empty());
  EXPECT_EQ(in.StatusReports(), 2u);
  EXPECT_EQ(in.Seen().SixelWidth, 2000);
  EXPECT_EQ(in.Seen().SixelHeight, 1500);
  const auto& r = in.Seen();
  EXPECT_TRUE(r.Any && r.Sentinel && r.Sixel && r.Kitty && r.DirectColour);
  EXPECT_EQ(r.SyncOutput, 2);
  EXPECT_EQ(r.TextWidth, 960);
  EXPECT_EQ(r.TextHeight, 720);
  EXPECT_EQ(r.CellWidth, 8);
  EXPECT_EQ(r.CellHeight, 16);
  EXPECT_STREQ(r.Version, "XTerm(379)");
  EXPECT_EQ(r.Kind, 85);
  EXPECT_EQ(r.KindVersion, 95);
}

TEST(TerminalInput, WhatTheRepliesSayAsTable) {
  struct Case {
    std::string Bytes;
    bool Sentinel, Sixel, Kitty, Direct;
    int Sync;
  } cases[] = {
      {"\033[?62;22c", true, false, false, false, 0},           // no sixel
      {"\033[?1;2c", true, false, false, false, 0},             // a VT100
      {"\033[?64;1;4c", true, true, false, false, 0},
      {"\033_Gi=31;ENOENT:no\033\\", false, false, false, false, 0},  // graphics refused
      {"\033_Gi=7;OK\033\\", false, false, false, false, 0},    // not our query
      {"\033P1$r0;48;2;1;2;3m\033\\", false, false, false, true, 0},  // semicolons
      {"\033P1$r0;48;5;16m\033\\", false, false, false, false, 0},    // 256 colours only
      {"\033P0$r\033\\", false, false, false, false, 0},               // not understood
      {"\033[?2026;0$y", false, false, false, false, 0},
      {"\033[?2026;1$y", false, false, false, false, 1},
      {"\033]11;rgb:0000/0000/0000\007", false, false, false, false, 0},  // OSC, BEL-ended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes.substr(1));
    TerminalInput in;
    EXPECT_TRUE(Keys(in, c.Bytes).empty());
    EXPECT_TRUE(in.Seen().Any);
    EXPECT_EQ(in.Seen().Sentinel, c.Sentinel);
    EXPECT_EQ(in.Seen().Sixel, c.Sixel);
    EXPECT_EQ(in.Seen().Kitty, c.Kitty);
    EXPECT_EQ(in.Seen().DirectColour, c.Direct);
    EXPECT_EQ(in.Seen().SyncOutput, c.Sync);
  }
}

TEST(TerminalInput, KeysKeepTheirFraming) {
  struct Case {
    std::string Bytes;
    std::vector<std::uint16_t> Keys;
  } cases[] = {
      {"a", {'a'}},
      {"\r", {'\r'}},
      {"\033", {0x011B}},                          // Esc alone
      {"\033a", {0x0100}},                         // Alt+a
      {"\033[A", {0x0100}},                        // an arrow
      {"\033[15~", {0x0100}},                      // F5
      {"\033[1;5R", {0x0100}},                     // Ctrl+F3: a key, not a position report
      {"\033OP", {0x0100}},                        // F1
      {"\033P", {0x0100}},                         // Alt+P, though it begins a DCS
      {"\xC3\xA9", {0xC3}},                        // é: its first byte
      {"\xE2\x82\xAC" "b", {0xE2, 'b'}},           // €, then b
      {"\xE0\xA4\x85" "b", {0xE0, 'b'}},           // Devanagari A (U+0905, first byte E0), then b
      {"\xE0\xB8\x81", {0xE0}},                    // Thai KO KAI (U+0E01)
      {"\033P\033", {0x0100, 0x011B}},              // Alt+Shift+P, then Esc, then a pause
      {"\033[A\033[B", {0x0100, 0x0100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes.substr(c.Bytes[0] == '\033' ? 1 : 0));
    TerminalInput in;
    EXPECT_EQ(Keys(in, c.Bytes), c.Keys);
  }
}

TEST(TerminalInput, KeysBetweenRepliesSplitAnywhereStayKeys) {
  // A key typed before, between and after the replies; the stream cut at
  // every point, with a pause (a timeout) only where no sequence is open.
  const std::string stream = "x" + Kitty + "\033[A" + Version + "y" + Da1 + "z";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    TerminalInput in;
    std::vector<std::uint16_t> keys = Keys(in, stream.substr(0, cut), false);
    if (!in.Pending()) {
      std::uint16_t key = 0;
      ASSERT_NE(in.Timeout(key), TerminalInput::Result::Key);
    }
    const auto rest = Keys(in, stream.substr(cut));
    keys.insert(keys.end(), rest.begin(), rest.end());
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{'x', 0x0100, 'y', 'z'}));
    EXPECT_TRUE(in.Seen().Kitty && in.Seen().Sentinel);
  }
}

// While answers are due, Esc pressed just before one is Esc, and the answer
// still an answer; otherwise ESC ESC is Alt+Esc, one key.
TEST(TerminalInput, EscBeforeAnAnswerIsEscWhileAnswersAreDue) {
  TerminalInput due;
  due.AnswersDue(true);
  EXPECT_EQ(Keys(due, "\033" + Da1), std::vector<std::uint16_t>{0x011B});
  EXPECT_TRUE(due.Seen().Sentinel);
  TerminalInput after;
  EXPECT_EQ(Keys(after, "\033\033"), std::vector<std::uint16_t>{0x0100});
}

TEST(TerminalInput, ARunawayStringIsGivenUpAndKeysFollow) {
  TerminalInput in;
  std::string bytes = "\033P" + std::string(TerminalInput::MaxString + 10, 'q') + "k";
  // The string is dropped once too long; what follows is read afresh.
  const auto keys = Keys(in, bytes);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), 'k');
  EXPECT_FALSE(in.Pending());
}

}  // namespace
