#include "updater/setup/stale_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "update/journal/journal.h"
#include "update/journal/update_paths.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Whether the name is one of the kinds removed here.
bool IsRemovableKind(const std::string& name) {
  if (StartsWith(name, kInstallTempPrefix)) return true;
  if (!StartsWith(name, kUpdateTempPrefix)) return false;
  if (StartsWith(name, update::kBackupPrefix)) return false;
  return true;  // a staging folder, a second fetch's or a package download's
}

// The names of the folders that the update journals of the installations in
// `parent` name.
std::set<std::string> NamesInJournals(const fs::path& parent) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statusError;
    if (!fs::is_directory(it->symlink_status(statusError)) || statusError) continue;
    const fs::path journalFile = UpdateJournalPath(it->path());
    if (!fs::exists(fs::symlink_status(journalFile, statusError))) continue;
    const std::optional<update::Journal> journal = update::ReadJournal(journalFile);
    if (!journal) {
      // An unreadable journal may still be someone's undo: keep everything.
      names.insert("*");
      continue;
    }
    for (const fs::path* folder : {&journal->staging, &journal->backup, &journal->download}) {
      if (!folder->empty()) names.insert(folder->filename().native());
    }
  }
  return names;
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FolderLock::Lock(const fs::path& folder) {
  Release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::vector<fs::path> RemoveStaleTemporaries(const fs::path& parent, const std::string& ownToken) {
  std::vector<fs::path> removed;
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!IsRemovableKind(name)) continue;
    if (!ownToken.empty() && name.size() >= ownToken.size() &&
        name.compare(name.size() - ownToken.size(), ownToken.size(), ownToken) == 0) {
      continue;
    }
    std::error_code statusError;
    if (!fs::is_directory(it->symlink_status(statusError)) || statusError) continue;
    candidates.push_back(it->path());
  }
  if (candidates.empty()) return removed;
  const std::set<std::string> inJournals = NamesInJournals(parent);
  if (inJournals.count("*") != 0) return removed;
  for (const fs::path& folder : candidates) {
    if (inJournals.count(folder.filename().native()) != 0) continue;
    FolderLock lock;
    if (!lock.Lock(folder)) continue;  // a live run's
    RemoveLeftoverTempEntry(parent, folder);
    std::error_code gone;
    if (!fs::exists(fs::symlink_status(folder, gone))) {
      LogInfo("setup: removed {}, left by a run that ended before it was done", PathUtf8(folder));
      removed.push_back(folder);
    }
  }
  return removed;
}

}  // namespace hv::setup
