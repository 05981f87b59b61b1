// Which release of the game a dump folder holds. The table names the three
// known releases; CUSA58203 (US) is the one the port is tested with. A folder
// outside the table is still this game when its path list
// (pathid_list_ps4.bin) names a level: the levels' names begin with "hv14_".
// The notes written here go to the installation's notes unchanged.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "updater/source/game_source_info.h"

namespace hv::setup {

struct KnownRelease {
  std::string_view titleId;
  std::string_view region;
  bool regionConfirmed;
};

inline constexpr std::array<KnownRelease, 3> kKnownReleases = {{
    {"CUSA58203", "US", true},
    {"CUSA58214", "Europe", true},
    {"CUSA58298", "Japan", false},
}};
inline constexpr std::string_view kTestedTitleId = "CUSA58203";

// The table's row for a title id (exact, case matters), or null.
const KnownRelease* FindKnownRelease(std::string_view titleId);

// Accepts or refuses the folder that `info` describes from its title id,
// content id and path list. Appends notes only when it accepts: the release
// when it is not the tested one, why a title outside the table was taken, and
// that a missing path list costs the enhanced textures. Never throws; an
// unreadable path list counts as one without a level.
bool IdentifyRelease(GameSourceInfo& info);

// Whether the bytes of a path list name one of the game's level files (the
// test IdentifyRelease makes of the folder's path list).
bool PathListTextNamesALevel(std::string_view bytes);

// The region of a release: from the content id when it has the form
// "?P????-..." with a known first letter (E, H, J, K, U), else the table's
// region of the title id, else "unknown".
std::string RegionName(std::string_view titleId, std::string_view contentId);

}  // namespace hv::setup
