// brisken-capture as a user runs it: options, records, PNGs, the text file.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "built_program.h"
#include "shell_job.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  int Status;
  std::string Stderr;
};

// Runs the tool with the arguments (shell words); with a limit, killed
// after that many seconds.
Ran Capture(const std::string& args, int limitSeconds = 0) {
  const fs::path err = fs::temp_directory_path() / ("capture-err-" + std::to_string(::getpid()));
  const std::string command = "exec 2>" + err.string() + "; " +
                              (limitSeconds > 0 ? "timeout -s KILL " + std::to_string(limitSeconds) + " " : "") +
                              BuiltProgram("brisken-capture") + " " + args;
  const int status = std::system(command.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Runs a shell command, its standard error kept.
Ran Shell(const std::string& command) {
  const fs::path err = fs::temp_directory_path() / ("capture-sh-" + std::to_string(::getpid()));
  const int status = std::system(("exec 2>" + err.string() + "; " + command).c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CaptureTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("capture-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

constexpr std::size_t Record = 65536 + 768;

TEST_F(CaptureTool, RecordsTheSetUpAndEachFrameAndTheTextScreen) {
  const Ran r = Capture("--frames 3 --raw " + (dir_ / "f.bin").string() + " --text " +
                        (dir_ / "t.txt").string());
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const std::string raw = Slurp(dir_ / "f.bin");
  ASSERT_EQ(raw.size(), 4 * Record);

  // Record 0: cleared in colour 7 with the banners on it, the tail untouched,
  // the DAC black but for the five intro colours.
  for (int y = 0; y < 200; ++y)
    for (int x = 12; x < 308; ++x) ASSERT_EQ(raw[static_cast<std::size_t>(y * 320 + x)], 7);
  for (std::size_t i = 64000; i < 65536; ++i) ASSERT_EQ(raw[i], 0) << i;
  const std::string dac = raw.substr(65536, 768);
  const int lit[][4] = {{10, 58, 21, 36}, {20, 35, 21, 55}, {12, 17, 8, 28},
                        {13, 49, 34, 63}, {14, 43, 21, 36}};
  std::string expected(768, '\0');
  for (const auto& e : lit)
    for (int k = 0; k < 3; ++k) expected[static_cast<std::size_t>(3 * e[0] + k)] = static_cast<char>(e[k + 1]);
  EXPECT_EQ(dac, expected);

  EXPECT_EQ(Slurp(dir_ / "t.txt"),
            "Call Brisken-Tarvon Now!\nCoded by Mirvex/ZWQ\nVGA Routines by Quarn/ZWQ\n" +
                std::string(22, '\n') + "cursor 3 0\nexit 0\n");
}

TEST_F(CaptureTool, BreakAtSetUpEndsAfterTheFirstLine) {
  const Ran r = Capture("--break-at 0 --text " + (dir_ / "t.txt").string());
  EXPECT_EQ(r.Status, 255);
  EXPECT_EQ(Slurp(dir_ / "t.txt"),
            "Call Brisken-Tarvon Now!\n^C\n" + std::string(23, '\n') + "cursor 2 0\nexit 255\n");
}

// Ctrl-Break on the PC also leaves a keystroke of 0: the animation ends
// after the frame the break came in, with no key scripted at all.
TEST_F(CaptureTool, BreakDuringTheAnimationEndsItAfterThatFrame) {
  const Ran r = Capture("--break-at 5 --raw " + (dir_ / "f.bin").string() + " --text " + (dir_ / "t.txt").string());
  EXPECT_EQ(r.Status, 255);
  EXPECT_EQ(Slurp(dir_ / "f.bin").size(), 6 * Record);  // set-up and frames 1 to 5
  EXPECT_EQ(Slurp(dir_ / "t.txt"),
            "Call Brisken-Tarvon Now!\n^C\n" + std::string(23, '\n') + "cursor 2 0\nexit 255\n");
}

TEST_F(CaptureTool, KeyAtZeroDrawsOneFrame) {
  ASSERT_EQ(Capture("--key-at 0 --raw " + (dir_ / "f.bin").string()).Status, 0);
  EXPECT_EQ(Slurp(dir_ / "f.bin").size(), 2 * Record);
}

TEST_F(CaptureTool, BadOptionsAreNamedAndNothingIsWritten) {
  const std::string out = (dir_ / "x.bin").string();
  const char* bad[] = {"--frames 0", "--frames -3", "--frames 12x", "--frames", "--key-at abc",
                       "--break-at -1", "--attr 7", "--attr 0G", "--attr 123", "--bogus",
                       "--raw"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    const Ran r = Capture(std::string(args) + " --text " + out);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    const std::string first = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_NE(r.Stderr.find(first), std::string::npos) << r.Stderr;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(CaptureTool, PngsArePalettedWithTheDacExpandedAndA56PixelAspect) {
  ASSERT_EQ(Capture("--key-at 0 --png " + (dir_ / "png").string()).Status, 0);
  ASSERT_TRUE(fs::exists(dir_ / "png" / "frame-0000.png"));
  ASSERT_TRUE(fs::exists(dir_ / "png" / "frame-0001.png"));
  EXPECT_FALSE(fs::exists(dir_ / "png" / "frame-0002.png"));

  std::FILE* f = std::fopen((dir_ / "png" / "frame-0001.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_image_width(png, info), 320u);
  EXPECT_EQ(png_get_image_height(png, info), 200u);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png_get_bit_depth(png, info), 8);
  png_uint_32 xres = 0, yres = 0;
  int unit = -1;
  ASSERT_TRUE(png_get_pHYs(png, info, &xres, &yres, &unit));
  EXPECT_EQ(xres * 5, yres * 6);  // 320 / xres : 200 / yres = 4 : 3
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  ASSERT_EQ(entries, 256);
  // Colour 13 is (49, 34, 63): round(v * 255 / 63).
  EXPECT_EQ(palette[13].red, 198);
  EXPECT_EQ(palette[13].green, 138);
  EXPECT_EQ(palette[13].blue, 255);
  std::vector<png_byte> row(320);
  png_read_row(png, row.data(), nullptr);
  EXPECT_EQ(row[0], 0);  // the first frame's erasures at (0, 0)
  EXPECT_EQ(row[100], 7);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

// Output errors are found before the first frame: with 100,000,000 frames
// to run, a late report would take minutes, so each case has 10 s. (Cases
// that would write to the disk if the check were missing run 3 frames.)
TEST_F(CaptureTool, OutputErrorsAreFoundBeforeTheRunAndNameTheFile) {
  fs::create_directories(dir_ / "used");
  std::ofstream(dir_ / "used" / "frame-0003.png") << "x";
  fs::create_directories(dir_ / "empty");
  const std::string d = dir_.string();
  struct Case {
    std::string Args;
    int Status;
    std::string Message;
  };
  const Case cases[] = {
      // A failure of an output: 1. A mistake in the command line: 2.
      // The folder that refused the file named too.
      {"--frames 100000000 --text /nonexistent/t.txt", 1, "/nonexistent/t.txt: cannot write in /nonexistent: No such file"},
      {"--frames 100000000 --raw /sys/out.raw", 1, "/sys/out.raw: cannot write in /sys: Permission denied"},
      {"--frames 100000000 --png /dev/null/x", 1, "/dev/null/x: Not a directory"},
      // one line: the cause, and what became of the output it names
      {"--frames 100000000 --raw /dev/full", 1, "/dev/full: No space left on device; incomplete after 0 records\n"},
      {"--frames 3 --raw " + d + "/same --text " + d + "/./same", 2, "same file"},
      {"--frames 3 --png " + d + "/used", 1, d + "/used: already holds frame-*.png"},
      {"--frames 100000000 --text " + d + "/t.txt --raw /dev/full", 1, d + "/t.txt: not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const Ran r = Capture(c.Args, 10);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << r.Stderr;
  }
  EXPECT_FALSE(fs::exists(dir_ / "same"));
  EXPECT_EQ(Capture("--frames 2 --png " + d + "/empty").Status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "empty" / "frame-0002.png"));
  EXPECT_EQ(Capture("--help >/dev/full").Status, 1);
  EXPECT_EQ(Capture("--help >/dev/null").Status, 0);
}

// Killed by a signal or ended: the exit status as waitpid gives it.
int RunAndSignal(const std::vector<std::string>& args, int signal, double afterSeconds) {
  std::vector<char*> argv;
  const std::string program = BuiltProgram("brisken-capture");
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::usleep(static_cast<useconds_t>(afterSeconds * 1e6));
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Interrupted while it starts, the outputs made ready but the run not
// begun: here held at the opening of a FIFO that nothing reads yet. No
// temporary is left, and the file there before keeps what it held. (Run
// with SIGINT as a terminal gives it, not ignored as a shell gives it to a
// job in the background.)
TEST_F(CaptureTool, AnInterruptWhileStartingLeavesNoTemporary) {
  const fs::path raw = dir_ / "r.bin", fifo = dir_ / "f.apng";
  std::ofstream(raw) << "old raw";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Ran r = Shell("env --default-signal=INT " + BuiltProgram("brisken-capture") + " --frames 100000000 --raw " +
                      raw.string() + " --video " + fifo.string() + " & p=$!; sleep 0.5; kill -INT $p; sleep 0.2; cat " +
                      fifo.string() + " >/dev/null & wait $p");
  EXPECT_EQ(r.Status, 130) << r.Stderr;
  EXPECT_EQ(Slurp(raw), "old raw");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary left: " << entry.path();
}

// A FIFO nobody reads, or whose reader never reads: the tool waits in its
// opening or in a write, and an interrupt or a termination still ends it at
// once, by that signal, with nothing left behind.
TEST_F(CaptureTool, AnInterruptEndsAWaitOnAFifo) {
  for (const char* output : {"--raw", "--video"}) {
    for (const bool reader : {false, true}) {
      for (const auto& [name, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
        SCOPED_TRACE(std::string(output) + (reader ? " read by nobody" : " opened by nobody") + " " + name);
        const fs::path fifo = dir_ / (std::string(output) == "--raw" ? "f.raw" : "f.mkv");
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The reader holds the FIFO open and reads nothing: the first
        // record fills the pipe and the write waits.
        const std::string holder = reader ? "sleep 20 <" + fifo.string() + " & h=$!; " : "";
        // (Killed after 10 s if it never ends: 137.)
        const Ran r = Shell(holder + BuiltProgram("brisken-capture") + " --frames 500 " + output + " " + fifo.string() +
                            " & p=$!; (sleep 10; kill -KILL $p) 2>/dev/null & w=$!; " + UntilItTakesInterrupts +
                            "; sleep 0.5; kill -" + name + " $p; wait $p; s=$?; kill $w; " + (reader ? "kill $h; " : "") +
                            "exit $s");
        EXPECT_EQ(r.Status, status) << r.Stderr;
        for (const auto& entry : fs::directory_iterator(dir_))
          EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary left: " << entry.path();
      }
    }
  }
}

// Interrupted, every output is as it was: a file there before keeps what
// it held, a new one is not left; written straight to a device, the
// records are whole and the message says how many. The tool then dies by
// the signal, as a shell loop of exports expects.
TEST_F(CaptureTool, AnInterruptLeavesEveryFileAsItWas) {
  for (const auto& [signal, name, status] : {std::tuple{SIGINT, "INT", 130}, std::tuple{SIGTERM, "TERM", 143}}) {
    SCOPED_TRACE(name);
    const fs::path raw = dir_ / "r.bin", text = dir_ / "t.txt", fresh = dir_ / "new.bin";
    std::ofstream(raw) << "old raw";
    std::ofstream(text) << "old text";
    // Sent once the tool takes it, and 0.3 s into the run.
    const std::string interrupt =
        " & p=$!; " + std::string(UntilItTakesInterrupts) + "; sleep 0.3; kill -" + name + " $p; wait $p";
    const Ran r = Capture("--frames 100000000 --raw " + raw.string() + " --text " + text.string() + interrupt);
    EXPECT_EQ(r.Status, status);
    EXPECT_EQ(Slurp(raw), "old raw");
    EXPECT_EQ(Slurp(text), "old text");
    EXPECT_NE(r.Stderr.find(raw.string() + ": left as it was"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find(text.string() + ": left as it was"), std::string::npos) << r.Stderr;
    const Ran n = Capture("--frames 100000000 --raw " + fresh.string() + interrupt);
    EXPECT_EQ(n.Status, status);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_NE(n.Stderr.find(fresh.string() + ": not written"), std::string::npos) << n.Stderr;
    const Ran d = Capture("--frames 100000000 --raw /dev/null" + interrupt);
    EXPECT_NE(d.Stderr.find("/dev/null: incomplete after "), std::string::npos) << d.Stderr;
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary left: " << entry.path();
    // Through a symbolic link, finished: the file it points to has the
    // run, the link is still a link.
    fs::remove(dir_ / "linked.txt");
    fs::create_symlink(text, dir_ / "linked.txt");
    EXPECT_EQ(Capture("--frames 2 --text " + (dir_ / "linked.txt").string()).Status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "linked.txt"));
    EXPECT_NE(Slurp(text).find("Call Brisken-Tarvon Now!"), std::string::npos);
    const int died = RunAndSignal({"--frames", "100000000", "--raw", fresh.string()}, signal, 0.3);
    EXPECT_TRUE(WIFSIGNALED(died) && WTERMSIG(died) == signal) << died;
    EXPECT_FALSE(fs::exists(fresh));
  }
}

// A new file gets the mode the umask gives any; a replaced one keeps its
// own. Through a relative symbolic link, the file replaced is the one the
// link names from its own folder, not from the current one.
TEST_F(CaptureTool, FilesGetTheUmasksModeOrKeepTheirsAndLinksResolveFromTheirFolder) {
  const std::string tool = BuiltProgram("brisken-capture");
  const fs::path kept600 = dir_ / "kept600.bin", kept755 = dir_ / "kept755.txt";
  std::ofstream(kept600) << "old";
  std::ofstream(kept755) << "old";
  fs::permissions(kept600, fs::perms(0600));
  fs::permissions(kept755, fs::perms(0755));
  const Ran r = Shell("umask 027; cd " + dir_.string() + " && " + tool +
                      " --frames 2 --raw new.bin --png shots --text kept755.txt && " + tool +
                      " --frames 2 --raw kept600.bin");
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const auto mode = [](const fs::path& p) { return static_cast<int>(fs::status(p).permissions() & fs::perms::all); };
  EXPECT_EQ(mode(dir_ / "new.bin"), 0640);
  EXPECT_EQ(mode(dir_ / "shots" / "frame-0000.png"), 0640);
  EXPECT_EQ(mode(kept600), 0600);
  EXPECT_EQ(mode(kept755), 0755);
  EXPECT_EQ(fs::file_size(kept600), fs::file_size(dir_ / "new.bin")) << "not replaced";

  fs::create_directories(dir_ / "sub" / "deeper");
  std::ofstream(dir_ / "sub" / "real.txt") << "old";
  fs::create_symlink("../real.txt", dir_ / "sub" / "deeper" / "link.txt");
  const Ran l = Shell("cd " + dir_.string() + " && " + tool + " --frames 2 --text sub/deeper/link.txt");
  ASSERT_EQ(l.Status, 0) << l.Stderr;
  EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "deeper" / "link.txt"));
  EXPECT_NE(Slurp(dir_ / "sub" / "real.txt").find("Call Brisken-Tarvon Now!"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "real.txt")) << "resolved from the current folder";
}

// A write cut short by the file size limit (SIGXFSZ ignored, so the write
// fails with EFBIG): exit 1, one line naming the cause, nothing left.
TEST_F(CaptureTool, AWriteErrorLeavesNoPartialRecord) {
  const fs::path raw = dir_ / "limited.bin";
  const Ran limited = Shell("ulimit -f 200; trap '' XFSZ; exec " + BuiltProgram("brisken-capture") +
                            " --frames 100 --raw " + raw.string() + ".new");
  EXPECT_EQ(limited.Status, 1) << limited.Stderr;
  EXPECT_NE(limited.Stderr.find("File too large"), std::string::npos) << limited.Stderr;
  EXPECT_FALSE(fs::exists(raw.string() + ".new"));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "a temporary left: " << entry.path();
}

// Two outputs that are one file are refused before anything is written,
// however they are named.
TEST_F(CaptureTool, OutputsThatNameTheSameFileAreRefused) {
  const std::string d = dir_.string();
  fs::create_directories(dir_ / "p");
  fs::create_symlink(dir_ / "target.mkv", dir_ / "link.mkv");
  const std::string cases[] = {
      "--raw " + d + "/a.mkv --video " + d + "/a.mkv",
      "--text " + d + "/b.gif --video " + d + "/./b.gif",
      "--png " + d + "/p --raw " + d + "/p/frame-0000.png",
      "--raw " + d + "/target.mkv --video " + d + "/link.mkv",
      // Two of a kind: the second would silently win over the first.
      "--video " + d + "/a.mkv --video " + d + "/b.gif",
      "--raw " + d + "/a.mkv --raw " + d + "/b.gif",
      "--text " + d + "/a.mkv --text " + d + "/b.gif",
      "--png " + d + "/p --png " + d + "/q",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const Ran r = Capture("--frames 3 " + c);
    EXPECT_EQ(r.Status, 2) << r.Stderr;
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
  }
  for (const char* f : {"a.mkv", "b.gif", "p/frame-0000.png", "target.mkv", "q"}) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
}

// The command line as users know it: --option=value, --, a hint for a
// bare file name, options that say nothing for the output refused.
TEST_F(CaptureTool, TheCommandLineAsUsersKnowIt) {
  const std::string d = dir_.string();
  EXPECT_EQ(Capture("--frames=2 --raw=" + d + "/r.bin").Status, 0);
  EXPECT_EQ(Slurp(dir_ / "r.bin").size(), 3 * Record);
  struct Case {
    std::string Args, Message;
  } cases[] = {
      {d + "/out.mp4", "did you mean --video " + d + "/out.mp4?"},
      {"--frames 2 -- " + d + "/x", "did you mean --raw"},
      {"--scale 3 --video " + d + "/a.mp4", "--scale applies to"},
      {"--video-size 640x480 --video " + d + "/a.gif", "--video-size applies to"},
      {"--aspect --video " + d + "/a.mkv", "--aspect applies to"},
      {"--gif-speed real --video " + d + "/a.webp", "--gif-speed applies to"},
      {"--frames", "--frames needs a value"},
      // A typo: the option most likely meant; a value for an option that takes none.
      {"--frmes 3", "unknown option '--frmes' (did you mean --frames?)"},
      {"--vidoe-size=640x480", "(did you mean --video-size?)"},
      {"--bogus", "unknown option '--bogus' (see --help)"},
      {"--aspect=yes --video " + d + "/a.gif", "'--aspect' takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const Ran r = Capture(c.Args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << r.Stderr;
  }
  EXPECT_NE(Capture("--version >" + d + "/v; cat " + d + "/v >&2").Stderr.find("MIT License"), std::string::npos);
  // Without an output it says what it measured.
  const Ran measured = Capture("--frames 50");
  EXPECT_EQ(measured.Status, 0);
  EXPECT_NE(measured.Stderr.find("no output named; 50 frames in "), std::string::npos) << measured.Stderr;
  EXPECT_NE(measured.Stderr.find(" frames a second\n"), std::string::npos) << measured.Stderr;
  // The extension in capitals is the same format, with the same options.
  EXPECT_EQ(Capture("--frames 2 --scale 1 --video " + d + "/A.GIF").Status, 0);
}

}  // namespace
