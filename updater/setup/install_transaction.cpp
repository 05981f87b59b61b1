#include "updater/setup/install_transaction.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "update/check/install_files.h"
#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "update/journal/update_log.h"
#include "update/journal/update_paths.h"
#include "update/release/known_releases.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/flush_tree.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/install_record.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/stale_temporaries.h"
#include "updater/setup/title_picture.h"
#include "updater/setup/update_lock.h"
#include "updater/source/candidates.h"
#include "updater/source/source_survey.h"
#include "vfs/game_dir/package_import.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallRecordName[] = "hv-install-manifest.txt";
constexpr char kChooseFolder[] = "Choose an installation folder.";
constexpr char kChooseNewFolder[] = "Choose a new installation folder. Existing folders are never overwritten.";
constexpr char kNotPortable[] =
    "This folder is not a Halvane PC Zeda portable copy (no hv-files.json naming the game).";
constexpr char kArchivesMissing[] =
    "The game archives of this install are missing or damaged. Select your Halvane PKG or dumped game folder to "
    "restore them.";
constexpr char kCancelled[] = "Installation cancelled.";

// The game data names that a repair moves in with the program files when
// the extraction left them in the staging folder.
constexpr const char* kGameDataNames[] = {
    "CUSA58203/chunk1.psarc", "CUSA58203/texture.qar", "CUSA58203/pathid_list_ps4.bin",
    "CUSA58203/source.txt",   "install-notes.txt",     "install-extraction.log",
};

template <typename T>
T Required(const T& function, const char* name) {
  if (!function) throw std::logic_error(std::string("install request without ") + name);
  return function;
}

bool IsRegularFileItself(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

std::uint64_t FileSizeOrZero(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t SizeOfEntries(const std::vector<PayloadEntry>& entries) {
  std::uint64_t total = 0;
  for (const PayloadEntry& entry : entries) total = SaturatingAdd(total, entry.size);
  return total;
}

// The folder made absolute, with the separators at its end cut.
fs::path AbsoluteFolder(const fs::path& folder) {
  std::string text = fs::absolute(folder).native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(std::move(text));
}

// Whether anything lies anywhere below the folder that is not a folder: a
// file the journal's undo may still need. A folder that cannot be read
// counts as holding one, so that nothing is removed on a guess.
bool HoldsAnyFile(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return false;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return true;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return true;
    std::error_code statusError;
    const fs::file_status status = it->symlink_status(statusError);
    if (statusError || !fs::is_directory(status)) return true;
  }
  return static_cast<bool>(ec);
}

// Renames the staging folder onto the installation's place, never over
// something that is there: renameat2 with RENAME_NOREPLACE refuses in the
// same step as the rename, so a folder that appears at the last moment is
// never replaced. Where the file system lacks the flag, an existence check
// comes first.
void RenameIntoPlace(const fs::path& staging, const fs::path& installation) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installation.c_str(), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) throw std::runtime_error(kChooseNewFolder);
  if (error != EINVAL && error != ENOSYS) {
    throw fs::filesystem_error("rename", staging, installation, std::error_code(error, std::generic_category()));
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(installation, ec))) throw std::runtime_error(kChooseNewFolder);
  fs::rename(staging, installation);
}

// The game source the run works from: the inspection's result and the
// bytes it adds to the progress total.
struct GameData {
  bool needed = false;
  std::optional<GameSourceCheck> check;
  std::uint64_t size = 0;
};

std::uint64_t GameDataSize(const GameSourceCheck& check) {
  if (check.kind == SourceKind::Package) return FileSizeOrZero(check.path);
  std::uint64_t size = 0;
  for (const fs::path* file : {&check.info.psarcPath, &check.info.qarPath, &check.info.pathListPath}) {
    if (!file->empty()) size = SaturatingAdd(size, FileSizeOrZero(*file));
  }
  return size;
}

// Everything the run keeps between its steps.
class Transaction {
 public:
  Transaction(const fs::path& gameSource, bool wantShortcut, const InstallRequest& request, const InstallSeams& seams)
      : gameSource_(gameSource), wantShortcut_(wantShortcut), request_(request), seams_(seams) {}

  InstallOutcome Run(const fs::path& chosen);

 private:
  void Prepare(const fs::path& chosen);
  void Assemble();
  void CommitFresh();
  void CommitUpdate();
  void CheckAfterUpdate();
  void RollBackFailedCheck(const std::vector<PayloadEntry>& differing);
  void Complete();
  void CleanUpAfterFailure() const;
  std::string RecordedSource() const;
  std::vector<fs::path> SourceCandidates() const;
  void CopyPictures();
  void FlushSwappedFolders(const std::vector<InstalledFile>& staged) const;

  const fs::path gameSource_;
  const bool wantShortcut_;
  const InstallRequest& request_;
  const InstallSeams& seams_;

  InstallOutcome outcome_;
  fs::path installation_;
  fs::path parent_;
  fs::path staging_;
  fs::path backup_;
  InstallFolderInfo state_;
  bool existing_ = false;
  bool portable_ = false;
  bool incremental_ = false;
  std::string titleFolder_ = kTestedTitleFolder;
  InstallUpdateLock updateLock_;
  FolderLock stagingLock_;
  GameData gameData_;
  std::vector<PayloadEntry> entries_;  // incremental: every entry of the new version
  std::vector<PayloadEntry> changed_;  // incremental: those to fetch
  std::vector<InstalledFile> newFiles_;
  std::vector<std::string> extraNames_;
  std::string recordedSource_;
};

InstallOutcome Transaction::Run(const fs::path& chosen) {
  Prepare(chosen);
  try {
    Assemble();
    if (!existing_) {
      CommitFresh();
    } else {
      CommitUpdate();
      if (incremental_) CheckAfterUpdate();
      Complete();
    }
  } catch (...) {
    CleanUpAfterFailure();
    throw;
  }
  return std::move(outcome_);
}

// Steps up to the staging folder's creation: nothing here leaves anything
// behind but the folders the player's choice asks for.
void Transaction::Prepare(const fs::path& chosen) {
  if (chosen.empty()) throw std::runtime_error(kChooseFolder);
  // The token becomes part of folder names beside the installation.
  if (request_.token.empty() || request_.token.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    throw std::invalid_argument("install request with an unusable token");
  }
  installation_ = AbsoluteFolder(chosen);
  Required(request_.checkDestination, "checkDestination")(installation_);

  // Held until the run ends: another updater or setup of this installation
  // stops here, before it reads the journal this run may write.
  updateLock_ = InstallUpdateLock::Take(installation_);
  outcome_.rolledBackEarlierUpdate = CheckUpdateJournal(installation_, request_.isProcessRunning) ? 1 : 0;

  portable_ = request_.portable != 0;
  if (portable_) {
    state_ = InspectPortableFolder(installation_, request_.fileDigest, seams_.releases);
    if (!state_.portable) throw std::runtime_error(kNotPortable);
  } else {
    state_ = InspectInstallFolder(installation_);
  }
  existing_ = state_.isInstall;
  parent_ = installation_.parent_path();

  bool archivesInstalled = false;
  if (existing_ && !portable_) {
    const std::string installed = FindTitleFolder(installation_);
    if (!installed.empty()) titleFolder_ = installed;
    archivesInstalled = !installed.empty();
  }
  if (!portable_ && !archivesInstalled) {
    gameData_.needed = true;
    if (existing_ && gameSource_.empty()) throw std::runtime_error(kArchivesMissing);
    gameData_.check = InspectGameSource(gameSource_);
    gameData_.size = GameDataSize(*gameData_.check);
  }

  ReportStatus("Verifying the setup file...");
  Required(request_.verifySetup, "verifySetup")();

  fs::create_directories(parent_);
  RequireWritableFolder(parent_, request_.token, "installation parent folder");
  if (existing_) {
    RequireWritableFolder(installation_, request_.token, "existing installation folder");
    EnsureGameDataFolder(installation_, request_.token, request_.checkDestination);
  }

  const std::uint64_t needed = gameData_.needed ? kInstallFreeSpace : kUpdateFreeSpace;
  const std::uint64_t available = seams_.freeSpace ? seams_.freeSpace(parent_) : AvailableSpace(parent_);
  if (available < needed) {
    throw std::runtime_error(gameData_.needed ? "At least 3 GB free space is required."
                                              : "At least 1 GB free space is required.");
  }

  // What killed runs left here goes before this run adds its own.
  (void)RemoveStaleTemporaries(parent_, request_.token);

  const std::string prefix = existing_ ? kUpdateTempPrefix : kInstallTempPrefix;
  staging_ = parent_ / update::PathFromUtf8(prefix + request_.token);
  backup_ = parent_ / update::PathFromUtf8(std::string(update::kBackupPrefix) + request_.token);
  if (!fs::create_directory(staging_)) throw std::runtime_error("Could not create staging directory.");
  // Held while this run lasts: a later run removes the folder only once this
  // process is gone.
  if (!stagingLock_.Lock(staging_)) LogWarn("setup: cannot lock {}", PathUtf8(staging_));
}

// Steps from the choice of path to the install record: the new version in
// the staging folder.
void Transaction::Assemble() {
  incremental_ = existing_ && request_.payloadEntries && request_.extractEntries && request_.fileDigest;
  std::uint64_t total = 0;
  if (incremental_) {
    entries_ = request_.payloadEntries();
    if (request_.knownChanged) {
      changed_ = *request_.knownChanged;
    } else {
      ReportStatus("Comparing the installed files...");
      changed_ = CompareInstalledFiles(installation_, entries_, request_.fileDigest);
    }
    outcome_.unchanged = entries_.size() > changed_.size() ? entries_.size() - changed_.size() : 0;
    total = SizeOfEntries(changed_);
  } else if (request_.payloadBytes) {
    total = request_.payloadBytes();
  }
  if (gameData_.needed) total = SaturatingAdd(total, gameData_.size);
  if (total == 0) total = 1;
  BeginProgress(total);

  ReportStatus("Preparing native PC runtime...");
  if (incremental_) {
    if (!changed_.empty()) Required(request_.extractEntries, "extractEntries")(staging_, changed_);
    newFiles_.reserve(entries_.size());
    for (const PayloadEntry& entry : entries_) newFiles_.push_back({entry.path, entry.sha256});
    outcome_.fetchedBytes = SizeOfEntries(changed_);
  } else {
    newFiles_ = Required(request_.extractPayload, "extractPayload")(staging_);
  }

  RejectDataFolderFiles(newFiles_);
  if (request_.checkPayloadFiles) request_.checkPayloadFiles(newFiles_);
  if (!existing_) EnsureGameDataFolder(staging_, request_.token, request_.checkDestination);

  if (gameData_.needed) {
    const GameSourceCheck& check = *gameData_.check;
    if (check.kind == SourceKind::GameFolder) {
      CopyGameFilesFromFolder(check.info, staging_ / kTestedTitleFolder);
    } else {
      ReportStatus("Extracting your game package...");
      const std::uint64_t before = ProgressDone.load();
      // An update stages only the files that changed: without a staged
      // helper the installation's own is the new version's too.
      fs::path helper = ExtractorPath(staging_);
      if (existing_ && !IsRegularFileItself(helper)) helper = ExtractorPath(installation_);
      Required(request_.extractPackage, "extractPackage")(staging_, check.path, helper);
      RaiseProgress(SaturatingAdd(before, gameData_.size));
    }
    outcome_.notes = CollectInstallNotes(check, staging_);
    outcome_.archivesRestored = existing_ ? 1 : 0;
    for (const char* name : kGameDataNames) {
      if (IsRegularFileItself(staging_ / name)) extraNames_.emplace_back(name);
    }
  }

  // The game finds a fresh installation's archives through this record
  // from the first start; it is committed with the rest of the folder.
  if (!existing_ && !portable_) (void)RecordInstalledGameFolder(staging_ / "data", installation_ / titleFolder_);

  recordedSource_ = RecordedSource();
  CopyPictures();

  if (!portable_) WriteInstallRecord(staging_, request_.version, newFiles_, recordedSource_);
  if (ShouldCancel()) throw std::runtime_error(kCancelled);
}

// The game source the install record names: the inspected source, else the
// chosen one, else (an installation) the recorded one, the first that exists
// outside the installation; without one an installation keeps its record's
// source and a fresh install records none.
std::string Transaction::RecordedSource() const {
  const std::vector<fs::path> candidates = SourceCandidates();
  if (!candidates.empty()) return PathUtf8(fs::absolute(candidates.front()));
  return existing_ ? state_.source : std::string();
}

// The player's game sources that the pictures are asked of, in order: the
// inspected source, the chosen one and (an installation) the recorded one,
// those that exist outside the installation.
std::vector<fs::path> Transaction::SourceCandidates() const {
  std::vector<fs::path> candidates;
  if (gameData_.check) candidates.push_back(gameData_.check->path);
  candidates.push_back(gameSource_);
  if (existing_ && !state_.source.empty()) candidates.push_back(update::PathFromUtf8(state_.source));
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(installation_, ec);
  std::vector<fs::path> outside;
  for (const fs::path& candidate : candidates) {
    if (candidate.empty()) continue;
    if (IsOutsideFolder(ec ? installation_ : base, candidate)) outside.push_back(candidate);
  }
  return outside;
}

// The console game's title picture and icon join the staging folder; a
// picture the search found names the game source when none is recorded.
void Transaction::CopyPictures() {
  GamePictureRequest pictures;
  pictures.installation = installation_;
  pictures.staging = staging_;
  pictures.titleFolder = titleFolder_;
  pictures.candidates = SourceCandidates();
  pictures.portable = portable_;
  pictures.wantIcon = wantShortcut_;
  pictures.searchFolders = request_.searchFolders;
  GamePictureResult found = CopyGamePictures(pictures);
  for (std::string& name : found.extraNames) extraNames_.push_back(std::move(name));
  outcome_.pictureMissing = found.pictureMissing ? 1 : 0;
  if (recordedSource_.empty() && found.foundBySearch) recordedSource_ = PathUtf8(*found.foundBySearch);
}

void Transaction::CommitFresh() {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(installation_, ec))) {
    if (!fs::remove(installation_, ec) && ec) {
      if (ec == std::errc::directory_not_empty) throw std::runtime_error(kChooseNewFolder);
      throw fs::filesystem_error("remove", installation_, ec);
    }
  }
  // Every byte and name of the new installation is on the disk before the
  // one rename commits it, and the rename itself after it.
  FlushTree(staging_, seams_.flush);
  if (seams_.beforeCommitRename) seams_.beforeCommitRename();
  RenameIntoPlace(staging_, installation_);
  FlushFolder(parent_, seams_.flush);
  if (wantShortcut_) Required(request_.createShortcut, "createShortcut")(installation_);
}

void Transaction::CommitUpdate() {
  if (!portable_) extraNames_.emplace_back(kInstallRecordName);
  // The staged files are on the disk before any of them is swapped in.
  FlushTree(staging_, seams_.flush);
  if (request_.beforeReplace) request_.beforeReplace();
  ReportStatus("Updating the program files...");
  outcome_.updated = 1;
  outcome_.hadRecord = state_.hasRecord ? 1 : 0;
  outcome_.oldVersion = state_.version;
  const fs::path program = installation_ / update::kGameProgramName;
  if (outcome_.oldVersion.empty() && request_.fileDigest && IsRegularFileItself(program)) {
    try {
      outcome_.oldVersion = update::KnownReleaseVersion(request_.fileDigest(program), seams_.releases);
    } catch (const std::exception& e) {
      LogWarn("setup: cannot tell the installed version from {}: {}", PathUtf8(program), e.what());
    }
  }
  if (outcome_.oldVersion.empty()) outcome_.oldVersion = request_.oldVersionLabel;

  UpdateJournalOptions journal;
  journal.journal = UpdateJournalPath(installation_);
  journal.old_version = outcome_.oldVersion;
  journal.new_version = request_.version;
  journal.download = request_.downloadPath;
  journal.pid = request_.processId;
  // With the id, the start time tells this updater from a later process
  // that is given the same id after it died.
  if (request_.processId != 0 && request_.processId <= UINT32_MAX) {
    journal.pid_start = ProcessStartTime(static_cast<std::uint32_t>(request_.processId));
  }
  journal.crash_step = seams_.crashAt;
  journal.pause_step = request_.pauseAt;

  // The incremental path staged only the changed files; the others stay as
  // installed and are kept from the obsolete files by name.
  std::vector<InstalledFile> staged;
  std::vector<std::string> keep;
  if (incremental_) {
    for (const PayloadEntry& entry : changed_) staged.push_back({entry.path, entry.sha256});
    for (const PayloadEntry& entry : entries_) keep.push_back(entry.path);
  } else {
    staged = newFiles_;
  }
  ApplyOutcome applied;
  try {
    ApplyStagedFiles(applied, staging_, installation_, staged, extraNames_, state_, backup_, request_.failAt, &journal,
                     keep, request_.programBundles, seams_.renames);
  } catch (const fs::filesystem_error& e) {
    const std::string cause =
        "Could not replace " + PathUtf8(e.path1()) + ": it is in use (is Halvane still running?). ";
    // A swap that could not be fully undone is half done: the journal that
    // stays finishes the undo at the next start.
    if (applied.undoIncomplete) {
      throw std::runtime_error(cause +
                               "The change could not be fully undone. The next start of the game or the setup "
                               "restores the previous version.");
    }
    throw std::runtime_error(cause + "Close it and try again. Nothing was changed.");
  }
  outcome_.replaced = applied.replaced;
  outcome_.added = applied.added;
  outcome_.removed = applied.removed;
  for (const std::string& note : applied.notes) LogInfo("setup: {}", note);
  FlushSwappedFolders(staged);
}

// The folders of the installation whose names the swap changed, before the
// journal that could undo it goes.
void Transaction::FlushSwappedFolders(const std::vector<InstalledFile>& staged) const {
  std::set<fs::path> folders = {installation_};
  const auto add = [&](const std::string& name) {
    for (fs::path folder = SafeJoin(installation_, name).parent_path();
         folder != installation_ && folder.native().size() > installation_.native().size();
         folder = folder.parent_path()) {
      folders.insert(folder);
    }
  };
  for (const InstalledFile& file : staged) add(file.path);
  for (const std::string& name : extraNames_) add(name);
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) continue;
    try {
      FlushFolder(folder, seams_.flush);
    } catch (const fs::filesystem_error& e) {
      LogWarn("setup: {}", e.what());  // the swap is done; the next start can still undo it
    }
  }
}

void Transaction::CheckAfterUpdate() {
  ReportStatus("Checking the installed files...");
  if (!request_.corruptFile.empty()) {
    std::ofstream damaged(ResolveExistingCaseInsensitive(installation_, request_.corruptFile),
                          std::ios::binary | std::ios::trunc);
    damaged << "damaged";
  }
  const std::vector<PayloadEntry> differing = CompareInstalledFiles(installation_, entries_, request_.fileDigest);
  if (differing.empty()) {
    outcome_.checked = entries_.size();
    return;
  }
  update::AppendUpdateLog(installation_, std::to_string(differing.size()) + " files differ after the update (first " +
                                             differing.front().path + "); fetching them again");

  const fs::path fix = parent_ / update::PathFromUtf8(kSecondFetchPrefix + request_.token);
  {
    std::error_code ec;
    fs::remove_all(fix, ec);
  }
  fs::create_directories(fix);
  FolderLock fixLock;
  (void)fixLock.Lock(fix);
  try {
    request_.extractEntries(fix, differing);
    // The fetched bytes reach the disk before their names replace the
    // damaged files, and those names before the journal or the backup goes.
    FlushTree(fix, seams_.flush);
    std::set<fs::path> folders;
    for (const PayloadEntry& entry : differing) {
      const fs::path target = ResolveExistingCaseInsensitive(installation_, entry.path);
      fs::create_directories(target.parent_path());
      // rename replaces the damaged file in one step: nothing is lost when it fails.
      // Found as the fetch placed it, which folds letter case as it writes.
      fs::rename(ResolveExistingCaseInsensitive(fix, entry.path), target);
      folders.insert(target.parent_path());
    }
    for (const fs::path& folder : folders) FlushFolder(folder, seams_.flush);
  } catch (const std::exception& e) {
    update::AppendUpdateLog(installation_, std::string("the repair failed: ") + e.what());
  }
  RemoveLeftoverTempEntry(parent_, fix);
  outcome_.refetched = differing.size();

  const std::vector<PayloadEntry> still = CompareInstalledFiles(installation_, entries_, request_.fileDigest);
  if (still.empty()) {
    outcome_.checked = entries_.size();
    return;
  }
  RollBackFailedCheck(still);
}

void Transaction::RollBackFailedCheck(const std::vector<PayloadEntry>& differing) {
  const fs::path file = UpdateJournalPath(installation_);
  std::string logText;
  std::string playerText;
  std::string reason = "the update journal is missing or damaged";
  const std::optional<update::Journal> journal = update::ReadJournal(file);
  if (journal && update::RollBack(*journal, &reason)) {
    // The journal is the only record of the update's folders: it stays while
    // one of them does, and the next start of the game removes them.
    if (update::RemoveTemporaries(*journal)) {
      std::error_code ec;
      fs::remove(file, ec);
    }
    logText = "; the old version was restored";
    playerText = "The previous version was restored.";
  } else {
    logText = "; it could not be undone: " + reason;
    playerText = "The next start of the game or the setup restores the previous version.";
  }
  const std::string count = std::to_string(differing.size());
  const std::string& first = differing.front().path;
  update::AppendUpdateLog(installation_, "update to " + request_.version + " failed its check: " + count +
                                             " files differ (first " + first + ")" + logText);
  throw std::runtime_error(count + " files of the new version did not install correctly (first: " + first + "). " +
                           playerText);
}

void Transaction::Complete() {
  RaiseProgress(ProgressTotal.load());
  update::AppendUpdateLog(installation_, UpdateSummaryLine(outcome_, request_.version, portable_, incremental_));
  const fs::path file = UpdateJournalPath(installation_);
  if (!request_.keepJournal) {
    // An installation made before the setup wrote the record, or one that
    // was moved, finds its archives again after the setup updated or
    // repaired it. (An in-game update, whose journal stays for the game's
    // next start, is of a game that found its archives already.)
    if (!portable_) (void)RecordInstalledGameFolder(installation_ / "data", installation_ / titleFolder_);
    std::error_code ec;
    fs::remove(file, ec);
    RemoveLeftoverTempEntry(parent_, backup_);
    RemoveLeftoverTempEntry(parent_, staging_);
    if (wantShortcut_) Required(request_.createShortcut, "createShortcut")(installation_);
    return;
  }
  if (std::optional<update::Journal> journal = update::ReadJournal(file)) {
    journal->state = update::JournalState::Swapped;
    if (!update::WriteJournal(file, *journal)) LogWarn("setup: cannot mark the update journal {}", PathUtf8(file));
  }
  outcome_.journalPath = file;
}

// The staging and backup folders stay while the journal exists or the
// backup holds a file anywhere below it: the journal's undo restores from
// them, and the backup may hold the only copy of an old file.
void Transaction::CleanUpAfterFailure() const {
  if (staging_.empty()) return;
  std::error_code ec;
  const bool journal = fs::exists(fs::symlink_status(UpdateJournalPath(installation_), ec));
  if (journal || HoldsAnyFile(backup_)) {
    LogWarn("setup: keeping {} and {} for the update journal's undo", PathUtf8(staging_), PathUtf8(backup_));
    return;
  }
  RemoveLeftoverTempEntry(parent_, staging_);
  RemoveLeftoverTempEntry(parent_, backup_);
  RemoveLeftoverTempEntry(parent_, parent_ / update::PathFromUtf8(kSecondFetchPrefix + request_.token));
}

}  // namespace

InstallOutcome RunInstallTransaction(const fs::path& gameSource, const fs::path& installation, bool wantShortcut,
                                     const InstallRequest& request, const InstallSeams& seams) {
  Transaction transaction(gameSource, wantShortcut, request, seams);
  return transaction.Run(installation);
}

std::string UpdateSummaryLine(const InstallOutcome& outcome, const std::string& version, bool portable,
                              bool incremental) {
  std::string from;
  if (!outcome.oldVersion.empty()) {
    from = outcome.oldVersion + (portable ? " (a portable copy)" : "");
  } else {
    from = portable ? "of a portable copy" : "of an older install";
  }
  std::string line = "update " + from + " to " + version + ": " + std::to_string(outcome.replaced) + " replaced, " +
                     std::to_string(outcome.added) + " added, " + std::to_string(outcome.unchanged) + " unchanged, " +
                     std::to_string(outcome.removed) + " removed";
  if (incremental) line += ", all " + std::to_string(outcome.checked) + " files checked";
  if (outcome.refetched != 0) line += ", " + std::to_string(outcome.refetched) + " fetched again";
  return line;
}

std::uint64_t AvailableSpace(const fs::path& folder) {
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) {
    throw fs::filesystem_error("space", folder, std::error_code(errno, std::generic_category()));
  }
  const std::uint64_t blocks = volume.f_bavail;
  const std::uint64_t size = volume.f_frsize;
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * size;
}

}  // namespace hv::setup
