/*
 * Sets up the folders a swap works on, turns folder trees into maps that compare with ==, and runs
 * code in a child process that may be killed. A test fills the folders, takes a snapshot, lets the
 * swap and rollback run, and compares a new snapshot with the first.
 */
#include "update_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sha256.h"

namespace hv::update::testing {

namespace fs = std::filesystem;

UpdateFolders::UpdateFolders()
    : root(fs::canonical(scratch.path())),
      install(root / "inst"),
      journal(install / "data" / "update-journal.txt"),
      staging(root / ".hv-update-t"),
      backup(root / ".hv-update-old-t"),
      download(root / ".hv-update-dl-t") {
  // Only the installation and its data folder are made here; the staging, backup and download
  // paths name folders that do not exist yet.
  fs::create_directories(install / "data");
}

Journal UpdateFolders::Record() const {
  Journal j;
  j.state = JournalState::Swapping;
  j.install = install;
  j.staging = staging;
  j.backup = backup;
  j.download = download;
  j.old_version = "1.0.0";
  j.new_version = "1.1.0";
  j.pid = 4242;
  return j;
}

Tree Snapshot(const fs::path& folder) {
  Tree tree;
  std::error_code ec;
  // A missing folder gives the same empty tree as an empty one, so a backup folder that was never
  // made compares equal to an emptied one.
  if (!fs::exists(fs::symlink_status(folder, ec))) return tree;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    const fs::file_status own = it->symlink_status();
    // The entry's own status is used, so a link to a folder is recorded as a link and not as
    // "<dir>".
    if (fs::is_symlink(own)) {
      tree[rel] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(own)) {
      tree[rel] = "<dir>";
    } else {
      tree[rel] = hv::test::Sha256FileHex(it->path());
    }
  }
  return tree;
}

void WriteTree(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, bytes] : files) hv::test::WriteFileText(folder / rel, bytes);
}

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
  // inherited from the parent. Only the low 8 bits of the result reach the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, for example, gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace hv::update::testing
