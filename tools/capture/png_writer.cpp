#include "capture/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/picture/colour.h"
#include "vga/adapter.h"

namespace {

// libpng's complaints go nowhere: the caller says, in one line, what failed
// (the cause is in errno: a full disk, say).
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePicturePng(const std::string& path, const Frame& frame, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    error = path + ": out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    const int cause = errno;
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = path + ": " + (cause != 0 ? std::strerror(cause) : "cannot write PNG");
    return false;
  }
  errno = 0;
  png_init_io(png, file);
  // Indices, not colours: PNG's row filters only hinder them. Of zlib's
  // settings, level 5 is the smallest that still writes well over a
  // thousand frames a second (3.50 MB a cycle, against 3.98 MB with
  // run-length matching alone and 3.10 MB at level 9, ten times slower).
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 5);
  png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].red = ExpandDac6To8(frame.Dac[i].Red);
    palette[i].green = ExpandDac6To8(frame.Dac[i].Green);
    palette[i].blue = ExpandDac6To8(frame.Dac[i].Blue);
  }
  png_set_PLTE(png, info, palette, 256);
  // Pixels 5 wide to 6 high: 6 pixels a unit across, 5 down.
  png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < ScreenHeight; ++y) png_write_row(png, frame.Plane + y * ScreenWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
