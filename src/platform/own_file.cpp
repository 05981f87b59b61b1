/*
 * Opens a fresh output file under a shared name, falling back to one with the process id when that
 * is taken.
 */
#include "platform/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace hv {

OwnFile CreateOwnFile(const std::filesystem::path& folder, std::string_view stem, std::string_view extension) {
  OwnFile out;
  out.path = folder / (std::string(stem) + std::string(extension));
  int fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // Other errors, such as a missing folder, get no second try.
  if (fd < 0 && errno == EEXIST) {
    out.path = folder / (std::string(stem) + "-" + std::to_string(::getpid()) + std::string(extension));
    fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) return out;
  out.file = ::fdopen(fd, "wb");
  // A failed fdopen leaves the descriptor open.
  if (out.file == nullptr) ::close(fd);
  return out;
}

}  // namespace hv
