// The runtime's text console: the start-up attribute, the clear of the
// graphics screen, the credit lines, the break check and the exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

struct ConsoleRect {
  std::uint8_t Left, Top, Right, Bottom;
};

// The attribute under the cursor at start-up, blink bit cleared.
inline std::uint8_t ConsoleAttribute;
// The whole text screen found at start-up: (0, 0) to (79, 24).
inline ConsoleRect ConsoleWindow;
// Set by the break handler, possibly from a signal; read and cleared by the
// console after each write of text and at exit.
inline std::atomic<bool> BreakPending;
static_assert(std::atomic<bool>::is_always_lock_free);

// Records the attribute and window, clears BreakPending, takes over the break key.
// Called by RunIntro first of all.
void InitConsole();

// Blanks the console window in ConsoleAttribute (in mode 13h: all 64,000
// visible pixels take that colour index) and homes the cursor. Called by
// RunIntro once, in mode 13h, after the palette is blacked out.
void ClearConsoleWindow();

// Writes the text at the cursor in ConsoleAttribute, then CR LF; then the
// break check. Called by RunIntro for each credit line, in mode 3.
void WriteConsoleLine(std::string_view text);

// The final break check, the break key given back, the process ended.
// Called by RunIntro at the end, and by the break check with 255.
[[noreturn]] void ExitProgram(std::uint8_t code);
