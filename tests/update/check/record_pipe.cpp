/*
 * Carries a started program's output back to a test through a named pipe, taking the writer's
 * close as the end of the text.
 */
#include "record_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/common/scratch.h"

namespace hv::update::testing {

// The umask cuts mkfifo's mode, so chmod sets 0666 again.
RecordPipe::RecordPipe(const std::filesystem::path& folder) : path_(folder / "record.pipe") {
  ::mkfifo(path_.c_str(), 0666);
  ::chmod(path_.c_str(), 0666);
}

std::optional<std::vector<std::string>> RecordPipe::Read() const {
  // Opened without blocking; poll reports nothing until a writer has come,
  // and the end of the text once it has gone.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  bool ended = false;
  while (!ended) {
    pollfd p{fd, POLLIN, 0};
    // The 60 s limit holds for each wait, not the whole read; a timeout or a failed poll leaves
    // `ended` false.
    if (::poll(&p, 1, 60000) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      // EAGAIN only means no bytes yet, so the loop polls again.
      ended = true;
    }
  }
  ::close(fd);
  // Text without its end is dropped, never returned in part.
  if (!ended) return std::nullopt;
  return test::SplitLines(text);
}

void InstallRecorder(const std::filesystem::path& to) {
  std::filesystem::copy_file(HV_UPDATE_RECORD_ARGS, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::all);
}

}  // namespace hv::update::testing
