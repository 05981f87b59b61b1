#include "bench/support/scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace hv::bench {
namespace {

// A folder that exists and that this process may make entries in.
bool WritableFolder(const char* path) {
  struct stat info {};
  return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path, W_OK | X_OK) == 0;
}

}  // namespace

ScratchFolder::ScratchFolder(std::string_view name) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::vector<std::string> parents;
  if (WritableFolder(tmpdir)) parents.emplace_back(tmpdir);
  parents.emplace_back("/tmp");
  std::string tried;
  for (const std::string& parent : parents) {
    std::string pattern = parent + "/" + std::string(name) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      return;
    }
    tried += "\n  " + pattern + ": " + std::strerror(errno);
  }
  const std::string why = tmpdir == nullptr ? "TMPDIR is unset"
                          : WritableFolder(tmpdir) ? "TMPDIR is \"" + std::string(tmpdir) + "\""
                                                   : "TMPDIR \"" + std::string(tmpdir) + "\" is no writable folder";
  std::fprintf(stderr, "benchmark: cannot make a scratch folder (%s):%s\n", why.c_str(), tried.c_str());
  std::exit(EXIT_FAILURE);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace hv::bench
