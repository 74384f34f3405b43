// Where the programs under test are: the build directory, one level above
// the test binaries.
#pragma once

#include <unistd.h>

#include <string>

inline std::string BuiltProgram(const char* name) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/')) + "/../" + name;
}
