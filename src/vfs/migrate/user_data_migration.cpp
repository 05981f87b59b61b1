// The user-data move: copy, verify, then delete.
//
// Why a crash or a power cut at any point loses nothing
// -----------------------------------------------------
// Invariant: every byte the player had (each old file, and each data-folder
// file that a newer old file replaces) exists, complete, under a name that a
// later start looks at, at every moment. The move keeps it in three stages:
//
//   1. Stage. Each old file that must travel is copied to a temporary name in
//      the data folder ("<target>.hv-move-tmp"), with the source's mode and
//      modification time; the copy is flushed (fsync) and read back against
//      the source. Nothing has a real name yet, nothing is deleted. If any
//      copy fails, every temporary copy is deleted and the start goes on with
//      the old folder exactly as it was (savesMoveFailed).
//   2. Commit. Each temporary copy is renamed to its place: a new name, a
//      ".bak" name (for an old file that is older than the data folder's
//      copy, or that meets a log file of this run), or the name of a file it
//      replaces, in which case that file was first renamed to a free ".bak"
//      name. After each file the folder is flushed, so the new name is on
//      disk before anything further happens. rename(2) is atomic: a crash
//      between the two renames of a replacement leaves the older data-folder
//      file under its ".bak" name and the newer one still in the old folder.
//      When the second rename fails instead, the older file is renamed back
//      to its own name before the move gives up, so the run goes on with it.
//   3. Delete. Only when every copy is committed and flushed are the old
//      files deleted, then the empty old folders, the lock file and the old
//      folder itself.
//
// A later start repairs whatever a crash left behind without special cases:
// temporary copies are deleted first (their originals are still in the old
// folder, since nothing is deleted before its copy is committed); then every
// old file is compared with the data folder again. An old file whose bytes
// the data folder (or one of its ".bak" names) already holds counts as copied
// and is only deleted; the others are copied again. The worst a crash costs
// is a question asked a second time, or a second ".bak" of one file.
//
// What counts as new: an old file missing from the data folder, or one that
// differs from the data folder's copy and was modified later. With no file
// in the data folder holding the same bytes as an old file, the folder was
// never copied: question Move. With such a file, an earlier version copied
// it: question UseNewer when anything new is left, else the old folder is
// cleaned up without asking. A "No" is remembered in the data folder, so the
// player is not asked again in this installation.
//
// Files of the old folder that are not regular files (links, devices) are
// never followed nor moved; they keep the old folder from being removed.

#include "vfs/migrate/user_data_migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "vfs/migrate/move_file_ops.h"
#include "vfs/migrate/old_folder_lock.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using move::Entry;
using move::FileOps;
using move::WithSuffix;

constexpr std::string_view kTempSuffix = ".hv-move-tmp";
// In the data folder: the player answered No; never ask again here.
constexpr char kKeptMarker[] = ".hv-old-profile-kept";
constexpr char kKeptNote[] = "the player kept the old folder (No) in this installation";
// More ".bak" names than this for one file means something is wrong.
constexpr int kMaxBakNames = 10000;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The data folder must exist (made when missing), be a real directory (not
// a link to one: the player's files stay where the program is) and take a
// new file.
bool CheckDataFolder(MigrationOutcome& out, const fs::path& data) {
  std::error_code ec;
  bool isFolder = false;
  if (!data.empty()) {
    fs::create_directories(data, ec);
    isFolder = fs::is_directory(fs::symlink_status(data, ec)) && !IsLinkOrJunction(data);
  }
  if (!isFolder) {
    out.reasons.push_back("User data destination must be a real directory: '" + PathUtf8(data) + "'");
    return false;
  }
  const fs::path probe = data / (".hv-write-probe-" + std::to_string(::getpid()));
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) ::unlink(probe.c_str());  // left by a crashed run with our pid
  }
  bool written = false;
  if (fd >= 0) {
    written = ::write(fd, "x", 1) == 1;
    written = ::close(fd) == 0 && written;
    ::unlink(probe.c_str());
  }
  if (!written) {
    out.reasons.push_back("User data directory is not writable");
    return false;
  }
  return true;
}

fs::path Normal(const fs::path& p) {
  std::error_code ec;
  fs::path n = fs::weakly_canonical(p, ec);
  if (ec) n = fs::absolute(p, ec).lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

bool Within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

enum class Plan {
  Fresh,      // missing in the data folder: copied to the same name
  Identical,  // the data folder (target) already holds these bytes: only deleted
  Newer,      // replaces the data folder's older copy, which is kept as .bak
  Stale,      // the data folder's copy wins: this one goes in under a .bak name
};

struct OldFile {
  fs::path rel;
  Plan plan = Plan::Fresh;
  fs::path target;  // where the copy ends up
  fs::path bak;     // Newer: where the data folder's copy goes
  fs::path temp;    // the staged copy; empty when none exists
};

class Mover {
 public:
  Mover(MigrationOutcome& out, const fs::path& data, const fs::path& old, const LegacyMoveQuestion& ask,
        const MigrationHooks& hooks)
      : out_(out), data_(data), old_(old), ask_(ask), hooks_(hooks), ops_(hooks) {}

  void Run() {
    const auto wait = std::chrono::milliseconds(hooks_.lockWaitMs.value_or(kDefaultLegacyLockWaitMs));
    move::OldFolderLock lock = move::OldFolderLock::Take(old_, wait, hooks_);
    if (lock.state() == move::OldFolderLock::State::Busy) {
      out_.otherCopyBusy = true;
      out_.notes.push_back("another copy of the game is using the old profile folder; it is left alone this start: '" +
                           PathUtf8(old_) + "'");
      return;
    }
    if (lock.state() == move::OldFolderLock::State::Unavailable && !lock.folderMissing()) {
      out_.warnings.push_back("the old profile folder could not be locked (" + lock.error() +
                              "); going on without the lock: '" + PathUtf8(old_) + "'");
    }
    if (hooks_.hold) hooks_.hold();

    const bool removeRoot = Work();
    lock.Release();
    if (removeRoot) {
      std::string error;
      if (ops_.RemoveFolder(old_, error)) {
        move::SyncFolder(old_.parent_path().empty() ? fs::path(".") : old_.parent_path(), error);
      }
      out_.oldFolderGone = move::Look(old_).kind == Entry::Kind::Missing;
    }
  }

 private:
  // Everything done under the lock. True when the old folder is empty now
  // and should be removed once the lock file is gone.
  bool Work() {
    std::error_code ec;
    const fs::file_status rootStatus = fs::status(old_, ec);
    if (!fs::exists(rootStatus)) return false;  // no old profile
    if (!fs::is_directory(rootStatus)) {
      out_.warnings.push_back("the old profile path is not a folder; it is left alone: '" + PathUtf8(old_) + "'");
      return false;
    }
    const fs::path data = Normal(data_);
    const fs::path old = Normal(old_);
    if (Within(data, old) || Within(old, data)) {
      out_.warnings.push_back("the old profile folder and the data folder overlap; the old profile is left alone: '" +
                              PathUtf8(old_) + "'");
      return false;
    }

    std::string error;
    if (!Scan(error)) {
      Fail("the old profile folder cannot be read: " + error);
      return false;
    }
    for (const fs::path& rel : others_) {
      out_.warnings.push_back("left in the old profile folder (not a regular file): '" + PathUtf8(old_ / rel) + "'");
    }
    if (files_.empty()) {
      if (!others_.empty()) return false;
      out_.notes.push_back("the old profile folder held no files and was removed: '" + PathUtf8(old_) + "'");
      RemoveOldFolders();
      return true;
    }
    if (move::Look(data_ / kKeptMarker).kind != Entry::Kind::Missing) {
      out_.playerChoseNo = true;
      out_.notes.push_back(kKeptNote);
      return false;
    }

    DeleteStrayTemps();
    if (!Classify(error)) {
      Fail(error);
      return false;
    }

    bool earlier = false, fresh = false, newer = false;
    for (const OldFile& f : files_) {
      earlier |= f.plan == Plan::Identical;
      fresh |= f.plan == Plan::Fresh;
      newer |= f.plan == Plan::Newer;
    }
    bool moving = false;
    if (!earlier) {
      if (!Ask(LegacyQuestion::Move)) return false;
      moving = true;
    } else if (fresh || newer) {
      if (!Ask(LegacyQuestion::UseNewer)) return false;
    }

    if (!Stage() || !Commit()) return false;
    DeleteOld();
    if (moving) {
      out_.moved = true;
    } else {
      out_.cleanedUp = true;
    }
    RemoveOldFolders();
    return true;
  }

  // Lists the old folder without following links. The lock file is not
  // part of the profile.
  bool Scan(std::string& error) {
    std::vector<fs::path> pending{fs::path()};
    while (!pending.empty()) {
      const fs::path rel = pending.back();
      pending.pop_back();
      const fs::path dir = rel.empty() ? old_ : old_ / rel;
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (rel.empty() && name == move::kLockFileName) continue;
        const fs::path child = rel.empty() ? name : rel / name;
        const Entry e = move::Look(it->path());
        switch (e.kind) {
          case Entry::Kind::File:
            files_.push_back(OldFile{child});
            break;
          case Entry::Kind::Directory:
            folders_.push_back(child);
            pending.push_back(child);
            break;
          case Entry::Kind::Other:
            others_.push_back(child);
            break;
          case Entry::Kind::Missing:
            break;  // deleted while we looked
          case Entry::Kind::Error:
            error = "'" + PathUtf8(it->path()) + "': " + e.error;
            return false;
        }
      }
      if (ec) {
        error = "'" + PathUtf8(dir) + "': " + ec.message();
        return false;
      }
    }
    std::sort(files_.begin(), files_.end(), [](const OldFile& a, const OldFile& b) { return a.rel < b.rel; });
    std::sort(folders_.begin(), folders_.end());
    std::sort(others_.begin(), others_.end());
    return true;
  }

  // Temporary copies of an interrupted earlier run: their originals are still
  // in the old folder, so they only go.
  void DeleteStrayTemps() {
    std::vector<fs::path> dirs{data_};
    for (const fs::path& rel : folders_) dirs.push_back(data_ / rel);
    for (const fs::path& dir : dirs) {
      std::error_code ec;
      std::vector<fs::path> stray;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (EndsWith(PathUtf8(it->path().filename()), kTempSuffix) &&
            move::Look(it->path()).kind == Entry::Kind::File) {
          stray.push_back(it->path());
        }
      }
      for (const fs::path& p : stray) {
        std::string error;
        ops_.Remove(p, error);  // a leftover is overwritten by the next copy anyway
      }
    }
  }

  // The ".bak" names of a data-folder file: "x.bak", "x.1.bak", "x.2.bak", ...
  static fs::path BakName(const fs::path& file, int n) {
    return WithSuffix(file, n == 0 ? std::string(".bak") : "." + std::to_string(n) + ".bak");
  }

  // 1 when one of the existing ".bak" names of `dst` holds `src`'s bytes
  // (that name goes to `holder`), 0 when none does, -1 on a read error.
  static int HeldByBak(const fs::path& src, const fs::path& dst, fs::path& holder, std::string& error) {
    for (int n = 0; n < kMaxBakNames; ++n) {
      const fs::path bak = BakName(dst, n);
      const Entry e = move::Look(bak);
      if (e.kind == Entry::Kind::Missing) return 0;
      if (e.kind != Entry::Kind::File) continue;
      const int same = move::SameContent(src, bak, error);
      if (same == 1) holder = bak;
      if (same != 0) return same;
    }
    return 0;
  }

  bool FreeBakName(const fs::path& file, fs::path& out, std::string& error) {
    for (int n = 0; n < kMaxBakNames; ++n) {
      const fs::path bak = BakName(file, n);
      if (reserved_.count(bak) != 0) continue;
      const Entry e = move::Look(bak);
      if (e.kind == Entry::Kind::Missing && move::Look(WithSuffix(bak, kTempSuffix)).kind == Entry::Kind::Missing) {
        reserved_.insert(bak);
        out = bak;
        return true;
      }
      if (e.kind == Entry::Kind::Error) {
        error = "'" + PathUtf8(bak) + "': " + e.error;
        return false;
      }
    }
    error = "no free .bak name for '" + PathUtf8(file) + "'";
    return false;
  }

  bool Classify(std::string& error) {
    for (const OldFile& f : files_) reserved_.insert(data_ / f.rel);  // an old "x.bak" keeps its own name
    for (OldFile& f : files_) {
      const fs::path src = old_ / f.rel;
      const fs::path dst = data_ / f.rel;
      f.target = dst;
      const Entry o = move::Look(src);
      const Entry d = move::Look(dst);
      if (o.kind != Entry::Kind::File) {
        error = "'" + PathUtf8(src) + "' changed while being looked at";
        return false;
      }
      if (d.kind == Entry::Kind::Error) {
        error = "'" + PathUtf8(dst) + "': " + d.error;
        return false;
      }
      if (d.kind == Entry::Kind::Missing) {
        f.plan = Plan::Fresh;
        continue;
      }
      if (d.kind == Entry::Kind::File) {
        const int same = move::SameContent(src, dst, error);
        if (same < 0) return false;
        if (same == 1) {
          f.plan = Plan::Identical;
          continue;
        }
        // A log file of the data folder may be the one this run writes into:
        // it is never replaced.
        if (f.rel.extension() != ".log" && move::NewerThan(o.mtime, d.mtime)) {
          f.plan = Plan::Newer;
          if (!FreeBakName(dst, f.bak, error)) return false;
          continue;
        }
      }
      const int held = HeldByBak(src, dst, f.target, error);
      if (held < 0) return false;
      if (held == 1) {
        f.plan = Plan::Identical;
        continue;
      }
      f.plan = Plan::Stale;
      if (!FreeBakName(dst, f.target, error)) return false;
    }
    return true;
  }

  // Asks the player; true to go on. Records No and no-answer.
  bool Ask(LegacyQuestion question) {
    std::optional<bool> answer;
    if (ask_) answer = ask_(question, old_);
    if (!answer) {
      out_.waitsForAsk = true;
      out_.savesNotMoved = true;
      ListOldFiles();
      return false;
    }
    if (!*answer) {
      out_.playerChoseNo = true;
      out_.notes.push_back(kKeptNote);
      std::string error;
      if (!ops_.WriteSmallFile(data_ / kKeptMarker, PathUtf8(old_) + "\n", error)) {
        out_.warnings.push_back("the player's No could not be recorded; the next start asks again: " + error);
      }
      return false;
    }
    return true;
  }

  bool Stage() {
    for (OldFile& f : files_) {
      if (f.plan == Plan::Identical) continue;
      std::string error;
      const fs::path src = old_ / f.rel;
      if (!ops_.MakeFolders(f.target.parent_path(), error)) {
        Abandon("'" + PathUtf8(src) + "' cannot be copied: " + error);
        return false;
      }
      f.temp = WithSuffix(f.target, kTempSuffix);
      if (!ops_.CopyVerified(src, f.temp, error)) {
        Abandon("'" + PathUtf8(src) + "' cannot be copied: " + error);
        return false;
      }
    }
    return true;
  }

  bool Commit() {
    for (OldFile& f : files_) {
      std::string error;
      if (f.plan == Plan::Identical) {
        // Written by an earlier run; make sure it is on disk before its
        // original goes.
        if (!move::SyncFile(f.target, error)) {
          Abandon("'" + PathUtf8(old_ / f.rel) + "' cannot be confirmed in the data folder: " + error);
          return false;
        }
        continue;
      }
      const std::string failed = "'" + PathUtf8(old_ / f.rel) + "' cannot be put in place: ";
      if (f.plan == Plan::Newer && !ops_.Rename(f.target, f.bak, error)) {
        Abandon(failed + error);
        return false;
      }
      if (!ops_.Rename(f.temp, f.target, error)) {
        std::string warning = failed + error;
        // The data folder's copy goes back to its own name, so this run and
        // the next one see it as it was.
        if (f.plan == Plan::Newer) {
          std::string back;
          if (!ops_.Rename(f.bak, f.target, back) || !move::SyncFolder(f.target.parent_path(), back)) {
            warning += "; the data folder's copy stays at '" + PathUtf8(f.bak) + "': " + back;
          }
        }
        Abandon(warning);
        return false;
      }
      f.temp.clear();
      ++out_.filesCopied;
      if (f.plan != Plan::Fresh) ++out_.bakKept;
      if (!move::SyncFolder(f.target.parent_path(), error)) {
        Abandon(failed + error);
        return false;
      }
    }
    return true;
  }

  void DeleteOld() {
    for (const OldFile& f : files_) {
      std::string error;
      if (ops_.Remove(old_ / f.rel, error)) {
        ++out_.oldFilesDeleted;
      } else {
        out_.warnings.push_back("an old file was copied but stays in the old folder: " + error);
      }
    }
  }

  // Removes the old folder's empty subfolders, deepest first, and flushes
  // the removals.
  void RemoveOldFolders() {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      std::string error;
      ops_.RemoveFolder(old_ / *it, error);  // not empty: a file stayed, already told
    }
    std::string error;
    move::SyncFolder(old_, error);
  }

  // Nothing was moved: deletes the staged copies and lists every old file.
  void Abandon(const std::string& warning) {
    for (OldFile& f : files_) {
      if (f.temp.empty()) continue;
      std::string error;
      if (move::Look(f.temp).kind != Entry::Kind::Missing) ops_.Remove(f.temp, error);
      f.temp.clear();
    }
    Fail(warning);
  }

  void Fail(const std::string& warning) {
    out_.warnings.push_back(warning);
    out_.savesMoveFailed = true;
    out_.savesNotMoved = true;
    ListOldFiles();
  }

  void ListOldFiles() {
    out_.oldSaves.clear();
    for (const OldFile& f : files_) out_.oldSaves.push_back(PathUtf8(old_ / f.rel));
    if (out_.oldSaves.empty()) out_.oldSaves.push_back(PathUtf8(old_));
  }

  MigrationOutcome& out_;
  const fs::path& data_;
  const fs::path& old_;
  const LegacyMoveQuestion& ask_;
  const MigrationHooks& hooks_;
  FileOps ops_;
  std::vector<OldFile> files_;
  std::vector<fs::path> folders_;
  std::vector<fs::path> others_;
  std::set<fs::path> reserved_;  // data-folder names already spoken for
};

}  // namespace

void MigrateLegacyUserData(MigrationOutcome& outcome, const std::filesystem::path& dataFolder,
                           const std::filesystem::path& oldFolder, bool lookForOldProfile,
                           const LegacyMoveQuestion& ask, const MigrationHooks& hooks) {
  outcome = MigrationOutcome{};
  if (!CheckDataFolder(outcome, dataFolder)) return;
  outcome.usable = true;
  if (!lookForOldProfile || oldFolder.empty()) return;
  Mover mover(outcome, dataFolder, oldFolder, ask, hooks);
  try {
    mover.Run();
  } catch (const move::MoveInterrupted&) {
    // A test stopped the move as a crash would: everything stays as it is.
  }
}

}  // namespace hv::platform
