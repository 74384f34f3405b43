/*
 * Maps each trace kind to its enumerator's spelling through one stateless switch; recording does
 * not pass through here, as Trace hands the sink the bare enum value.
 */
#include "vga/trace.h"

// The result points to a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char* TraceKindName(TraceKind kind) {
  // There is no default case, so a compiler that checks enum switches can warn when a new kind has
  // no name here.
  switch (kind) {
    case TraceKind::SetVideoMode: return "SetVideoMode";
    case TraceKind::SetDacColor: return "SetDacColor";
    case TraceKind::LoadDacBlock: return "LoadDacBlock";
    case TraceKind::CopyBackBuffer: return "CopyBackBuffer";
    case TraceKind::PlotPixel: return "PlotPixel";
    case TraceKind::PollKey: return "PollKey";
    case TraceKind::PortOut: return "PortOut";
    case TraceKind::BiosSetMode: return "BiosSetMode";
    case TraceKind::BiosReadAttribute: return "BiosReadAttribute";
    case TraceKind::BiosScrollUp: return "BiosScrollUp";
    case TraceKind::BiosSetCursor: return "BiosSetCursor";
    case TraceKind::BiosKeyWaiting: return "BiosKeyWaiting";
    case TraceKind::BiosTakeKey: return "BiosTakeKey";
    case TraceKind::DosTerminate: return "DosTerminate";
    case TraceKind::InitConsole: return "InitConsole";
    case TraceKind::ClearConsoleWindow: return "ClearConsoleWindow";
    case TraceKind::WriteConsoleLine: return "WriteConsoleLine";
    case TraceKind::ExitProgram: return "ExitProgram";
    case TraceKind::DrawSideBanners: return "DrawSideBanners";
    case TraceKind::BuildMotionTables: return "BuildMotionTables";
    case TraceKind::AnimateFrame: return "AnimateFrame";
  }
  // Reached only by a value with no enumerator, which the enum's fixed 8-bit type can hold: the
  // kinds run from 0 to 20, so a cast 21 gives "?" and not null.
  return "?";
}
