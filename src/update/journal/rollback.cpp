// Rollback of a swap, and removal of the temporary folders.
//
// Why a cut at any point loses neither version
// --------------------------------------------
// Invariant: for every step P of the journal, the old file (when there is
// one) is at install/P or at backup/P, and the new file (when there is one)
// at staging/P or at install/P, each complete and in exactly one place. The
// journal lists every step before the first file moves, and every move, the
// swap's and the rollback's alike, is one rename(2) inside the parent of the
// installation, which is atomic: a crash leaves the file at its old name or
// its new one. So each step is always in one of the states the swap passes
// through:
//
//   'a'  new at staging                  -> nothing to move back
//        new at install                  -> move it back to staging
//   'r'  old at install, new at staging  -> nothing (the swap had not come)
//        old at install and backup (one file, two names), new at staging
//                                        -> the backup's name removed
//        old at backup,  new at staging  -> move the old file back
//        old at backup,  new at install  -> new file linked into staging,
//                                           then the old one renamed over it
//        old at backup,  new at install and staging (one file, two names)
//                                        -> the old one renamed over it
//   'd'  old at install                  -> nothing
//        old at backup                   -> move it back
//
// Each move of the rollback turns one of these states into another one of
// them, and the rollback decides what to do from the files alone, never from
// what it did before. A rollback that is itself cut short is therefore
// finished by running it again. It never replaces a file: a move goes ahead
// only when nothing stands at its destination, or when what stands there is
// a second name of the file that is kept elsewhere, so a surprise (a staged
// copy that came back, a new file that could not leave) stops that step with
// an error instead of losing a file.
//
// A replaced regular file ('r', not a bundle) keeps a name in the
// installation at every instant, in the swap (updater/setup/staged_apply.h)
// and here: the game program can always start. Where the file system cannot
// link, the new file is moved to staging first, as a bundle always is.
//
// For an 'a' step the folders that its arrival made and that are empty
// again are removed, deepest first, but never the installation folder. The
// walk up stops at the first folder that is missing, so a rollback cut
// between the removal of two such folders leaves the outer one behind, empty;
// no file is lost either way.

#include "update/journal/rollback.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "update/journal/update_paths.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

bool IsBundle(std::string_view path) {
  for (const char* name : kBundleNames) {
    if (path == name) return true;
  }
  return false;
}

// The entry's own kind (links not followed) is the one a step moves: a
// regular file, or a folder for a bundle. Links and errors do not count.
bool IsMovable(const fs::path& path, bool bundle) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec) return false;
  return fs::is_regular_file(own) || (bundle && fs::is_directory(own));
}

// Something stands at `path`: a file, a folder, or a link (also a dangling
// one). An error other than "not there" counts as nothing.
bool StandsThere(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::status(path, ec))) return true;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// `path` without trailing separators, so that walking up from a path below
// it meets it exactly.
fs::path WithoutTrailingSeparator(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Whether `a` and `b` are two names of one file.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

struct Stopped {};

// Every change to the file system goes through here; tests can cut the
// rollback after any rename.
class Ops {
 public:
  explicit Ops(const RollbackHooks& hooks) : hooks_(hooks) {}

  void MakeParents(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  }
  bool Rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (ec) return false;
    Count();
    return true;
  }
  bool Link(const fs::path& existing, const fs::path& link) {
    std::error_code ec;
    fs::create_hard_link(existing, link, ec);
    if (ec) return false;
    Count();
    return true;
  }
  bool RemoveName(const fs::path& file, std::error_code& ec) {
    if (!fs::remove(file, ec) || ec) return false;
    Count();
    return true;
  }
  bool RemoveFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::remove(folder, ec) && !ec;
  }

 private:
  void Count() {
    ++renames_;
    if (hooks_.stopAfterRename && hooks_.stopAfterRename(renames_)) throw Stopped{};
  }

  const RollbackHooks& hooks_;
  std::uint64_t renames_ = 0;
};

// Removes the folders above `target` that are empty, up to but not including
// `install`. Stops at the first one that is not a plain empty folder.
void RemoveEmptiedFolders(Ops& ops, const fs::path& install, const fs::path& target) {
  for (fs::path folder = target.parent_path(); folder != install && folder.has_relative_path();
       folder = folder.parent_path()) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec)) || fs::is_symlink(fs::symlink_status(folder, ec))) return;
    if (!fs::is_empty(folder, ec) || ec) return;
    if (!ops.RemoveFolder(folder)) return;
  }
}

bool RollBackSteps(const Journal& journal, std::string* error, Ops& ops) {
  const fs::path install = WithoutTrailingSeparator(journal.install);
  bool result = true;
  auto fail = [&](std::string message) {
    if (error != nullptr) *error = std::move(message);
    result = false;
  };
  for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
    const std::string& p = step->path;
    const bool bundle = IsBundle(p);
    const fs::path relative = PathFromUtf8(p);
    const fs::path target = install / relative;
    const fs::path saved = journal.backup / relative;
    const fs::path staged = journal.staging / relative;
    const bool hasSaved = IsMovable(saved, bundle);

    // Linked into the backup, not yet replaced: the old file never left.
    if (step->kind == 'r' && hasSaved && !bundle && IsMovable(target, false) && SameFile(saved, target)) {
      std::error_code ec;
      if (!ops.RemoveName(saved, ec)) {
        fail("could not restore " + p + ": " + ec.message());
        if (error != nullptr) return false;
      }
      continue;
    }

    // The new file goes back to staging, unless something is there already:
    // a replaced file as a second name, so that it stays in place until the
    // old one is renamed over it.
    if (step->kind == 'a' || (step->kind == 'r' && hasSaved)) {
      if (IsMovable(target, bundle) && !StandsThere(staged)) {
        ops.MakeParents(staged);
        const bool linked = step->kind == 'r' && !bundle && ops.Link(target, staged);
        std::error_code ec;
        if (!linked && !ops.Rename(target, staged, ec)) {
          fail("could not move " + p + " back: " + ec.message());
          if (error != nullptr) return false;
          continue;
        }
      }
    }
    if (step->kind == 'a') RemoveEmptiedFolders(ops, install, target);

    // The old file comes back, unless the new one is still in its place.
    if ((step->kind == 'r' || step->kind == 'd') && hasSaved) {
      const bool newLinked = step->kind == 'r' && !bundle && IsMovable(target, false) && SameFile(target, staged);
      if (StandsThere(target) && !newLinked) {
        fail("could not restore " + p + ": the new file is still in place");
        if (error != nullptr) return false;
        continue;
      }
      ops.MakeParents(target);
      std::error_code ec;
      if (!ops.Rename(saved, target, ec)) {
        fail("could not restore " + p + ": " + ec.message());
        if (error != nullptr) return false;
        continue;
      }
    }
  }
  return result;
}

}  // namespace

bool RollBack(const Journal& journal, std::string* error) { return RollBack(journal, error, RollbackHooks{}); }

bool RollBack(const Journal& journal, std::string* error, const RollbackHooks& hooks) {
  Ops ops(hooks);
  try {
    return RollBackSteps(journal, error, ops);
  } catch (const Stopped&) {
    return false;
  }
}

bool RemoveTemporaries(const Journal& journal) {
  return RemoveTemporaries(journal, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

bool RemoveTemporaries(const Journal& journal, const std::function<void(std::chrono::milliseconds)>& wait) {
  constexpr int kTries = 30;
  constexpr std::chrono::milliseconds kPause{100};
  const std::array<std::pair<const fs::path*, const char*>, 3> folders = {{
      {&journal.staging, kStagingPrefix},
      {&journal.backup, kBackupPrefix},
      {&journal.download, kDownloadPrefix},
  }};
  bool allGone = true;
  for (const auto& [folder, prefix] : folders) {
    if (!IsUpdateTemporary(journal.install, *folder, prefix)) continue;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(*folder, ec))) continue;
    bool gone = false;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      ec.clear();
      fs::remove(*folder, ec);
      if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
        ec.clear();
        fs::remove_all(*folder, ec);
      }
      if (!ec) {
        gone = true;
        break;
      }
      const fs::file_status status = fs::symlink_status(*folder, ec);
      if (ec) break;
      if (!fs::exists(status)) {
        gone = true;
        break;
      }
      if (attempt < kTries) wait(kPause);
    }
    if (!gone) allGone = false;
  }
  return allGone;
}

}  // namespace hv::update
