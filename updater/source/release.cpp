/*
 * Decides whether a dump folder is accepted as this game and words the notes about it.
 * IdentifyRelease tries the title id against the table first, then the level names in the path
 * list, and at last the case where neither title nor list exists. FindKnownRelease returns a
 * pointer into the constant table, which stays valid for the whole run.
 */
#include "updater/source/release.h"

#include "updater/source/game_files.h"
#include "updater/source/sfo.h"

namespace hv::setup {
namespace {

constexpr std::string_view kLevelMarker = "hv14_";

bool PathListNamesALevel(const std::filesystem::path& pathList) {
  if (pathList.empty()) return false;
  // A list that cannot be read arrives as "", in which the marker is not found, so the answer is
  // false.
  return PathListTextNamesALevel(ReadWholeFile(pathList, kPathListMaxSize));
}

}  // namespace

bool PathListTextNamesALevel(std::string_view bytes) { return bytes.find(kLevelMarker) != std::string_view::npos; }

const KnownRelease* FindKnownRelease(std::string_view titleId) {
  for (const KnownRelease& release : kKnownReleases) {
    if (release.titleId == titleId) return &release;
  }
  return nullptr;
}

// The order of the branches matters: a title in the table is accepted even if its path list names
// no level. An unknown title without levels is refused, and so is an empty title beside a list
// without levels; info is then unchanged.
bool IdentifyRelease(GameSourceInfo& info) {
  const bool hasPathList = !info.pathListPath.empty();
  const bool levels = PathListNamesALevel(info.pathListPath);
  const KnownRelease* known = FindKnownRelease(info.titleId);
  if (info.titleId == kTestedTitleId) {
    // The tested release: no note.
  } else if (known) {
    info.notes.push_back(info.titleId + " is " + (known->regionConfirmed ? "the " : "listed as the ") +
                         RegionName(info.titleId, info.contentId) +
                         " release; the port is tested with the US release CUSA58203 (other releases are expected "
                         "to hold the same data; the game logs at its start what differs)");
  } else if (levels) {
    if (!info.titleId.empty()) {
      info.notes.push_back("title ID " + info.titleId +
                           " is not a known Halvane release; installed because its archives are Halvane's");
    }
  } else if (info.titleId.empty() && !hasPathList) {
    info.notes.push_back(
        "no path list and no title ID: could not confirm this is Halvane; installed because it has the Zelk Engine "
        "archive pair");
  } else {
    return false;
  }
  // Reached by every accepted folder, so even the tested release gets this note when its list is
  // absent.
  if (!hasPathList) {
    info.notes.push_back(
        "pathid_list_ps4.bin is missing: enhanced textures cannot be generated; the game runs without it");
  }
  return true;
}

std::string RegionName(std::string_view titleId, std::string_view contentId) {
  // The length test covers index 6. "UP1234-CUSA58203_00" has 'P' at 1 and '-' at 6, so its 'U'
  // gives "US" before the table is asked.
  if (contentId.size() >= 7 && contentId[1] == 'P' && contentId[6] == '-') {
    switch (contentId[0]) {
      case 'E':
        return "Europe";
      case 'H':
        return "Asia";
      case 'J':
        return "Japan";
      case 'K':
        return "Korea";
      case 'U':
        return "US";
      default:
        break;
    }
  }
  if (const KnownRelease* known = FindKnownRelease(titleId)) return std::string(known->region);
  return "unknown";
}

}  // namespace hv::setup
