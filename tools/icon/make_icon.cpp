// make-icon DIR: writes the icon at the usual sizes as
// DIR/NxN/apps/brisken-intro.png (the hicolor theme's layout), cut from the
// screen of a headless run once the banners are drawn.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "platform/picture/icon.h"

namespace {

// Global because the frame callback receives only a frame number; main sets it before the run
// starts.
std::string Dir;

// Takes size x size pixels, row after row, each 0xAARRGGBB, and returns false if the file cannot
// be opened, encoded or closed.
bool WritePng(const std::string& path, int size, const std::vector<std::uint32_t>& argb) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back here, so this must come
  // before the calls that write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint32_t p = argb[static_cast<std::size_t>(y * size + x)];
      png_byte* o = &row[static_cast<std::size_t>(x) * 4];
      // PNG wants the bytes as R, G, B, A whatever the machine's byte order, hence the shifts:
      // 0xFF102030 is stored as 10 20 30 FF.
      o[0] = static_cast<png_byte>(p >> 16);
      o[1] = static_cast<png_byte>(p >> 8);
      o[2] = static_cast<png_byte>(p);
      o[3] = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing writes out what stdio still buffers, so a full disk may show only here.
  return std::fclose(f) == 0;
}

// Draws every size from the same captured frame and never returns: it ends the process with 0, or
// with 1 at the first icon that fails.
void WriteIcons(int) {
  static Frame frame;
  TakeFrame(frame);
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(size * size));
    DrawIcon(frame, size, argb.data());
    const std::string sized = Dir + "/" + std::to_string(size) + "x" + std::to_string(size);
    std::error_code ec;
    // The error code is not examined: if the folder is missing, opening the file in WritePng fails
    // and is reported below.
    std::filesystem::create_directories(sized + "/apps", ec);
    if (!WritePng(sized + "/apps/brisken-intro.png", size, argb)) {
      std::fprintf(stderr, "make-icon: cannot write %s\n", sized.c_str());
      std::_Exit(1);
    }
  }
  // Ends the run from inside the callback, without unwinding the intro or running static
  // destructors.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icon DIR\n");
    return 2;
  }
  Dir = argv[1];
  static HeadlessBackend backend;
  backend.ScheduleKey(1);
  backend.OnFrame([](int frame) {
    if (frame == 1) WriteIcons(frame);
  });
  InstallBackend(backend);
  RunIntro();
}
