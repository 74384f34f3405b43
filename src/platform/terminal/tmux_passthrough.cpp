#include "platform/terminal/tmux_passthrough.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/pacer.h"

extern char** environ;

namespace {

// A number of at most five digits, then a space; false where it is not.
bool Number(std::string_view& s, int& out) {
  std::size_t i = 0;
  out = 0;
  while (i < s.size() && i < 5 && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0');
  if (i == 0 || i >= s.size() || s[i] != ' ') return false;
  s.remove_prefix(i + 1);
  return true;
}

// A word up to the next space (taken with it), or to the end.
std::string_view Word(std::string_view& s) {
  const std::size_t space = s.find(' ');
  const std::string_view w = s.substr(0, space);
  s.remove_prefix(space == std::string_view::npos ? s.size() : space + 1);
  return w;
}

constexpr char Esc = '\033';
// tmux holds a string of up to a MiB; a picture larger than this goes in
// several, one after the other, which tmux writes out as one.
constexpr std::size_t MaxPiece = 256 * 1024;
// GNU screen keeps at most 768 bytes of a string; each piece well within.
constexpr std::size_t MaxScreenPiece = 500;

class Wrapper {
 public:
  Wrapper(Multiplexer through, std::string& out)
      : opening_(through == Multiplexer::Tmux ? "\033Ptmux;" : "\033P"),
        doubled_(through == Multiplexer::Tmux),
        most_(through == Multiplexer::Tmux ? MaxPiece : MaxScreenPiece),
        out_(out) {}
  ~Wrapper() { Close(); }

  // Bytes for the terminal outside. tmux's pass-through carries them with
  // each ESC doubled; GNU screen's hands on a string's contents as they
  // stand, so a piece of it never holds an ESC \ (that would end it): an
  // ESC ends a piece where a backslash follows it.
  void Outside(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (!open_) {
        out_ += opening_;
        open_ = true;
        piece_ = 0;
      }
      if (c == Esc && doubled_) out_ += Esc;
      out_ += c;
      ++piece_;
      const bool split = !doubled_ && c == Esc && (i + 1 == bytes.size() || bytes[i + 1] == '\\');
      if (split || piece_ >= most_) Close();
    }
  }
  // Bytes for the multiplexer.
  void Inside(std::string_view bytes) {
    Close();
    out_ += bytes;
  }

 private:
  void Close() {
    if (open_) out_ += "\033\\";
    open_ = false;
  }
  const char* const opening_;  // what begins a piece
  const bool doubled_;           // tmux: each ESC doubled; GNU screen: an ESC \ split
  const std::size_t most_;       // bytes a piece
  std::string& out_;
  bool open_ = false;
  std::size_t piece_ = 0;
};

}  // namespace

bool ParseTmuxPane(std::string_view line, TmuxPane& pane) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  TmuxPane p;
  const std::string_view allowed = Word(line);
  if (allowed.empty()) return false;
  p.Allowed = allowed != "0" && allowed != "off";
  int top = 0, left = 0;
  if (!Number(line, top) || !Number(line, left)) return false;
  // status: on (a line), off, or the number of lines (2 to 5).
  const std::string_view status = Word(line), position = Word(line);
  int lines = 0;
  if (status == "on") lines = 1;
  else if (status.size() == 1 && status[0] >= '2' && status[0] <= '5') lines = status[0] - '0';
  else if (status != "off") return false;
  if (position != "top" && position != "bottom") return false;
  p.Top = top + (position == "top" ? lines : 0);
  p.Left = left;
  std::size_t n = 0;
  for (const char c : line)
    if (c >= 0x20 && c < 0x7F && n + 1 < sizeof p.Outer) p.Outer[n++] = c;
  p.Outer[n] = '\0';
  pane = p;
  return true;
}

bool AskTmux(TmuxPane& pane) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* target = std::getenv("TMUX_PANE");
  char format[sizeof TmuxPaneFormat];
  std::memcpy(format, TmuxPaneFormat, sizeof format);
  char tmux[] = "tmux", display[] = "display-message", print[] = "-p", t[] = "-t";
  char paneName[32] = {};
  if (target != nullptr) std::snprintf(paneName, sizeof paneName, "%s", target);
  char* argvWithPane[] = {tmux, display, print, t, paneName, format, nullptr};
  char* argvNoPane[] = {tmux, display, print, format, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr,
                                   target != nullptr && *target != '\0' ? argvWithPane : argvNoPane, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return false;
  }
  // Its line, up to the end of its output (it is ending then), in a second
  // at most (a few milliseconds as a rule; more on a loaded machine).
  char line[256];
  std::size_t got = 0;
  bool ended = false;
  const std::int64_t until = FramePacer::NowNs() + 1'000'000'000;
  for (;;) {
    const std::int64_t left = until - FramePacer::NowNs();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left / 1'000'000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char scrap[256];
    const bool room = got < sizeof line;  // more than a line: read to its end and dropped
    const ssize_t n = room ? ::read(out[0], line + got, sizeof line - got) : ::read(out[0], scrap, sizeof scrap);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    got = room ? got + static_cast<std::size_t>(n) : sizeof line + 1;
  }
  close(out[0]);
  if (!ended) kill(pid, SIGKILL);  // no end in a second: it is not answering
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got > sizeof line) return false;
  return ParseTmuxPane(std::string_view(line, got), pane);
}

void PassThrough(Multiplexer through, std::string_view bytes, std::string& out) {
  Wrapper(through, out).Outside(bytes);
}

void WrapFor(Multiplexer through, std::string_view bytes, const TmuxPane& pane, std::string& out) {
  Wrapper w(through, out);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != Esc || i + 1 >= bytes.size()) {
      const std::size_t next = bytes.find(Esc, i + 1);
      const std::size_t end = next == std::string_view::npos ? bytes.size() : next;
      w.Inside(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    const char kind = bytes[i + 1];
    if (kind == 'P' || kind == '_') {  // a picture, or its deletion
      const std::size_t st = bytes.find("\033\\", i + 2);
      const std::size_t end = st == std::string_view::npos ? bytes.size() : st + 2;
      w.Outside(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    if (kind != '[') {
      w.Inside(bytes.substr(i, 2));
      i += 2;
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    end = std::min(end + 1, bytes.size());
    const std::string_view csi = bytes.substr(i, end - i);
    if (csi.back() == 'H') {
      // The cursor to row;column of the pane: to the same cell outside.
      std::string_view params = csi.substr(2, csi.size() - 3);
      int row = 0, column = 0;
      const std::size_t semicolon = params.find(';');
      for (const char c : params.substr(0, semicolon))
        if (c >= '0' && c <= '9' && row < 100000) row = row * 10 + (c - '0');
      if (semicolon != std::string_view::npos)
        for (const char c : params.substr(semicolon + 1))
          if (c >= '0' && c <= '9' && column < 100000) column = column * 10 + (c - '0');
      char moved[32];
      const int n = std::snprintf(moved, sizeof moved, "\033[%d;%dH", std::max(row, 1) + pane.Top,
                                  std::max(column, 1) + pane.Left);
      w.Outside(std::string_view(moved, static_cast<std::size_t>(n)));
    } else if (csi == "\033[?2026h" || csi == "\033[?2026l") {
      w.Outside(csi);
    } else {
      w.Inside(csi);
    }
    i = end;
  }
}
