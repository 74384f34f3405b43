// Print Screen's file: never over an existing one, never half there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/window/screen_shot.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; one that cannot be opened gives an empty string, which then
// fails the comparisons below.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScreenShot, ANameTakenGetsTheNextAndNothingIsLeftBehind) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, and dir is
  // taken from it only afterwards.
  char pattern[] = "/tmp/brisken-shot-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const Frame frame;  // the plane in black
  const std::string name = ScreenShotName(0, 42);
  // The last 17 characters are "-frame-" (7), the frame number padded to six digits, and ".png"
  // (4); what comes before them is not checked.
  EXPECT_EQ(name.substr(name.size() - 17), "-frame-000042.png");
  { std::ofstream(dir / name) << "someone's own file"; }
  { std::ofstream(dir / (name.substr(0, name.size() - 4) + "-2.png")) << "and another"; }
  std::string path, error;
  ASSERT_TRUE(SaveScreenShot(frame, 64, 48, Scaling::Sharp, Look::Exact, dir.string(), name, path, error)) << error;
  // The plain name and "-2" are both taken, so the number goes up to "-3", placed before the
  // extension.
  EXPECT_EQ(path, (dir / (name.substr(0, name.size() - 4) + "-3.png")).string());
  EXPECT_EQ(Slurp(dir / name), "someone's own file");
  // A PNG file starts with the byte 0x89, so the letters are at offsets 1 to 3.
  EXPECT_EQ(Slurp(path).substr(1, 3), "PNG");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(entry.path().filename().string().rfind(".brisken", 0), std::string::npos) << entry.path();
  }
  // The two files planted above and the new picture.
  EXPECT_EQ(files, 3);
  // Each picture has the mode any new file gets under the umask.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    // The umask belongs to the whole process, so it is put back as soon as the picture is saved.
    const mode_t before = umask(mask);
    ASSERT_TRUE(SaveScreenShot(frame, 64, 48, Scaling::Sharp, Look::Exact, dir.string(), "mode.png", path, error)) << error;
    umask(before);
    struct stat st {};
    // "mode.png" is asked for in each round, so the file to look at is the one named in path.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // For example, 0666 & ~022 is 0644, and 0666 & ~077 is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
  // A folder that cannot be written: a reason, and no file.
  if (geteuid() != 0) {
    // Root may write despite mode 0500, hence the check on the user above.
    chmod(dir.c_str(), 0500);
    EXPECT_FALSE(SaveScreenShot(frame, 64, 48, Scaling::Sharp, Look::Exact, dir.string(), "x.png", path, error));
    EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
    // Without write permission back on the folder, remove_all could not delete what is in it.
    chmod(dir.c_str(), 0700);
  }
  EXPECT_FALSE(SaveScreenShot(frame, 64, 48, Scaling::Sharp, Look::Exact, (dir / "none").string(), "x.png", path, error));
  EXPECT_NE(error.find("none"), std::string::npos) << error;
  fs::remove_all(dir);
}

}  // namespace
