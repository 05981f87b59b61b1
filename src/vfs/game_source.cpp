/*
 * Recognizes game folders and package files by a few marker bytes read from disk. The marker
 * checks build on ReadBytesAt, and IsGameFolder joins the two archive checks. FindGameFolder
 * applies such a test level by level, and InspectChosenSource combines that search with the
 * package check to classify a path the player chose. File system errors are taken through error
 * codes and end up as "no match", so callers get no reason for a failure.
 */
#include "vfs/game_source.h"

#include <algorithm>

#include "platform/files.h"
#include "vfs/archive_source.h"

namespace hv {

namespace {

// Compares four bytes without a length check, so `bytes` must hold at least that many; ReadBytesAt
// returns exactly the asked count or nothing.
bool StartsWith(const std::optional<std::vector<std::uint8_t>>& bytes, const std::array<std::uint8_t, 4>& magic) {
  return bytes && std::equal(magic.begin(), magic.end(), bytes->begin());
}

// Subfolders of a console dump that never hold the game's archives.
bool IsSystemFolderName(const std::filesystem::path& name) { return name == "sce_sys" || name == "sce_module"; }

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadBytesAt(const std::filesystem::path& path, std::size_t count,
                                                     std::uint64_t offset, bool fromEnd) {
  auto source = ArchiveSource::OpenFile(path, nullptr);
  if (!source) return std::nullopt;
  const std::uint64_t size = source->Size();
  if (fromEnd) {
    // Guards the unsigned subtraction below. For a footer of 36 bytes, a file of 100 gives offset
    // 64, while a file of 20 would wrap round to a huge offset.
    if (offset > size) return std::nullopt;
    offset = size - offset;
  }
  std::vector<std::uint8_t> bytes(count);
  if (!source->ReadAt(offset, bytes.data(), count)) return std::nullopt;
  return bytes;
}

bool IsRealFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error code needs no look of its own: a failed status has neither the regular nor the
  // folder type, so the test is false.
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular &&
         !IsLinkOrJunction(path);
}

bool IsRealFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory &&
         !IsLinkOrJunction(path);
}

bool HasPsarcMagic(const std::filesystem::path& chunkFile) {
  return IsRealFile(chunkFile) && StartsWith(ReadBytesAt(chunkFile, kPsarcMagic.size(), 0, false), kPsarcMagic);
}

bool HasQarFooterMark(const std::filesystem::path& textureFile) {
  if (!IsRealFile(textureFile)) return false;
  // Size and distance from the end are both 36, so the read covers the footer exactly and
  // positions 22 and 23 are in range. A shorter file yields nothing.
  const auto footer = ReadBytesAt(textureFile, kQarFooterSize, kQarFooterSize, true);
  return footer && (*footer)[kQarFooterMarkAt] == 'a' && (*footer)[kQarFooterMarkAt + 1] == 'q';
}

bool HasPackageMagic(const std::filesystem::path& file) {
  return StartsWith(ReadBytesAt(file, kPackageMagic.size(), 0, false), kPackageMagic);
}

bool IsGameFolder(const std::filesystem::path& folder) {
  return HasPsarcMagic(folder / "chunk1.psarc") && HasQarFooterMark(folder / "texture.qar");
}

bool IsUsableGameFolder(const std::filesystem::path& folder) { return IsRealFolder(folder) && IsGameFolder(folder); }

std::optional<std::filesystem::path> FindGameFolder(const std::filesystem::path& start,
                                                    const GameFolderTest& isGameFolder, int levels,
                                                    std::size_t levelLimit) {
  std::vector<std::filesystem::path> level = {start};
  for (int depth = 0; depth < levels && !level.empty(); ++depth) {
    std::vector<std::filesystem::path> next;
    // Subfolders are gathered only when another level will be tested. With 3 levels, depths 0 and
    // 1 gather and depth 2 only tests.
    const bool descend = depth + 1 < levels;
    for (const auto& folder : level) {
      if (isGameFolder(folder)) return folder;
      // A full `next` stops the gathering, not the testing: the remaining folders of this level
      // still get their turn.
      if (!descend || next.size() >= levelLimit) continue;
      std::error_code ec;
      std::filesystem::directory_iterator it(folder, ec), end;
      // A listing error ends this folder alone; subfolders gathered before it are kept.
      for (; !ec && it != end && next.size() < levelLimit; it.increment(ec)) {
        std::error_code statusError;
        // The status is that of the entry itself, so a symbolic link to a folder is skipped here,
        // as is an entry whose status cannot be read.
        if (it->symlink_status(statusError).type() != std::filesystem::file_type::directory) continue;
        if (IsSystemFolderName(it->path().filename()) || IsLinkOrJunction(it->path())) continue;
        next.push_back(it->path());
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> FindGameFolder(const std::filesystem::path& start, int levels,
                                                    std::size_t levelLimit) {
  return FindGameFolder(start, IsGameFolder, levels, levelLimit);
}

std::vector<std::filesystem::path> ListPackageFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // A folder that cannot be opened gives an empty list, and an error midway gives the packages
  // found up to then.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code statusError;
    if (!it->is_regular_file(statusError)) continue;
    if (HasPackageMagic(it->path())) found.push_back(it->path());
  }
  return found;
}

GameSource InspectChosenSource(const std::filesystem::path& chosen, const GameFolderTest& isGameFolder) {
  std::error_code ec;
  const auto status = chosen.empty() ? std::filesystem::file_status() : std::filesystem::status(chosen, ec);
  // A path whose status cannot be read is reported as Missing too, not just one that names
  // nothing.
  if (chosen.empty() || ec || !std::filesystem::exists(status)) return {GameSourceKind::Missing, chosen};
  if (!std::filesystem::is_directory(status)) {
    if (HasPackageMagic(chosen)) return {GameSourceKind::Package, chosen};
    // Any file inside a game folder, such as chunk1.psarc itself, selects it.
    const std::filesystem::path parent = chosen.parent_path();
    // The parent is returned instead of the file, so callers receive a folder for every GameFolder
    // result.
    if (!parent.empty() && isGameFolder(parent)) return {GameSourceKind::GameFolder, parent};
    return {GameSourceKind::NotPackage, chosen};
  }
  if (auto folder = FindGameFolder(chosen, isGameFolder)) return {GameSourceKind::GameFolder, *folder};
  const auto packages = ListPackageFiles(chosen);
  // Only a single package is taken. With two, the choice would hang on the listing order, so the
  // folder itself is returned as SeveralPackages.
  if (packages.size() == 1) return {GameSourceKind::Package, packages.front()};
  return {packages.empty() ? GameSourceKind::NotFound : GameSourceKind::SeveralPackages, chosen};
}

GameSource InspectChosenSource(const std::filesystem::path& chosen) {
  return InspectChosenSource(chosen, IsGameFolder);
}

}  // namespace hv
