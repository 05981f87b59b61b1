#include "updater/setup/install_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "update/check/install_files.h"
#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/update_lock.h"

namespace hv::setup {

namespace fs = std::filesystem;

InstallFolderInfo::~InstallFolderInfo() = default;

namespace {

constexpr char kChooseNewFolder[] = "Choose a new installation folder. Existing folders are never overwritten.";
constexpr char kSomethingElse[] =
    "This folder holds something else. Choose a new installation folder, or a folder with a Halvane install to "
    "update it.";

constexpr std::string_view kVersionKey = "version=";
constexpr std::string_view kSourceKey = "source=";
constexpr std::string_view kFileKey = "file=";
constexpr std::size_t kDigestLength = 64;
constexpr std::size_t kNameAt = kFileKey.size() + kDigestLength + 1;  // after the separator

// The path itself is a regular file: no link, folder, pipe or device.
bool IsPlainRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool IsPlainFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

fs::path Inside(const fs::path& folder, const std::string& name) { return ResolveExistingCaseInsensitive(folder, name); }

std::vector<update::FileEntry> ListedFiles(const fs::path& folder) {
  return update::ReadFileList(Inside(folder, update::kFilesListName));
}

// The text of a path in a label: "/" for every backslash.
std::string LabelPath(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

bool ReadInstallRecord(std::istream& in, const fs::path& folder, InstallFolderInfo& info) {
  std::string line;
  if (!std::getline(in, line) || line != kInstallRecordHeader) return false;
  InstallFolderInfo read;
  read.isInstall = true;
  read.hasRecord = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string_view text(line);
    if (text.starts_with(kVersionKey)) {
      read.version = text.substr(kVersionKey.size());
    } else if (text.starts_with(kSourceKey)) {
      read.source = text.substr(kSourceKey.size());
    } else if (text.starts_with(kFileKey) && text.size() >= kNameAt + 1) {
      std::string name(text.substr(kNameAt));
      SafeJoin(folder, name);  // throws for a name that leaves the folder
      if (!IsUnderDataFolder(name)) {
        read.recordFiles.emplace_back(std::move(name), std::string(text.substr(kFileKey.size(), kDigestLength)));
      }
    }
  }
  // The fields of `info` that a record does not set (portable, listedFiles)
  // stay as the caller had them.
  info.isInstall = read.isInstall;
  info.hasRecord = read.hasRecord;
  info.version = std::move(read.version);
  info.source = std::move(read.source);
  info.recordFiles = std::move(read.recordFiles);
  return true;
}

InstallFolderInfo InspectInstallFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec || !fs::exists(status)) return {};  // a new folder

  const fs::file_status own = fs::symlink_status(folder, ec);
  if (ec || fs::is_symlink(own) || !fs::is_directory(status)) throw std::runtime_error(kChooseNewFolder);
  // A folder that cannot be listed is refused like a file: what it holds is
  // unknown, so it is neither new nor known to be an installation.
  const bool empty = fs::is_empty(folder, ec);
  if (ec) throw std::runtime_error(kChooseNewFolder);
  if (empty) return {};

  InstallFolderInfo info;
  const fs::path record = Inside(folder, update::kInstallRecordName);
  // Only a regular file (a link to one is opened like the file) is read: a
  // pipe or a device in its place would never end.
  if (fs::is_regular_file(fs::status(record, ec))) {
    std::ifstream in(record, std::ios::binary);
    if (in && ReadInstallRecord(in, folder, info)) {
      info.listedFiles = ListedFiles(folder);
      return info;
    }
  }

  const bool programSign = IsPlainRegularFile(Inside(folder, update::kGameProgramName));
  const std::string title = kTestedTitleFolder;
  const bool gameSign = !FindTitleFolder(folder).empty() ||
                        (IsPlainRegularFile(Inside(folder, title + "/chunk1.psarc")) &&
                         IsPlainRegularFile(Inside(folder, title + "/texture.qar")));
  if (!programSign || !gameSign) throw std::runtime_error(kSomethingElse);
  info.isInstall = true;
  info.listedFiles = ListedFiles(folder);
  return info;
}

InstallFolderInfo InspectPortableFolder(const fs::path& folder,
                                        const std::function<std::string(const fs::path&)>& hash,
                                        std::span<const update::KnownRelease> releases) {
  if (!IsPlainFolder(folder)) return {};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(Inside(folder, update::kInstallRecordName), ec))) return {};
  const fs::path program = Inside(folder, update::kGameProgramName);
  if (!IsPlainRegularFile(program)) return {};

  InstallFolderInfo info;
  info.listedFiles = ListedFiles(folder);
  bool namesProgram = false;
  for (const update::FileEntry& entry : info.listedFiles) {
    if (entry.path == update::kGameProgramName) {
      namesProgram = true;
      break;
    }
  }
  if (!namesProgram) return {};
  info.portable = true;
  info.isInstall = true;
  if (hash) {
    try {
      info.version = update::KnownReleaseVersion(hash(program), releases);
    } catch (...) {
      // A program that cannot be hashed is still a portable copy, of an
      // unknown release.
    }
  }
  return info;
}

fs::path UpdateJournalPath(const fs::path& installation) {
  return Inside(installation, "data/update-journal.txt");
}

bool CheckUpdateJournal(const fs::path& installation, const std::function<bool(std::uint64_t)>& running) {
  const fs::path file = UpdateJournalPath(installation);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::exists(status)) return false;

  const std::optional<update::Journal> journal = update::ReadJournal(file);
  if (!journal) {
    fs::remove(file, ec);
    return false;
  }
  if (journal->state != update::JournalState::Swapping) {
    // The swap was complete: only its temporary folders are left to clear.
    // The journal, their only record, stays while one of them does.
    if (update::RemoveTemporaries(*journal)) fs::remove(file, ec);
    return false;
  }
  if (update::JournalWriterRunning(*journal, running)) {
    throw std::runtime_error(kUpdateRunning);
  }
  std::string reason;
  if (!update::RollBack(*journal, &reason)) {
    throw std::runtime_error("An earlier update could not be undone (" + reason + "). Close Halvane and try again.");
  }
  if (update::RemoveTemporaries(*journal)) fs::remove(file, ec);
  return true;
}

std::string TestGameFolderWrites(const fs::path& gameFolder, const std::string& probeName) {
  // The folder above is taken from the path's text, so the path is made
  // absolute and normal first: "hv", "/games/hv/" and "/games/hv/." all
  // have "/games" above them.
  std::error_code ec;
  fs::path game = gameFolder.is_absolute() ? gameFolder : fs::absolute(gameFolder, ec);
  if (ec) game = gameFolder;
  game = game.lexically_normal();
  if (!game.has_filename() && game.has_relative_path()) game = game.parent_path();
  try {
    RequireWritableFolder(game, probeName, "game folder " + LabelPath(game));
    const fs::path data = Inside(game, "data");
    if (IsPlainFolder(data)) RequireWritableFolder(data, probeName, "data folder " + LabelPath(data));
    const fs::path above = game.parent_path();
    RequireWritableFolder(above, probeName, "folder above the game, " + LabelPath(above) + ",");
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::vector<PayloadEntry> CompareInstalledFiles(const fs::path& installation, const std::vector<PayloadEntry>& entries,
                                                const std::function<std::string(const fs::path&)>& digest) {
  std::vector<PayloadEntry> differing;
  // Nothing here changes the folders, so each is listed once for all entries.
  CaseInsensitiveLookup lookup(installation);
  for (const PayloadEntry& entry : entries) {
    if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
    bool exists = false;
    const fs::path target = lookup.Resolve(entry.path, &exists);
    bool matches = false;
    // One lstat gives both the kind (a link is not followed) and the size.
    struct stat info{};
    if (exists && digest && ::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) == entry.size) {
      try {
        matches = digest(target) == entry.sha256;
      } catch (...) {
        if (ShouldCancel()) throw;
      }
    }
    if (!matches) differing.push_back(entry);
  }
  return differing;
}

}  // namespace hv::setup
