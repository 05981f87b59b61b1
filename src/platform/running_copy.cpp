#include "platform/running_copy.h"

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#endif

namespace hv {

bool IsRunningCopyOfThisProgram([[maybe_unused]] long pid) {
#if defined(__linux__)
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  // /proc/<pid>/exe leads to the file the process runs; stat follows it. It
  // is gone for an ended process and refused for another user's.
  struct stat self {};
  struct stat other {};
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  if (::stat("/proc/self/exe", &self) != 0 || ::stat(exe.c_str(), &other) != 0) return false;
  return self.st_dev == other.st_dev && self.st_ino == other.st_ino;
#else
  return false;
#endif
}

}  // namespace hv
