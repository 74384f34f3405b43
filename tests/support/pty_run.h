// brisken-intro on a real pseudo-terminal of the test's own, run the way a
// shell runs a job: a session leader holds the terminal and starts the
// intro as the foreground process group, puts it in the background or the
// foreground again on request, and reports how it stopped or ended. The
// test is the terminal emulator: it reads the output (or stops reading, so
// writes block), types, resizes, hangs up.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyRun {
 public:
  struct Options {
    int Columns = 100, Rows = 30;
    unsigned short XPixel = 0, YPixel = 0;
    // Replaces or adds NAME=VALUE; "NAME" alone removes it.
    std::vector<std::string> Environment;
    std::vector<int> IgnoredAtStart;  // as nohup or a parent would leave them
    bool LeaderIgnoresHangUp = false;
    std::vector<int> ClosedAtStart;  // of the intro's descriptors 0 to 2
    std::vector<std::string> Arguments;
    // The link to the terminal carries this many bytes a second (0: as fast
    // as it can read).
    int BytesPerSecond = 0;
    // Status queries (CSI 5 n) are answered as they are read, as every
    // terminal does; the other queries only as the test types.
    bool AnswersStatus = true;
    int AnswerDelayMs = 0;  // ... that long after, as over a link with latency
  };

  PtyRun(const std::string& program, const Options& options);
  ~PtyRun();

  pid_t Pid() const { return pid_; }
  // Everything read from the terminal so far.
  std::string Output();
  // Waits until the output, from offset on, holds text; true if it came.
  bool WaitFor(const std::string& text, double seconds, std::size_t from = 0);
  // Stops and resumes draining the terminal: unread, its buffer fills and
  // the intro's writes block.
  void Reading(bool on) { reading_ = on; }
  void Type(const std::string& bytes);
  void Resize(int columns, int rows, unsigned short xPixel = 0, unsigned short yPixel = 0);
  void Signal(int signal);
  // The process state letter from /proc (R, S, T, Z, ...), or 0 when gone.
  char State();
  bool WaitState(char state, double seconds);
  // As a shell's fg and bg: the leader gives the terminal back (fg) and continues it.
  void Foreground();
  void Background();
  // Waits for the intro to end; its wait status, or -1 after the time.
  int WaitExit(double seconds);
  // Closes the terminal's master side: a hang-up.
  void HangUp();
  // The terminal's settings as the test's own descriptor sees them.
  termios Settings() const;
  const termios& Original() const { return original_; }
  // Bytes typed or left in the terminal's input queue, unread: taken from
  // it, the settings left as they were.
  std::string UnreadInput();

 private:
  void Drain();

  Options options_;
  int master_ = -1, slave_ = -1;
  int control_ = -1, report_ = -1;  // to and from the leader
  pid_t leader_ = -1, pid_ = -1;
  termios original_{};
  std::atomic<bool> reading_{true}, stop_{false};
  std::mutex lock_;
  std::string output_;
  std::thread drain_;
  int status_ = -1;
  bool ended_ = false;
};

bool SameSettings(const termios& a, const termios& b);
