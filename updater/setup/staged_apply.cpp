#include "updater/setup/staged_apply.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "update/journal/update_paths.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/obsolete_files.h"
#include "updater/setup/payload_names.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kBundleRefused[] = "A program bundle must be a top-level folder outside data/.";

std::string InTheWay(const std::string& name) { return "A file or folder is in the way of " + name + "."; }

// The entry's own status (links not followed); false when it cannot be read
// or nothing is there.
bool OwnStatus(const fs::path& path, fs::file_status& status) {
  std::error_code ec;
  status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status);
}

bool IsRealFolder(const fs::path& path) {
  fs::file_status status;
  return OwnStatus(path, status) && fs::is_directory(status);
}

// Whether every folder above root/relative that exists is a real folder: a
// link there would carry the move outside the installation, a file there
// would stop it half-way.
bool FoldersAboveAreReal(const fs::path& root, const std::string& relative) {
  fs::path folder = root;
  const fs::path parts(relative);
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (std::next(it) == parts.end()) break;
    folder /= *it;
    fs::file_status status;
    if (!OwnStatus(folder, status)) return true;  // nothing further down exists
    if (!fs::is_directory(status)) return false;
  }
  return true;
}

bool IsJournalBundle(const std::string& name) {
  return std::any_of(std::begin(update::kBundleNames), std::end(update::kBundleNames),
                     [&](const char* bundle) { return name == bundle; });
}

void CheckBundles(const fs::path& staging, const std::vector<std::string>& bundles, bool journal) {
  for (const std::string& bundle : bundles) {
    (void)SafeJoin(staging, bundle);
    const bool nested = bundle.find_first_of("/\\") != std::string::npos;
    // Under a journal only the bundles that the journal's undo knows as
    // folders: any other could never be put back after a crash.
    if (IsUnderDataFolder(bundle) || nested || (journal && !IsJournalBundle(bundle))) {
      throw std::runtime_error(kBundleRefused);
    }
  }
}

struct PlannedEntry {
  std::string staged;     // the name in S
  std::string installed;  // the name in I, as found there
  bool bundle = false;
  bool existed = false;
};

struct UndoRecord {
  std::string staged;     // where a placed entry goes back to in S
  std::string installed;  // its name in I and in B
  bool placed = false;
  bool backedUp = false;
  bool bundle = false;  // a folder, which cannot be linked
};

// Gives the file `from` the second name `to` (a hard link); false when that
// cannot be done (a file system without links), and the caller moves it.
bool LinkFile(const fs::path& from, const fs::path& to, const RenameCalls& calls) {
  std::error_code ec;
  if (calls.link) {
    calls.link(from, to, ec);
  } else {
    fs::create_hard_link(from, to, ec);
  }
  return !ec;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Saves the installed file `relative` into the backup while it stays in
// place: linked when the file system can, moved otherwise (a folder always).
void SaveToBackup(const fs::path& installation, const fs::path& backup, const std::string& relative, bool folder,
                  const RenameCalls& calls) {
  if (!folder) {
    const fs::path to = SafeJoin(backup, relative);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) throw fs::filesystem_error("create_directories", to.parent_path(), ec);
    if (!fs::exists(fs::symlink_status(to, ec)) && LinkFile(SafeJoin(installation, relative), to, calls)) return;
  }
  MoveToBackup(installation, backup, relative, calls);
}

// One plain rename of the undo, through the test seam when it is set.
void UndoRename(const fs::path& from, const fs::path& to, const RenameCalls& calls, std::error_code& ec) {
  ec.clear();
  if (calls.rename) {
    calls.rename(from, to, ec);
  } else {
    fs::rename(from, to, ec);
  }
}

// Puts back what the records moved, newest first; whether every move went
// back.
bool Undo(const std::vector<UndoRecord>& records, const fs::path& staging, const fs::path& installation,
          const fs::path& backup, const UpdateJournalOptions* journal, const RenameCalls& calls) {
  bool failed = false;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    const fs::path target = SafeJoin(installation, record->installed);
    const fs::path staged = SafeJoin(staging, record->staged);
    const fs::path saved = SafeJoin(backup, record->installed);
    if (record->placed) {
      // A replaced file keeps its name in I until the old one is renamed
      // over it; an added one simply goes back.
      const bool linked = record->backedUp && !record->bundle && LinkFile(target, staged, calls);
      if (!linked) {
        std::error_code ec;
        UndoRename(target, staged, calls, ec);
        if (ec) failed = true;
        if (!record->backedUp) RemoveEmptyParentFolders(installation, record->installed);
      }
    }
    if (record->backedUp) {
      std::error_code ec;
      if (!record->placed && SameFile(saved, target)) {
        // Linked into B, never replaced: the old file is still in place.
        fs::remove(saved, ec);
        if (ec) failed = true;
        continue;
      }
      fs::create_directories(target.parent_path(), ec);
      UndoRename(saved, target, calls, ec);
      if (ec) failed = true;
    }
  }
  // A journal stays when anything could not be put back, so that the next
  // start finishes the undo.
  if (journal != nullptr && !failed) {
    std::error_code ec;
    fs::remove(journal->journal, ec);
  }
  return !failed;
}

}  // namespace

void RenameWithRetry(const fs::path& from, const fs::path& to, const RenameCalls& calls) {
  auto rename = [&](std::error_code& ec) {
    ec.clear();
    if (calls.rename) {
      calls.rename(from, to, ec);
    } else {
      fs::rename(from, to, ec);
    }
  };
  std::error_code ec;
  rename(ec);
  for (int retry = 0; ec && retry < kRenameRetries; ++retry) {
    std::error_code gone;
    (void)fs::symlink_status(from, gone);
    if (gone) break;
    if (calls.wait) {
      calls.wait(kRenameRetryWait);
    } else {
      std::this_thread::sleep_for(kRenameRetryWait);
    }
    rename(ec);
  }
  if (ec) throw fs::filesystem_error("rename", from, to, ec);
}

void MoveToBackup(const fs::path& fromRoot, const fs::path& toRoot, const std::string& relative,
                  const RenameCalls& calls) {
  const fs::path from = SafeJoin(fromRoot, relative);
  const fs::path to = SafeJoin(toRoot, relative);
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) throw fs::filesystem_error("create_directories", to.parent_path(), ec);
  RenameWithRetry(from, to, calls);
}

void RemoveEmptyParentFolders(const fs::path& root, const std::string& relative) {
  std::string text = relative;
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  for (std::size_t slash = text.rfind('/'); slash != std::string::npos && slash > 0; slash = text.rfind('/')) {
    text.resize(slash);
    if (IsPlayerPath(text + "/")) return;
    const fs::path folder = root / update::PathFromUtf8(text);
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(own)) return;
    if (!fs::is_empty(folder, ec) || ec) return;
    if (!fs::remove(folder, ec) || ec) return;
  }
}

void UpdateStepHook(const UpdateJournalOptions* journal, std::int32_t& counter, std::int32_t failStep) {
  if (journal != nullptr) {
    if (counter == journal->crash_step) throw SimulatedCrash{};
    if (counter == journal->pause_step) {
      {
        std::ofstream paused(journal->journal.native() + ".paused", std::ios::binary | std::ios::trunc);
        paused << counter << '\n';
      }
      std::this_thread::sleep_for(kPauseStepWait);
    }
  }
  const std::int32_t step = counter++;
  if (step == failStep) throw std::runtime_error("Test failure during the update.");
}

void ApplyStagedFiles(ApplyOutcome& outcome, const fs::path& staging, const fs::path& installation,
                      const std::vector<InstalledFile>& newFiles, const std::vector<std::string>& stagedNames,
                      const InstallFolderInfo& state, const fs::path& backup, std::int32_t failStep,
                      const UpdateJournalOptions* journal, const std::vector<std::string>& keepNames,
                      const std::vector<std::string>& bundles, const RenameCalls& calls) {
  // Checks before anything moves.
  RejectDataFolderFiles(newFiles);
  for (const std::string& name : stagedNames) {
    if (IsUnderDataFolder(name)) throw std::runtime_error("The installer cannot replace files under data/.");
  }
  CheckBundles(staging, bundles, journal != nullptr);

  // Planning.
  outcome = ApplyOutcome{};
  std::vector<std::string> newList;
  for (const InstalledFile& file : newFiles) newList.push_back(file.path);
  newList.insert(newList.end(), stagedNames.begin(), stagedNames.end());
  std::vector<std::string> keep = keepNames;
  keep.insert(keep.end(), newList.begin(), newList.end());
  std::vector<std::string> obsolete = ObsoleteFiles(installation, state, keep, outcome.notes);
  if (!bundles.empty()) {
    newList = MapToBundles(bundles, {}, newList, false);
    obsolete = MapToBundles(bundles, newList, obsolete, true);
  }

  std::vector<PlannedEntry> planned;
  std::set<std::string> stagedSeen;
  std::set<std::string> installedSeen;
  for (const std::string& name : newList) {
    if (!stagedSeen.insert(name).second) continue;  // listed twice: moved once
    PlannedEntry entry;
    // The extraction folds case as it writes ("A/x" then "a/y" lands in
    // S/A/y), so the staged file is found the same way.
    entry.staged = NameAsFound(staging, name);
    entry.installed = NameAsFound(installation, name);
    // Two staged names for one installed file ("Fonts/a" and "fonts/a"): the
    // second move would back up the first's new file over the old one.
    if (!installedSeen.insert(entry.installed).second) throw std::runtime_error(InTheWay(name));
    entry.bundle = !BundleOf(bundles, name).empty();
    const fs::path source = SafeJoin(staging, entry.staged);
    const fs::path target = SafeJoin(installation, entry.installed);
    if (entry.bundle && !IsRealFolder(source)) throw std::runtime_error("Missing staged program bundle: " + name);
    if (!FoldersAboveAreReal(installation, entry.installed)) throw std::runtime_error(InTheWay(name));
    fs::file_status status;
    entry.existed = OwnStatus(target, status);
    if (entry.existed) {
      const bool folder = fs::is_directory(status);
      const bool link = fs::is_symlink(status);
      if (entry.bundle ? !folder : (folder || link)) throw std::runtime_error(InTheWay(name));
    }
    planned.push_back(std::move(entry));
  }
  // An obsolete file below a link is not the installation's to move.
  std::erase_if(obsolete, [&](const std::string& name) {
    if (!BundleOf(bundles, name).empty() || FoldersAboveAreReal(installation, name)) return false;
    outcome.notes.push_back("Kept " + name + ": a folder above it is a link.");
    return true;
  });

  if (journal != nullptr) {
    update::Journal record;
    record.state = update::JournalState::Swapping;
    record.install = fs::absolute(installation);
    record.staging = fs::absolute(staging);
    record.backup = fs::absolute(backup);
    record.download = journal->download;
    record.old_version = journal->old_version;
    record.new_version = journal->new_version;
    record.pid = journal->pid;
    record.pid_start = journal->pid_start;
    for (const PlannedEntry& entry : planned) record.steps.push_back({entry.existed ? 'r' : 'a', entry.installed});
    for (const std::string& name : obsolete) {
      fs::file_status status;
      if (OwnStatus(SafeJoin(installation, name), status)) record.steps.push_back({'d', name});
    }
    if (!update::WriteJournal(journal->journal, record)) {
      throw std::runtime_error("Could not write the update journal.");
    }
  }

  // Moving: from here on every failure but a simulated crash is undone.
  std::vector<UndoRecord> undo;
  undo.reserve(planned.size() + obsolete.size());
  std::int32_t step = 0;
  auto beginStep = [&] {
    if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
    UpdateStepHook(journal, step, failStep);
  };
  try {
    for (const PlannedEntry& entry : planned) {
      beginStep();
      if (entry.existed) SaveToBackup(installation, backup, entry.installed, entry.bundle, calls);
      undo.push_back({entry.staged, entry.installed, false, entry.existed, entry.bundle});
      const fs::path target = SafeJoin(installation, entry.installed);
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) throw fs::filesystem_error("create_directories", target.parent_path(), ec);
      RenameWithRetry(SafeJoin(staging, entry.staged), target, calls);
      undo.back().placed = true;
      ++(entry.existed ? outcome.replaced : outcome.added);
    }
    for (const std::string& name : obsolete) {
      beginStep();
      const fs::path target = SafeJoin(installation, name);
      fs::file_status status;
      const bool present = OwnStatus(target, status);
      if (!BundleOf(bundles, name).empty()) {
        if (!present) continue;
        if (fs::is_symlink(status) || !fs::is_directory(status)) {
          throw std::runtime_error("Invalid old program bundle: " + name);
        }
      } else if (!present || !fs::is_regular_file(status)) {
        continue;
      }
      MoveToBackup(installation, backup, name, calls);
      undo.push_back({name, name, false, true, !BundleOf(bundles, name).empty()});
      ++outcome.removed;
    }
    for (const std::string& name : obsolete) RemoveEmptyParentFolders(installation, name);
    beginStep();
  } catch (const SimulatedCrash&) {
    throw;
  } catch (...) {
    outcome.undoIncomplete = !Undo(undo, staging, installation, backup, journal, calls);
    throw;
  }
}

}  // namespace hv::setup
