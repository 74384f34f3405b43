#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

struct Report {
  int Pid;     // the intro's process, first
  int Status;  // then its wait status when it ends
};

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<std::string> EnvironmentFor(const PtyRun::Options& options) {
  std::vector<std::string> env;
  auto set = [&env](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (auto it = env.begin(); it != env.end();)
      it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  };
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const char* entry : {"DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR", "LC_ALL", "LC_CTYPE",
                            "TERM=xterm-256color", "LANG=C.UTF-8"})
    set(entry);
  for (const std::string& entry : options.Environment) set(entry);
  return env;
}

// The session leader: holds the terminal, runs the intro as its foreground
// job, obeys 'f' and 'b' on the control pipe, reports the end. Never returns.
[[noreturn]] void Lead(const std::string& program, const PtyRun::Options& options, int slave,
                       int control, int report, const std::vector<std::string>& env) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  signal(SIGTTOU, SIG_IGN);  // a shell takes the terminal back from the background
  signal(SIGTTIN, SIG_IGN);
  signal(SIGHUP, options.LeaderIgnoresHangUp ? SIG_IGN : SIG_DFL);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());
    for (const int s : {SIGTTOU, SIGTTIN, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    for (const int s : options.IgnoredAtStart) signal(s, SIG_IGN);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // crash signals are sent on purpose here
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    for (const int fd : options.ClosedAtStart) close(fd);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : options.Arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(child, child);
  tcsetpgrp(slave, child);
  Report r{child, -1};
  if (write(report, &r, sizeof r) != sizeof r) _exit(1);
  bool stopReported = false;  // a stop reaped and not yet continued
  auto reap = [&](int how) {
    int status = 0;
    const pid_t done = waitpid(child, &status, how);
    if (done == child && WIFSTOPPED(status)) {
      stopReported = true;
      tcsetpgrp(slave, getpgrp());  // the shell's again
    }
    if (done == child && (WIFEXITED(status) || WIFSIGNALED(status))) {
      r.Status = status;
      if (write(report, &r, sizeof r) != sizeof r) _exit(1);
      _exit(0);
    }
  };
  for (;;) {
    reap(WUNTRACED | WNOHANG);
    pollfd p{control, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char command = 0;
      if (read(control, &command, 1) != 1) _exit(1);
      // The stop the test has seen in /proc is taken first (its report may
      // come a moment after the state shows), so that the terminal is the
      // shell's before the job goes on, and no report of it comes after the
      // job has been given the terminal again.
      const auto stopped = [child] {
        // (No stdio in the leader, a fork of a process with threads.)
        char path[32] = "/proc/", digits[16], text[512] = {};
        int n = 0, at = 6;
        for (long v = child; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
        while (n > 0) path[at++] = digits[--n];
        std::memcpy(path + at, "/stat", 6);
        const int fd = ::open(path, O_RDONLY);
        const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) ::close(fd);
        const char* paren = got > 0 ? std::strrchr(text, ')') : nullptr;
        return paren != nullptr && (paren[2] == 'T' || paren[2] == 't');
      };
      for (int tries = 0; !stopReported && stopped() && tries < 200; ++tries) {
        reap(WUNTRACED | WNOHANG);
        if (!stopReported) usleep(5000);
      }
      if (command == 'f') tcsetpgrp(slave, child);
      stopReported = false;
      kill(-child, SIGCONT);
    }
  }
}

}  // namespace

PtyRun::PtyRun(const std::string& program, const Options& options) : options_(options) {
  signal(SIGPIPE, SIG_IGN);  // a leader that has gone: its pipe says so
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
  const std::string slaveName = ptsname(master_);
  slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(slave_ >= 0, "open pty");
  winsize size{static_cast<unsigned short>(options.Rows), static_cast<unsigned short>(options.Columns),
               options.XPixel, options.YPixel};
  ioctl(master_, TIOCSWINSZ, &size);
  tcgetattr(slave_, &original_);
  int toLeader[2], fromLeader[2];
  Check(pipe2(toLeader, O_CLOEXEC) == 0 && pipe2(fromLeader, O_CLOEXEC) == 0, "pipe");
  const std::vector<std::string> env = EnvironmentFor(options);
  leader_ = fork();
  Check(leader_ >= 0, "fork");
  if (leader_ == 0) {
    const int slave = ::open(slaveName.c_str(), O_RDWR);  // not O_NOCTTY: it becomes the terminal
    // Only the test holds the master side, so that closing it is a hang-up.
    ::close(master_);
    ::close(slave_);
    Lead(program, options, slave, toLeader[0], fromLeader[1], env);
  }
  ::close(toLeader[0]);
  ::close(fromLeader[1]);
  control_ = toLeader[1];
  report_ = fromLeader[0];
  Report r{};
  Check(::read(report_, &r, sizeof r) == sizeof r, "the intro's pid");
  pid_ = r.Pid;
  drain_ = std::thread([this] { Drain(); });
}

PtyRun::~PtyRun() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    WaitExit(5);
  }
  stop_ = true;
  if (drain_.joinable()) drain_.join();
  waitpid(leader_, nullptr, 0);
  for (const int fd : {master_, slave_, control_, report_})
    if (fd >= 0) ::close(fd);
}

void PtyRun::Drain() {
  char buf[65536];
  const int rate = options_.BytesPerSecond;
  std::size_t scanned = 0;
  double credit = 0;  // bytes the link may carry now
  auto creditAt = std::chrono::steady_clock::now();
  std::deque<std::chrono::steady_clock::time_point> answers;  // status answers due
  const auto delay = std::chrono::milliseconds(options_.AnswerDelayMs);
  while (!stop_) {
    while (!answers.empty() && answers.front() <= std::chrono::steady_clock::now()) {
      answers.pop_front();
      if (::write(master_, "\033[0n", 4) != 4) break;  // the terminal is closing
    }
    if (!reading_ || master_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::size_t room = sizeof buf;
    if (rate > 0) {
      // A link of that many bytes a second: what it can carry now. What it
      // could have carried while idle is not saved up for a burst later
      // (5 ms of it at most), as on a serial line or a throttled relay.
      const auto now = std::chrono::steady_clock::now();
      credit = std::min(credit + std::chrono::duration<double>(now - creditAt).count() * rate,
                        std::max(rate / 200.0, 16.0));
      creditAt = now;
      room = std::min(room, static_cast<std::size_t>(credit));
      if (room == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, answers.empty() ? 10 : 1) != 1) continue;
    const ssize_t n = ::read(master_, buf, room);
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    credit -= static_cast<double>(n);
    std::lock_guard<std::mutex> hold(lock_);
    output_.append(buf, static_cast<std::size_t>(n));
    // A status query is answered as a terminal answers it, once it is read.
    for (std::size_t at; options_.AnswersStatus && (at = output_.find("\033[5n", scanned)) != std::string::npos;) {
      scanned = at + 4;
      answers.push_back(std::chrono::steady_clock::now() + delay);
    }
    if (output_.size() > 3) scanned = std::max(scanned, output_.size() - 3);
  }
}

std::string PtyRun::Output() {
  std::lock_guard<std::mutex> hold(lock_);
  return output_;
}

bool PtyRun::WaitFor(const std::string& text, double seconds, std::size_t from) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (output_.size() > from && output_.find(text, from) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void PtyRun::Type(const std::string& bytes) {
  if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("typing failed");
}

void PtyRun::Resize(int columns, int rows, unsigned short xPixel, unsigned short yPixel) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), xPixel, yPixel};
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyRun::Signal(int signal) { kill(pid_, signal); }

char PtyRun::State() {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool PtyRun::WaitState(char state, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (State() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void PtyRun::Foreground() {
  if (::write(control_, "f", 1) != 1) throw std::runtime_error("fg failed");
}

void PtyRun::Background() {
  if (::write(control_, "b", 1) != 1) throw std::runtime_error("bg failed");
}

int PtyRun::WaitExit(double seconds) {
  if (ended_) return status_;
  pollfd p{report_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return -1;
  Report r{};
  if (::read(report_, &r, sizeof r) != sizeof r) return -1;
  ended_ = true;
  status_ = r.Status;
  // What it wrote last may still be on its way to the reader: wait until
  // the terminal holds nothing unread and the reader has taken it in.
  for (int i = 0; i < 100 && reading_ && master_ >= 0; ++i) {
    int unread = 0;
    if (ioctl(master_, FIONREAD, &unread) != 0 || unread == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return status_;
}

void PtyRun::HangUp() {
  reading_ = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the drain is idle
  const int master = master_;
  master_ = -1;
  ::close(master);
}

termios PtyRun::Settings() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

std::string PtyRun::UnreadInput() {
  const termios was = Settings();
  termios t = was;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &t);
  std::string left;
  char buf[256];
  for (ssize_t n; (n = ::read(slave_, buf, sizeof buf)) > 0;) left.append(buf, static_cast<std::size_t>(n));
  tcsetattr(slave_, TCSANOW, &was);
  return left;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
