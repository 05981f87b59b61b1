#include "updater/setup/uninstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/process.h"
#include "platform/child_process.h"
#include "platform/durable_write.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "update/check/install_files.h"
#include "update/journal/update_paths.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/obsolete_files.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/title_picture.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

using Values = std::vector<std::pair<std::string, std::string>>;

// The values of an entry file; none when it cannot be read.
Values ReadEntry(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return UninstallEntryFromText(text);
}

// Whether the name's first component, trimmed and lowered as
// IsUnderDataFolder does, is the player's mods folder.
bool IsUnderModsFolder(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string first = name.substr(0, name.find('/'));
  while (!first.empty() && (first.back() == '.' || first.back() == ' ')) first.pop_back();
  return ToLowerAscii(first) == "mods";
}

// Whether a folder above root/relative is a link (or no folder): the name
// then leads outside the installation.
bool BelowALink(const fs::path& root, const std::string& relative) {
  fs::path folder = root;
  const fs::path parts(relative);
  for (auto it = parts.begin(); it != parts.end() && std::next(it) != parts.end(); ++it) {
    folder /= *it;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(own)) return true;
  }
  return false;
}

std::uint64_t SizeBelow(int folderFd) {
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    ::close(folderFd);
    return 0;
  }
  const int fd = ::dirfd(dir);
  std::uint64_t total = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += SizeBelow(sub);
      continue;
    }
    // A link counts at its target's size; a link to a folder adds nothing.
    if (::fstatat(fd, name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  ::closedir(dir);
  return total;
}

}  // namespace

Values UninstallEntryFromText(std::string_view text) {
  Values values;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    values.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

fs::path UninstallEntryPath() {
  const fs::path data = UserDataHome();
  if (data.empty()) return {};
  return data / "hv-updater" / "uninstall" / (std::string(kUninstallEntryName) + ".ini");
}

Values UninstallEntryValues(const fs::path& installation) {
  const std::string folder = PathUtf8(installation);
  const std::string updater = QuoteArgument(PathUtf8(installation / update::kUpdaterProgramName));
  Values values = {
      {"DisplayName", kProductName},
      {"DisplayVersion", std::string(VersionText())},
      {"Publisher", kProductName},
      {"InstallLocation", folder},
      {"DisplayIcon", PathUtf8(installation / update::kGameProgramName) + ",0"},
      {"UninstallString", updater + " --uninstall " + QuoteArgument(folder)},
      {"QuietUninstallString", updater + " --uninstall --silent " + QuoteArgument(folder)},
      {"NoModify", "1"},
      {"NoRepair", "1"},
  };
  const std::uint64_t bytes = FolderSize(installation);
  if (bytes >= 1024 && bytes <= kMaxEstimatedSizeBytes) {
    values.emplace_back("EstimatedSize", std::to_string(bytes / 1024));
  }
  return values;
}

void RegisterUninstallEntry(const fs::path& installation) {
  const fs::path file = UninstallEntryPath();
  if (file.empty()) return;
  const Values fresh = UninstallEntryValues(installation);
  for (const auto& [name, value] : fresh) {
    if (value.find_first_of("\r\n") != std::string::npos) return;
  }
  // The values in their documented order, each new one over an old one,
  // then the old values this registration does not write.
  const Values old = ReadEntry(file);
  static constexpr const char* kOrder[] = {
      "DisplayName",     "DisplayVersion",       "Publisher", "InstallLocation", "DisplayIcon",
      "UninstallString", "QuietUninstallString", "NoModify",  "NoRepair",        "EstimatedSize"};
  auto find = [](const Values& values, std::string_view name) -> const std::string* {
    for (const auto& [key, value] : values) {
      if (key == name) return &value;
    }
    return nullptr;
  };
  std::string text;
  for (const char* name : kOrder) {
    const std::string* value = find(fresh, name);
    if (value == nullptr) value = find(old, name);
    if (value != nullptr) text += std::string(name) + "=" + *value + "\n";
  }
  for (const auto& [name, value] : old) {
    if (std::find(std::begin(kOrder), std::end(kOrder), name) == std::end(kOrder)) text += name + "=" + value + "\n";
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  (void)WriteFileDurably(file, file.native() + ".new", std::span(bytes, text.size()));
}

int DeleteUninstallEntry() {
  const fs::path file = UninstallEntryPath();
  if (file.empty()) return ENOENT;
  if (::unlink(file.c_str()) != 0) return errno;
  return 0;
}

namespace {

// What the setup copied in besides the program files: the title folder
// with the game's archives and pictures (a real folder: a link in its place
// is the player's own) and the shortcut's icon. Each regular file
// below counts as one name removed.
void RemoveCopiedGameFiles(const fs::path& installation, RemovalResult& result) {
  std::error_code ec;
  const std::string title = FindTitleFolder(installation);
  const fs::path folder = installation / update::PathFromUtf8(title.empty() ? kTestedTitleFolder : title);
  if (fs::is_directory(fs::symlink_status(folder, ec)) && !ec) {
    std::int32_t files = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code statusError;
      if (!fs::is_directory(it->symlink_status(statusError)) && !statusError) ++files;
    }
    std::error_code removeError;
    fs::remove_all(folder, removeError);
    if (removeError) {
      ++result.failed;
    } else {
      result.removed += files;
    }
  }
  const fs::path icon = installation / kIconName;
  if (fs::is_regular_file(fs::symlink_status(icon, ec)) && !ec) {
    if (fs::remove(icon, ec) && !ec) {
      ++result.removed;
    } else {
      ++result.failed;
    }
  }
}

}  // namespace

RemovalResult RemoveInstallation(const fs::path& installation, bool removeUserData) {
  const InstallFolderInfo state = InspectInstallFolder(installation);
  if (!state.isInstall) throw std::runtime_error("This folder does not contain an installation of Halvane PC Zeda.");

  std::set<std::string> names;
  for (const auto& [name, digest] : state.recordFiles) names.insert(name);
  for (const update::FileEntry& entry : state.listedFiles) names.insert(entry.path);
  for (const char* name : {"hv-install-manifest.txt", update::kGameProgramName, update::kUpdaterProgramName,
                           kInstallNotesName, kExtractionLogName}) {
    names.insert(name);
  }

  RemovalResult result;
  for (const std::string& name : names) {
    if (!removeUserData && (IsUnderDataFolder(name) || IsUnderModsFolder(name))) continue;
    std::string found;
    try {
      found = NameAsFound(installation, name);
    } catch (const std::runtime_error&) {
      continue;
    }
    if (found.empty() || BelowALink(installation, found)) continue;
    const fs::path entry = SafeJoin(installation, found);
    std::error_code ec;
    if (!fs::exists(fs::status(entry, ec)) || ec) continue;
    if (fs::remove(entry, ec) && !ec) {
      ++result.removed;
    } else {
      ++result.failed;
    }
  }

  if (removeUserData) {
    for (const char* folder : {"data", "mods"}) {
      std::error_code ec;
      fs::remove_all(installation / folder, ec);
      if (ec) ++result.failed;
    }
    RemoveCopiedGameFiles(installation, result);
  }

  // Folders the removal emptied, the deepest first. Only real folders: a
  // link to an empty folder is the player's link, not an emptied folder.
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::recursive_directory_iterator it(installation, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code statusError;
    if (fs::is_directory(it->symlink_status(statusError)) && !statusError) folders.push_back(it->path());
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
  for (const fs::path& folder : folders) {
    std::error_code removeError;
    if (fs::is_empty(folder, removeError) && !removeError) fs::remove(folder, removeError);
  }
  std::error_code emptyError;
  if (fs::is_empty(installation, emptyError) && !emptyError && fs::remove(installation, emptyError) && !emptyError) {
    result.folderRemoved = true;
  }
  return result;
}

std::uint64_t FolderSize(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return SizeBelow(fd);
}

}  // namespace hv::setup
