/*
 * Picks the two archives and the path list out of a dump folder, and tests whether a nearby file
 * or folder can be offered as a game source. FindGameFiles runs FindArchive twice and then
 * FindPathList; these differ in the name test they hand to the shared FindFile, which tries the
 * standard name before it lists the folder. The notes gather in one GameSourceInfo, so they follow
 * the order of the lookups. AddKnownReleaseCandidate stands apart: it takes a title id from a
 * package head or a param.sfo and looks it up in the release table.
 */
#include "updater/source/game_files.h"

#include <system_error>

#include "platform/files.h"
#include "updater/source/package.h"
#include "updater/source/release.h"
#include "updater/source/sfo.h"
#include "vfs/game_source.h"

namespace hv::setup {
namespace {

// The probe ends where the content id does: that starts at 0x40 and has 36 characters, 64 + 36 =
// 100. The title id begins 7 characters into it, at 0x47, and ends at byte 80.
constexpr std::uint64_t kPackageProbeSize = 100;
constexpr std::size_t kTitleIdInPackage = 0x47;
constexpr std::size_t kTitleIdSize = 9;

// Changes nothing but A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

using NameTest = std::function<bool(const std::filesystem::path& file)>;

// The lookup shared by the archives and the path list (see the header).
std::filesystem::path FindFile(const std::filesystem::path& folder, std::string_view standardName,
                               const NameTest& nameTest, const ContentCheck& check, std::vector<std::string>& notes) {
  const std::filesystem::path standard = folder / standardName;
  if (IsRealFile(standard) && check(standard)) return standard;

  std::filesystem::path kept;
  std::uintmax_t keptSize = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // Any error while listing ends the search; what was kept stands.
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (status.type() != std::filesystem::file_type::regular || IsLinkOrJunction(it->path())) continue;
    // The name test comes first, so the content check, which may have to open the file, runs only
    // on fitting names. A standard-named file that failed above meets the same check again here.
    if (!nameTest(it->path()) || !check(it->path())) continue;
    const std::uintmax_t size = it->file_size(ec);
    if (ec) break;
    // Sizes 10, 30, 30 keep the third file, since an equal size replaces the one kept before.
    if (size >= keptSize) {
      kept = it->path();
      keptSize = size;
    }
  }
  if (!kept.empty()) {
    notes.push_back(std::string(standardName) + " is named " + PathUtf8(kept.filename()) +
                    " in this release; installed as " + std::string(standardName));
  }
  return kept;
}

}  // namespace

bool IsPsarcContent(const std::filesystem::path& file) { return HasPsarcMagic(file); }

bool IsQarContent(const std::filesystem::path& file) { return HasQarFooterMark(file); }

bool IsPathListContent(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  return !ec && size >= kPathListMinSize && size <= kPathListMaxSize;
}

std::filesystem::path FindArchive(const std::filesystem::path& folder, std::string_view standardName,
                                  std::string_view extension, const ContentCheck& check,
                                  std::vector<std::string>& notes) {
  const std::string wanted = LowerAscii(std::string(extension));
  return FindFile(
      folder, standardName,
      [&](const std::filesystem::path& file) { return LowerAscii(PathUtf8(file.extension())) == wanted; }, check,
      notes);
}

std::filesystem::path FindPathList(const std::filesystem::path& folder, std::string_view standardName,
                                   const ContentCheck& check, std::vector<std::string>& notes) {
  return FindFile(
      folder, standardName,
      [](const std::filesystem::path& file) {
        const std::string name = LowerAscii(PathUtf8(file.filename()));
        return name.size() >= 11 && name.find("pathid_list") != std::string::npos;
      },
      check, notes);
}

GameSourceInfo FindGameFiles(const std::filesystem::path& folder) {
  GameSourceInfo info;
  info.psarcPath = FindArchive(folder, "chunk1.psarc", ".psarc", IsPsarcContent, info.notes);
  info.qarPath = FindArchive(folder, "texture.qar", ".qar", IsQarContent, info.notes);
  info.pathListPath = FindPathList(folder, "pathid_list_ps4.bin", IsPathListContent, info.notes);
  return info;
}

void AddKnownReleaseCandidate(std::vector<std::filesystem::path>& candidates, const std::filesystem::path& entry) {
  if (IsRealFile(entry)) {
    if (LowerAscii(PathUtf8(entry.extension())) != ".pkg") return;
    const std::string head = ReadFileRange(entry, 0, kPackageProbeSize);
    // ReadFileRange gives the full 100 bytes or nothing, so a shorter file stops here and the
    // indexing and substr below stay in range.
    if (head.size() != kPackageProbeSize) return;
    for (std::size_t i = 0; i < kPackageMagic.size(); ++i) {
      if (static_cast<std::uint8_t>(head[i]) != kPackageMagic[i]) return;
    }
    if (FindKnownRelease(std::string_view(head).substr(kTitleIdInPackage, kTitleIdSize))) candidates.push_back(entry);
    return;
  }
  if (IsRealFolder(entry)) {
    // A folder without a readable title yields "", which matches no row of the table.
    if (FindKnownRelease(ReadSfoValue(entry, "TITLE_ID")) && IsRealFile(entry / "sce_sys" / "pic1.png")) {
      candidates.push_back(entry);
    }
  }
}

}  // namespace hv::setup
