/*
 * Sorts relative paths by name into the player's and the release's, tests for the game archives,
 * clears leftover temporary entries and folds paths into bundles. The name tests and bundle
 * functions work on text alone, while the archive test and the removal look at the disk.
 * IsPlayerPath evens out case and backslashes; IsReleaseProgramFile and BundleOf compare byte for
 * byte, so their callers must pass "/" and the exact case.
 */
#include "updater/setup/install_paths.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/payload_names.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kPlayerFolders = {"mods/",  "cusa58203/",   "enhanced-textures/",
                                                            "saves/", "screenshots/", "photos/"};
constexpr std::array<std::string_view, 3> kPlayerFiles = {"hv.ini", "install-notes.txt", "icon0.png"};

constexpr std::array<std::string_view, 8> kProgramFiles = {"hv",
                                                           "hv.exe",
                                                           "libxess.dll",
                                                           "manifest.json",
                                                           "nvngx_dlss.dll",
                                                           "README-UPDATE.txt",
                                                           "amd_fidelityfx_vk.dll",
                                                           "voice/cmudict-en-us.dict"};
constexpr std::array<std::string_view, 4> kProgramFolders = {"voice/en-us/", "voice/vosk/", "nerith_date/",
                                                             "extractor/"};

// A plain file or folder that exists: neither missing nor a link.
bool IsPresentNoLink(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return false;
  // A folder gives false as well, so a directory named chunk1.psarc does not count as an archive.
  return !fs::is_symlink(status) && !fs::is_directory(status) && !IsLinkOrJunction(path);
}

// A path's lexical form without a trailing separator, so that "a/b/" and
// "a/b" name the same folder.
fs::path WithoutTrailingSeparator(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // "a/b/." normalises to "a/b/", which has an empty filename, and its parent is "a/b". The root
  // "/" has no relative part and stays whole.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

bool IsPlayerPath(std::string relative) {
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // "Mods\A.txt" becomes "mods/a.txt" and matches "mods/". The slash that ends each folder name
  // keeps "mods2/a.txt" from matching.
  const std::string lowered = ToLowerAscii(relative);
  if (IsUnderDataFolder(lowered)) return true;
  for (const std::string_view folder : kPlayerFolders) {
    if (lowered.starts_with(folder)) return true;
  }
  // Only a first component followed by a slash is tested, in its original case; a bare file name
  // skips this.
  if (const std::size_t slash = relative.find('/'); slash != std::string::npos) {
    if (!TitleIdPrefix(std::string_view(relative).substr(0, slash)).empty()) return true;
  }
  for (const std::string_view file : kPlayerFiles) {
    if (lowered == file) return true;
  }
  return lowered.ends_with(".log");
}

bool IsReleaseProgramFile(const std::string& relative) {
  for (const std::string_view file : kProgramFiles) {
    if (relative == file) return true;
  }
  for (const std::string_view folder : kProgramFolders) {
    if (relative.starts_with(folder)) return true;
  }
  return relative.starts_with("shaders/") && relative.ends_with(".spv");
}

bool GameArchivesPresent(const fs::path& folder) {
  if (folder.empty()) return false;
  return IsPresentNoLink(folder / "chunk1.psarc") && IsPresentNoLink(folder / "texture.qar");
}

void RemoveLeftoverTempEntry(const fs::path& folder, const fs::path& entry) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(entry, ec);
  if (ec || !fs::exists(status)) return;
  // Only a direct child of the folder may be removed. The comparison is lexical: "/g/t/" has the
  // parent "/g", but a relative entry never matches an absolute folder and is left alone.
  if (WithoutTrailingSeparator(WithoutTrailingSeparator(entry).parent_path()) != WithoutTrailingSeparator(folder)) {
    return;
  }
  if (fs::is_symlink(status) || IsLinkOrJunction(entry)) return;
  const std::string name = PathUtf8(WithoutTrailingSeparator(entry).filename());
  if (!name.starts_with(kInstallTempPrefix) && !name.starts_with(kUpdateTempPrefix)) return;
  // A file or an empty folder goes here, and false without an error means the entry was already
  // gone. Only the errors for a folder with contents lead on to remove_all; after others, such as
  // a denied permission, the entry stays and nothing is reported.
  if (fs::remove(entry, ec) || !ec) return;
  if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) fs::remove_all(entry, ec);
}

std::string BundleOf(const std::vector<std::string>& bundles, const std::string& relative) {
  for (const std::string& bundle : bundles) {
    if (relative == bundle) return bundle;
    // The size test keeps the index in range, and the slash test lets "a" cover "a/b" but not
    // "ab". When bundles nest, the first in the list wins.
    if (relative.size() > bundle.size() && relative.starts_with(bundle) && relative[bundle.size()] == '/') {
      return bundle;
    }
  }
  return {};
}

std::vector<std::string> MapToBundles(const std::vector<std::string>& bundles,
                                      const std::vector<std::string>& replacedBundles,
                                      const std::vector<std::string>& paths, bool dropReplaced) {
  std::vector<std::string> mapped;
  for (const std::string& path : paths) {
    const std::string bundle = BundleOf(bundles, path);
    if (dropReplaced && !bundle.empty() &&
        std::find(replacedBundles.begin(), replacedBundles.end(), bundle) != replacedBundles.end()) {
      continue;
    }
    // With the bundle "a", the paths "a/x", "a/y", "c" give "a", "c", in order of first
    // appearance. If "a" is also replaced and dropReplaced is set, only "c" remains.
    const std::string& kept = bundle.empty() ? path : bundle;
    if (std::find(mapped.begin(), mapped.end(), kept) == mapped.end()) mapped.push_back(kept);
  }
  return mapped;
}

}  // namespace hv::setup
