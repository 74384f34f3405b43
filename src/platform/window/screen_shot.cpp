/*
 * Turns one frame into a PNG on disk in three stages: the picture is scaled and packed in memory,
 * written to a hidden temporary file in the target folder, then hard-linked to its final name.
 * Nothing is created on disk until the pixels are ready, and a failure after that removes the
 * temporary file. Failures to save come back as false with the reason in error.
 */
#include "platform/window/screen_shot.h"

#include <fcntl.h>
#include <glib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "platform/picture/sharp_scaler.h"
#include "vga/adapter.h"

namespace {

// Null and empty are turned down before stat, as the lookups can yield either. stat follows
// symbolic links, so a link to a folder counts.
bool IsFolder(const char* path) {
  struct stat st{};
  return path != nullptr && *path != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ScreenShotFolder() {
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  if (IsFolder(pictures)) return pictures;
  const char* home = std::getenv("HOME");
  if (IsFolder(home)) return home;
  return {};
}

std::string ScreenShotName(std::int64_t unixSeconds, long frame) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char name[96];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give 2026-12. Six digits is a
  // minimum: frame 1234567 keeps all seven.
  std::snprintf(name, sizeof name, "brisken-intro-%04d-%02d-%02d-%02d%02d%02d-frame-%06ld.png",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, frame);
  return name;
}

bool SaveScreenShot(const Frame& frame, int width, int height, Scaling scaling, Look look,
                    const std::string& folder, const std::string& name, std::string& path,
                    std::string& error) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
    error = "the window has no size to save";
    return false;
  }
  std::vector<std::uint8_t> rgb;
  try {
    SharpScaler scaler;
    scaler.SetScaling(scaling);
    scaler.SetLook(look);
    scaler.Configure(width, height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    scaler.Draw(frame.Plane, frame.Rgb, pixels.data(), width);
    rgb.resize(pixels.size() * 3);
    // Each pixel holds red, green and blue from bit 16 down, and the casts drop the rest:
    // 0x00AA5500 becomes AA, 55, 00.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
      rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
      rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
  } catch (const std::bad_alloc&) {  // a huge window on a small machine: no picture, the run goes on
    error = "not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }

  // Written whole into a file of its own beside the target, then linked in
  // under a name nobody has: an existing file is never touched.
  std::string temporary = folder + "/.brisken-intro-shot-XXXXXX";
  // mkstemp fills in the X's in place, so temporary names the real file from here on.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes it 0600: the picture gets the mode any new file would.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  bool written = file != nullptr && png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  const char* why = written ? nullptr : (image.message[0] != '\0' ? image.message : std::strerror(errno));
  std::string reason = why != nullptr ? why : "";
  if (file != nullptr) {
    // Buffered bytes may fail only here or at fclose, as on a full disk. An earlier reason is
    // kept.
    if (std::fflush(file) != 0 && written) {
      written = false;
      reason = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && written) {
      written = false;
      reason = std::strerror(errno);
    }
  } else {
    close(fd);
  }
  if (!written) {
    unlink(temporary.c_str());
    error = folder + "/" + name + ": " + reason;
    return false;
  }
  const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
  // link fails with EEXIST rather than replace a file, so no separate check is needed. For "a.png"
  // the tries run "a.png", "a-2.png", up to "a-999.png"; any other error ends them.
  for (int n = 1; n < 1000; ++n) {
    path = folder + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + ".png");
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      return true;
    }
    if (errno != EEXIST) {
      error = path + ": " + std::strerror(errno);
      unlink(temporary.c_str());
      return false;
    }
  }
  unlink(temporary.c_str());
  error = folder + "/" + name + ": every name is taken";
  return false;
}
