/*
 * Runs the intro in a forked child and brings its final state back over a pipe. The child scripts
 * the backend, runs until the exit callback fires, and there sends a fixed-size header, then the
 * plane if kept, then the traced calls. The parent reads them in that same order, reaps the child
 * and takes its exit status as the intro's exit code. The two sides share no memory after the
 * fork, so the order and sizes of the writes and reads must change together.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "platform/pc/keyboard_queue.h"

namespace {

class CallLog final : public TraceSink {
 public:
  std::vector<TraceEvent> Events;
  void Record(const TraceEvent& e) override { Events.push_back(e); }
};

// Sent as raw bytes, which works because both ends are the same program image; a member owning
// heap memory would arrive as a dangling pointer.
struct FixedPart {
  int FramesDrawn;
  int KeysLeft;
  long StdoutBytes;
  TextScreenState Text;
  DacState Dac;
  std::size_t Calls;
  std::uint8_t HasPlane;
};

// A pipe may take only part of a large write, hence the loop.
void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) std::_Exit(101);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// False when the pipe closes early, as when the child dies before reporting.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void Child(const RunScript& script, int out) {
  // Standard output goes to a scratch file, so the run can show it wrote nothing there.
  std::FILE* scratch = std::tmpfile();
  if (scratch == nullptr) std::_Exit(102);
  std::fflush(stdout);
  ::dup2(::fileno(scratch), STDOUT_FILENO);

  static HeadlessBackend backend;
  static CallLog log;
  static std::vector<std::uint8_t> plane;
  static DacState dac;
  backend.SetStartAttribute(script.Attribute);
  for (const auto& [frame, key] : script.Keys) backend.ScheduleKey(frame, key);
  for (const int frame : script.Breaks) backend.ScheduleBreak(frame);
  if (script.TraceCalls) {
    log.Events.reserve(1 << 20);
    Tracer = &log;
  }
  const bool keepPlane = script.KeepPlaneAfterMode13h;
  if (keepPlane) plane.resize(PlaneBytes);
  backend.OnFrame([keepPlane](int) {
    if (keepPlane) std::memcpy(plane.data(), ScreenPlane, PlaneBytes);
    // Overwritten at each callback, so the last one's state is what gets sent.
    dac = Dac;
  });
  backend.OnExit([out, keepPlane](std::uint8_t code) {
    // Tracing stops first, so the count in the header and the events sent after it agree.
    Tracer = nullptr;
    // Pushes buffered text into the scratch file, whose end offset is then the byte count.
    std::fflush(stdout);
    FixedPart fixed{backend.FramesDrawn(),
                    KeyQueue.Size(),
                    static_cast<long>(::lseek(STDOUT_FILENO, 0, SEEK_END)),
                    TextScreen,
                    dac,
                    log.Events.size(),
                    static_cast<std::uint8_t>(keepPlane)};
    WriteAll(out, &fixed, sizeof fixed);
    if (keepPlane) WriteAll(out, plane.data(), plane.size());
    WriteAll(out, log.Events.data(), log.Events.size() * sizeof(TraceEvent));
    ::close(out);
    // Skips the exit handlers and stream flushing inherited from the parent.
    std::_Exit(code);
  });
  InstallBackend(backend);
  RunIntro();
}

}  // namespace

RunResult RunHeadless(const RunScript& script) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // Otherwise the child would inherit unflushed text and could write it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    Child(script, fds[1]);
  }
  ::close(fds[1]);

  RunResult result;
  FixedPart fixed{};
  const bool ok = ReadAll(fds[0], &fixed, sizeof fixed);
  if (ok) {
    result.FramesDrawn = fixed.FramesDrawn;
    result.KeysLeft = fixed.KeysLeft;
    result.StdoutBytes = fixed.StdoutBytes;
    result.Text = fixed.Text;
    result.DacBefore3 = fixed.Dac;
    if (fixed.HasPlane) {
      result.Plane.resize(PlaneBytes);
      ReadAll(fds[0], result.Plane.data(), PlaneBytes);
    }
    result.Calls.resize(fixed.Calls);
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    ReadAll(fds[0], result.Calls.data(), fixed.Calls * sizeof(TraceEvent));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ok || !WIFEXITED(status)) throw std::runtime_error("the intro's run did not end normally");
  result.ExitCode = WEXITSTATUS(status);
  return result;
}

std::vector<std::string> TextRowsOf(const TextScreenState& text) {
  std::vector<std::string> rows;
  for (const auto& row : text.Cells) {
    std::string s;
    for (const TextCell& c : row) s += static_cast<char>(c.Character);
    // For an all-blank row npos + 1 wraps to 0, which erases the whole string.
    s.erase(s.find_last_not_of(' ') + 1);
    rows.push_back(s);
  }
  return rows;
}
