/*
 * Works out which files of an installation a new version leaves behind; it only reads the folder
 * and returns names. Names are first gathered from records, a built-in list and sometimes a walk
 * of the folder. Each is then tested for a reason to stay, resolved to its spelling on disk and
 * tested again. When the walk fails or a name cannot be resolved, the result only gets shorter, so
 * the file stays.
 */
#include "updater/setup/obsolete_files.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "update/journal/update_paths.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/payload_names.h"

namespace hv::setup {

extern const std::string_view kEarlierSetupFilesText;

namespace {

namespace fs = std::filesystem;

// Compared with NormalizeKey results, so it must be written in that normalized form.
constexpr char kRecordName[] = "hv-install-manifest.txt";

// symlink_status does not follow links, so a link to a regular file is refused, as is a missing
// path.
bool IsRegularFileItself(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

// Every regular file below `root` that IsReleaseProgramFile accepts; links
// are not entered and folders that cannot be read are skipped.
void WalkProgramFiles(const fs::path& root, std::vector<std::string>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code statusError;
    const fs::file_status own = it->symlink_status(statusError);
    if (statusError || !fs::is_regular_file(own)) continue;
    const std::string relative = update::GenericUtf8(it->path().lexically_relative(root));
    if (IsReleaseProgramFile(relative)) out.push_back(relative);
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Counts the components of the given name and takes that many from the end of the resolved path.
// For "Data\\x//a.bin" that is 3, so /games/hv/data/x/a.bin gives "data/x/a.bin". An empty name
// gives an empty result.
std::string NameAsFound(const fs::path& installation, const std::string& name) {
  const fs::path resolved = ResolveExistingCaseInsensitive(installation, name);
  std::string given = name;
  std::replace(given.begin(), given.end(), '\\', '/');
  std::size_t parts = 0;
  for (const fs::path& part : fs::path(given)) {
    if (!part.empty()) ++parts;
  }
  // The resolved path is the installation followed by exactly these parts.
  std::vector<std::string> tail;
  for (fs::path rest = resolved; parts > 0 && rest.has_filename(); rest = rest.parent_path(), --parts) {
    tail.push_back(rest.filename().string());
  }
  std::string text;
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    if (!text.empty()) text += '/';
    text += *it;
  }
  return text;
}

const std::vector<std::string>& EarlierSetupFiles() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    std::string_view text = kEarlierSetupFilesText;
    while (!text.empty()) {
      // The last line may lack a newline: end is then npos, and npos + 1 would wrap to 0 and
      // repeat the same text forever. "a\r\n\nb" gives "a" and "b".
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) list.emplace_back(line);
    }
    return list;
  }();
  return names;
}

std::vector<std::string> ObsoleteFiles(const fs::path& installation, const InstallFolderInfo& state,
                                       const std::vector<std::string>& keep, std::vector<std::string>& notes) {
  if (!state.isInstall) return {};

  // (name, whether a record of the installation names it)
  std::vector<std::pair<std::string, bool>> candidates;
  for (const auto& [name, digest] : state.recordFiles) candidates.emplace_back(name, true);
  for (const update::FileEntry& entry : state.listedFiles) candidates.emplace_back(entry.path, true);
  for (const std::string& name : EarlierSetupFiles()) candidates.emplace_back(name, false);
  if (!state.hasRecord) {
    std::vector<std::string> walked;
    WalkProgramFiles(installation, walked);
    for (std::string& name : walked) candidates.emplace_back(std::move(name), false);
  }

  std::set<std::string> kept = KeepSetOfOtherTools(installation);
  for (const std::string& name : keep) kept.insert(NormalizeKey(name));
  std::vector<std::string> titleFolders;
  for (const std::string& folder : FindGameDataFolders(installation)) {
    // An empty prefix matches every key, so an empty folder name here would keep the whole
    // installation.
    if (!folder.empty()) titleFolders.push_back(NormalizeKey(folder));
  }
  const std::string title = FindTitleFolder(installation);
  // StartsWith compares plain characters: without the slash, title GAME would also cover
  // GAME2/a.bin.
  if (!title.empty()) titleFolders.push_back(NormalizeKey(title + "/"));

  auto insideTitleFolder = [&](const std::string& key) {
    return std::any_of(titleFolders.begin(), titleFolders.end(),
                       [&](const std::string& folder) { return StartsWith(key, folder); });
  };
  // Why a name stays, or "" when it may be obsolete.
  auto keptBecause = [&](const std::string& name) -> std::string {
    // The order matters for the notes: the player's and the game's reasons are reported, while
    // "kept" is a marker the loop below passes over silently.
    if (IsPlayerPath(name)) return "it belongs to the player";
    const std::string key = NormalizeKey(name);
    if (insideTitleFolder(key)) return "it belongs to the game";
    if (key == kRecordName || kept.count(key) != 0) return "kept";
    return "";
  };

  std::set<std::string> found;
  for (const auto& [name, recorded] : candidates) {
    const std::string reason = keptBecause(name);
    if (!reason.empty()) {
      if (recorded && reason != "kept") notes.push_back("Kept " + name + ": " + reason + ".");
      continue;
    }
    std::string asFound;
    // filesystem_error derives from runtime_error, so a failed lookup also drops just this
    // candidate.
    try {
      asFound = NameAsFound(installation, name);
    } catch (const std::runtime_error&) {
      continue;  // a name that would leave the folder
    }
    if (asFound.empty() || !IsRegularFileItself(SafeJoin(installation, asFound))) continue;
    // The name as found is judged again: another spelling may be the player's.
    if (!keptBecause(asFound).empty()) continue;
    // Candidates spelled differently can resolve to one file; the set stores it once and sorts the
    // result.
    found.insert(asFound);
  }
  return {found.begin(), found.end()};
}

}  // namespace hv::setup
