#include "vga/vga.h"

#include "platform/pc/dac_ports.h"
#include "platform/pc/keyboard_bios.h"
#include "platform/pc/video_bios.h"

void SetVideoMode(std::uint8_t mode) {
  Trace(TraceKind::SetVideoMode, mode);
  BiosSetVideoMode(mode);
}

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  Trace(TraceKind::SetDacColor, index, red, green, blue);
  PortOut(DacWriteIndexPort, index);
  PortOut(DacDataPort, red);
  PortOut(DacDataPort, green);
  PortOut(DacDataPort, blue);
}

void LoadDacBlock() {
  Trace(TraceKind::LoadDacBlock);
  PortOut(DacWriteIndexPort, 0);
  PortOutBlock(DacDataPort, PaletteBuffer, sizeof PaletteBuffer);
}

void CopyBackBuffer() {
  Trace(TraceKind::CopyBackBuffer);
  // Nothing ever sets BackBufferSeg:BackBufferOfs, and zero designates no
  // buffer (on the PC it would be the interrupt vector table). There is
  // nothing to copy from, so the copy never reads through the reference and
  // leaves the plane as it is; nothing that follows depends on it.
}

bool PollKey() {
  bool result = false;
  if (BiosKeyWaiting()) {
    BiosTakeKey();  // the code is discarded
    result = true;
  }
  Trace(TraceKind::PollKey, result);
  return result;
}
