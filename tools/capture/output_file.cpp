#include "capture/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

bool OutputFile::Prepare(const std::string& path, std::string& error) {
  target_ = path;
  struct stat st {};
  if (path == "-") {
    // Standard output, as it is: what it is decides nothing but whether the
    // output can go back.
    direct_ = existed_ = true;
    direct_path_ = "/dev/stdout";
    pipe_ = ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    return true;
  }
  existed_ = ::stat(path.c_str(), &st) == 0;
  if (existed_ && S_ISDIR(st.st_mode)) {
    error = path + ": is a directory";
    return false;
  }
  if (existed_ && !S_ISREG(st.st_mode)) {
    direct_ = true;  // a device or a FIFO: there is nothing to keep
    direct_path_ = path;
    pipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    return true;
  }
  if (existed_) {
    mode_ = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  // Through a symbolic link, the file it points to is the one replaced;
  // the link stays.
  namespace fs = std::filesystem;
  fs::path target(path);
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    const fs::path to = fs::read_symlink(target, ec);
    if (ec) break;
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  renameTo_ = target.string();
  // .NAME.XXXXXX.EXT beside it: the extension kept, for tools that go by it.
  const std::string extension = target.extension().string();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf = ".";
  leaf += target.filename().string();
  leaf += ".XXXXXX";
  leaf += extension;
  const std::string name = (folder / leaf).string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    // The folder is what refused (its permissions, a read-only or missing
    // folder): named, not only the file.
    error = path + ": cannot write in " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  temporary_ = buffer.data();
  pending_ = true;
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (direct_ || !pending_) return true;
  if (::chmod(temporary_.c_str(), static_cast<mode_t>(mode_)) != 0 ||
      ::rename(temporary_.c_str(), renameTo_.c_str()) != 0) {
    error = target_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  pending_ = false;
  return true;
}

void OutputFile::Discard() {
  if (!pending_) return;
  ::unlink(temporary_.c_str());
  pending_ = false;
}
