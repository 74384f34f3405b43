// An SSH server of the test's own on the loopback (sshd, keys made for the
// test, logins as the user running it), and the ssh command line that runs a
// program there on a pseudo-terminal of its own: a real SSH link between a
// terminal and the intro.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class LoopbackSsh {
 public:
  LoopbackSsh() {
    char dir[] = "/tmp/brisken-ssh-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f ";
    if (std::system((keygen + dir_ + "/host && " + keygen + dir_ + "/client && cp " + dir_ + "/client.pub " + dir_ +
                     "/authorized_keys")
                        .c_str()) != 0)
      return;
    port_ = FreePort();
    std::ofstream(dir_ + "/sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
                                         << "/host\nAuthorizedKeysFile " << dir_ << "/authorized_keys\nPidFile "
                                         << dir_ << "/sshd.pid\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                                         << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                         << "PrintMotd no\nPrintLastLog no\n";
    if (geteuid() == 0) mkdir("/run/sshd", 0755);  // where root's sshd drops its privileges
    pid_ = fork();
    if (pid_ == 0) {
      const std::string config = dir_ + "/sshd_config", log = dir_ + "/sshd.log";
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), "-E", log.c_str(), nullptr);
      _exit(127);
    }
    // Up once it takes connections.
    for (int i = 0; i < 100 && !up_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      up_ = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
    }
  }
  ~LoopbackSsh() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  LoopbackSsh(const LoopbackSsh&) = delete;
  LoopbackSsh& operator=(const LoopbackSsh&) = delete;

  bool Up() const { return up_; }
  std::string Log() const {
    std::ostringstream s;
    s << std::ifstream(dir_ + "/sshd.log").rdbuf();
    return s.str();
  }
  // ssh's arguments that run command there, on a terminal of its own.
  std::vector<std::string> Arguments(const std::string& command) const {
    const passwd* user = getpwuid(getuid());
    return {"-F", "/dev/null", "-i", dir_ + "/client", "-p", std::to_string(port_), "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", "-tt",
            std::string(user != nullptr ? user->pw_name : "root") + "@127.0.0.1", command};
  }

 private:
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool up_ = false;
};
