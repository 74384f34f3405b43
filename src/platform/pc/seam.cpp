// The seam's calls, forwarded to the installed backend. The adapter's ports
// and the keyboard queue are the same on every backend and live here.
#include <cstdlib>

#include "platform/pc/backend.h"
#include "platform/pc/dac_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard_bios.h"
#include "platform/pc/keyboard_queue.h"
#include "platform/pc/video_bios.h"
#include "vga/adapter.h"
#include "vga/trace.h"

namespace {
// Not owned: the installed backend must outlive every seam call.
Backend* Installed = nullptr;

Backend& Current() {
  if (Installed == nullptr) std::abort();  // a program must install one first
  return *Installed;
}
}  // namespace

void InstallBackend(Backend& backend) { Installed = &backend; }

// An override replaces this, so it has to call it itself for the adapter model to change mode.
void Backend::SetVideoMode(std::uint8_t mode) { AdapterSetMode(mode); }
std::uint8_t Backend::ReadAttribute() { return 0x07; }
// Nothing to do by default, as BiosScrollUp has already scrolled the adapter model.
void Backend::ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                       std::uint8_t) {}
void Backend::SetCursor(std::uint8_t, std::uint8_t) {}

bool Backend::KeyWaiting() {
  // Polling comes before the test, so a key gathered in this very call is already reported by it.
  PresentAndPoll();  // the frame before this test is complete: show it, take input
  return !KeyQueue.Empty();
}

// An empty queue would give 0 here, which is why callers test KeyWaiting first.
std::uint16_t Backend::TakeKey() { return KeyQueue.Pop(); }

void BiosSetVideoMode(std::uint8_t mode) {
  Trace(TraceKind::BiosSetMode, mode);
  Current().SetVideoMode(mode);
}

std::uint8_t BiosReadAttribute() {
  Trace(TraceKind::BiosReadAttribute);
  return Current().ReadAttribute();
}

void BiosScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  Trace(TraceKind::BiosScrollUp, lines, attribute);
  // The model changes first, so a backend that draws from it finds the rows already moved.
  AdapterScrollUp(lines, attribute, top, left, bottom, right);
  Current().ScrollUp(lines, attribute, top, left, bottom, right);
}

void BiosSetCursor(std::uint8_t row, std::uint8_t column) {
  Trace(TraceKind::BiosSetCursor, row, column);
  // The position is kept here for every backend, and BiosGetCursor reads it back without asking
  // the backend.
  TextScreen.CursorRow = row;
  TextScreen.CursorColumn = column;
  Current().SetCursor(row, column);
}

void BiosGetCursor(std::uint8_t& row, std::uint8_t& column) {
  row = TextScreen.CursorRow;
  column = TextScreen.CursorColumn;
}

bool BiosKeyWaiting() {
  // Traced after the call, unlike the others, because the record holds the answer.
  const bool waiting = Current().KeyWaiting();
  Trace(TraceKind::BiosKeyWaiting, waiting);
  return waiting;
}

std::uint16_t BiosTakeKey() {
  Trace(TraceKind::BiosTakeKey);
  return Current().TakeKey();
}

void DosTerminate(std::uint8_t code) {
  Trace(TraceKind::DosTerminate, code);
  Current().Terminate(code);
  std::abort();  // backends never return from Terminate
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  Trace(TraceKind::PortOut, port, value);
  // A write to another port is traced and has no further effect.
  if (port == DacWriteIndexPort)
    DacSetWriteIndex(value);
  else if (port == DacDataPort)
    DacWriteData(value);
}

void PortOutBlock(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
  // Going through PortOut traces each byte on its own: a block of 768 bytes leaves 768 records.
  for (std::size_t i = 0; i < count; ++i) PortOut(port, bytes[i]);
}

void HookBreakKey(BreakHandler handler) { Current().HookBreak(handler); }
void UnhookBreakKey() { Current().UnhookBreak(); }
