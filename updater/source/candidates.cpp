#include "updater/source/candidates.h"

#include <system_error>

#include "platform/files.h"
#include "updater/source/game_files.h"
#include "updater/source/package.h"
#include "updater/source/release.h"
#include "updater/source/sfo.h"
#include "vfs/game_source.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The path itself (not following a link) is a folder and no link.
bool IsRealFolderNoLink(const fs::path& path) { return IsRealFolder(path) && !IsLinkOrJunction(path); }

// Offers the entries of `folder` to the candidate test, and with `enter` the
// entries of its real subfolders whose title is no known release, while the
// shared count stays below the limit.
void OfferEntries(const fs::path& folder, bool enter, std::size_t& examined, std::vector<fs::path>& candidates) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (examined >= kCandidateEntryLimit) return;
    ++examined;
    const fs::path entry = it->path();
    AddKnownReleaseCandidate(candidates, entry);
    if (!enter || !IsRealFolderNoLink(entry)) continue;
    if (FindKnownRelease(ReadSfoValue(entry, "TITLE_ID")) != nullptr) continue;
    OfferEntries(entry, false, examined, candidates);
  }
}

}  // namespace

std::optional<std::string> FindGamePicture(const fs::path& source, const std::string& name) {
  if (source.empty()) return std::nullopt;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(source, ec);
  if (ec || !fs::exists(status)) return std::nullopt;

  if (fs::is_regular_file(status) && !IsLinkOrJunction(source)) {
    if (HasPackageMagic(source)) {
      if (auto picture = ReadPkgPng(source, name)) return picture;
    }
    return ReadSysPng(source.parent_path(), name);
  }

  if (auto picture = ReadSysPng(source, name)) return picture;
  std::size_t looked = 0;
  fs::directory_iterator it(source, ec), end;
  for (; !ec && it != end && looked < kPictureFolderLimit; it.increment(ec)) {
    std::error_code statusError;
    const fs::file_status entryStatus = it->symlink_status(statusError);
    if (statusError || !fs::is_directory(entryStatus)) continue;
    ++looked;
    if (auto picture = ReadSysPng(it->path(), name)) return picture;
  }
  return std::nullopt;
}

std::vector<fs::path> FindSourceCandidates(const std::vector<fs::path>& roots) {
  std::vector<fs::path> candidates;
  std::size_t examined = 0;
  for (const fs::path& root : roots) {
    if (root.empty() || !IsRealFolderNoLink(root)) continue;
    OfferEntries(root, true, examined, candidates);
    if (examined >= kCandidateEntryLimit) break;
  }
  return candidates;
}

bool IsOutsideFolder(const fs::path& base, const fs::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return false;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  auto element = canonical.begin();
  for (const fs::path& baseElement : base) {
    // A trailing separator of the base ends in an empty element: it names
    // the same folder.
    if (baseElement.empty()) continue;
    if (element == canonical.end() || *element != baseElement) return true;
    ++element;
  }
  return false;
}

}  // namespace hv::setup
