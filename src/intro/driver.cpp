#include "intro/driver.h"

#include "intro/animation.h"
#include "intro/motion_tables.h"
#include "intro/side_banners.h"
#include "platform/pc/console.h"
#include "vga/vga.h"

namespace {

struct PaletteEntry {
  std::uint8_t Index, Red, Green, Blue;
};

// Programmed in this order; every other entry stays black.
constexpr PaletteEntry IntroColours[] = {
    {MirrorColour, 58, 21, 36},   // mirror copy of the chevron
    {PrimaryColour, 35, 21, 55},  // primary copy of the chevron
    {BannerFill, 17, 8, 28},
    {BannerFrame, 49, 34, 63},
    {BannerLettering, 43, 21, 36},
};

constexpr const char* CreditLines[] = {
    "Call Brisken-Tarvon Now!",
    "Coded by Mirvex/ZWQ",
    "VGA Routines by Quarn/ZWQ",
};

}  // namespace

void RunIntro() {
  InitConsole();

  SetVideoMode(Mode13h);
  CopyBackBuffer();
  LoadDacBlock();  // all black, before the five entries below
  ClearConsoleWindow();
  for (const PaletteEntry& e : IntroColours) SetDacColor(e.Index, e.Red, e.Green, e.Blue);

  DrawSideBanners();
  BuildMotionTables();

  do {
    AnimateFrame();
  } while (!PollKey());

  SetVideoMode(Mode3);
  for (const char* line : CreditLines) WriteConsoleLine(line);
  ExitProgram(0);
}
