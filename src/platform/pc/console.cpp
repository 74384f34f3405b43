/*
 * Runs the text console on top of the BIOS seam calls. InitConsole must come first, since it sets
 * the attribute, the window and the break handler that the rest relies on. Text goes into
 * TextScreen, and a break request only raises a flag, which is acted on after a written line or at
 * exit.
 */
#include "platform/pc/console.h"

#include "platform/pc/break_key.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard_bios.h"
#include "platform/pc/video_bios.h"
#include "vga/adapter.h"
#include "vga/trace.h"

namespace {

void OnBreak() { BreakPending.store(true, std::memory_order_relaxed); }

// Line feed: down one row, or on the window's bottom row scroll the window
// up and stay there.
void LineFeed(std::uint8_t& row) {
  if (row < ConsoleWindow.Bottom)
    ++row;
  else
    BiosScrollUp(1, ConsoleAttribute, ConsoleWindow.Top, ConsoleWindow.Left,
                 ConsoleWindow.Bottom, ConsoleWindow.Right);
}

// Characters go straight into text memory; the hardware cursor follows.
void PutText(std::string_view text) {
  std::uint8_t row, column;
  BiosGetCursor(row, column);
  for (const char ch : text) {
    // The 80th character of a line already wraps, so the closing line feed then leaves an empty
    // row.
    TextScreen.Cells[row][column] = {static_cast<std::uint8_t>(ch), ConsoleAttribute};
    if (column < ConsoleWindow.Right) {
      ++column;
    } else {
      column = ConsoleWindow.Left;
      LineFeed(row);
    }
  }
  column = ConsoleWindow.Left;  // carriage return
  LineFeed(row);                // line feed
  BiosSetCursor(row, column);
}

void CheckBreak() {
  if (!BreakPending.load(std::memory_order_relaxed)) return;
  // Cleared before ExitProgram, which runs this check again and would otherwise recurse without
  // end.
  BreakPending.store(false, std::memory_order_relaxed);
  while (BiosKeyWaiting()) BiosTakeKey();
  PutText("^C");
  ExitProgram(255);
}

}  // namespace

void InitConsole() {
  Trace(TraceKind::InitConsole);
  // The mask drops bit 7, so 0x87 becomes 0x07.
  ConsoleAttribute = static_cast<std::uint8_t>(BiosReadAttribute() & 0x7F);
  ConsoleWindow = {0, 0, TextColumns - 1, TextRows - 1};
  // Cleared before the hook, so a break that arrives straight after it is kept.
  BreakPending.store(false, std::memory_order_relaxed);
  HookBreakKey(OnBreak);
}

void ClearConsoleWindow() {
  Trace(TraceKind::ClearConsoleWindow);
  BiosScrollUp(0, ConsoleAttribute, ConsoleWindow.Top, ConsoleWindow.Left, ConsoleWindow.Bottom,
               ConsoleWindow.Right);
  BiosSetCursor(ConsoleWindow.Top, ConsoleWindow.Left);
}

void WriteConsoleLine(std::string_view text) {
  Trace(TraceKind::WriteConsoleLine, static_cast<std::int32_t>(text.size()));
  PutText(text);
  CheckBreak();
}

void ExitProgram(std::uint8_t code) {
  Trace(TraceKind::ExitProgram, code);
  // A break pending here ends the process with 255 instead of code.
  CheckBreak();
  UnhookBreakKey();
  DosTerminate(code);
}
