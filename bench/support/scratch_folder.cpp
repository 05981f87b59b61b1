/*
 * Asks mkdtemp for a folder under each candidate parent in turn, keeps the first one made and
 * deletes it in the destructor.
 */
#include "bench/support/scratch_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "support/common/scratch.h"

namespace hv::bench {

ScratchFolder::ScratchFolder(std::string_view name) {
  std::vector<std::string> parents{test::ScratchParent().string()};
  // When the first parent is already /tmp the list stays at one entry, so a failure there is tried
  // and listed once.
  if (parents[0] != "/tmp") parents.emplace_back("/tmp");
  std::string tried;
  for (const std::string& parent : parents) {
    std::string pattern = parent + "/" + std::string(name) + "-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so on success pattern holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      return;
    }
    tried += "\n  " + pattern + ": " + std::strerror(errno);
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string why = tmpdir == nullptr          ? "TMPDIR is unset"
                          : parents.size() > 1       ? "TMPDIR is \"" + std::string(tmpdir) + "\""
                                                     : "TMPDIR \"" + std::string(tmpdir) + "\" is no writable folder";
  std::fprintf(stderr, "benchmark: cannot make a scratch folder (%s):%s\n", why.c_str(), tried.c_str());
  std::exit(EXIT_FAILURE);
}

ScratchFolder::~ScratchFolder() {
  // With an error_code a failed removal is dropped; the overload without one would throw out of a
  // noexcept destructor and terminate the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace hv::bench
