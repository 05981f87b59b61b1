/*
 * Flushes a folder tree to disk through one helper that opens a path, syncs it and closes it.
 * Files are flushed as the walk meets them, while folders are collected and flushed afterwards,
 * with the root last. The first failure throws and leaves the rest unflushed.
 */
#include "updater/setup/flush_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

void FlushPath(const fs::path& path, bool folder, const FlushCalls& calls) {
  // If the last part of the path has become a link since the walk looked at it, the open fails
  // instead of flushing the link's target.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
  const int result = calls.sync ? calls.sync(fd) : ::fsync(fd);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) throw fs::filesystem_error("fsync", path, std::error_code(error, std::generic_category()));
}

}  // namespace

void FlushFolder(const fs::path& folder, const FlushCalls& calls) { FlushPath(folder, true, calls); }

void FlushTree(const fs::path& root, const FlushCalls& calls) {
  std::vector<fs::path> folders;
  fs::recursive_directory_iterator it(root);  // links to folders are not entered
  for (const fs::recursive_directory_iterator end; it != end; ++it) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_regular_file(status)) {
      FlushPath(it->path(), false, calls);
    } else if (fs::is_directory(status)) {
      // The walk meets a folder before its contents: a, then a/b. Read backwards, the list gives
      // a/b before a.
      folders.push_back(it->path());
    }
  }
  // Deepest first: each folder after the folders in it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) FlushPath(*folder, true, calls);
  FlushPath(root, true, calls);
}

}  // namespace hv::setup
