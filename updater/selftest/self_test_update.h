// The update self-test of the updater: scratch installations, staged
// releases and odd folders below a given root, driven through the real
// inspection, swap (ApplyStagedFiles) and install-location checks. Three
// scenarios in a fixed order:
//
//   1. the update of an older installation to 0.2.0, once with its install
//      record ("with", labels suffixed " (manifest)") and once without
//      ("without", " (older install)"): the new files arrive, the old
//      version's obsolete files go, the player's files, the game data and
//      the data folder stay, the counts and the new record are right;
//   2. the same swap failed on purpose at steps 0, 2 and 5 ("rollback0",
//      ...): the installation is left byte for byte as it was and the
//      staged program is back in the staging folder;
//   3. install locations: foreign, missing and empty folders, the result
//      file guard, the data folder under every spelling, the write probe, a
//      data folder in a path with blanks, the required runtime files, and
//      last the same-version question on scenario 1's updated "with"/HV.
//
// Each case folder holds the installation "HV" beside its staging folder
// ".hv-update-t" and backup ".hv-update-old-t". Nothing is removed or
// cleared: the caller owns the root, and a second run on the same root
// finds the first run's folders.
//
// Threads: the caller's; nothing is shared.
#pragma once

#include <filesystem>
#include <string>

namespace hv::setup {

// The labels of every failed check, each with its leading blank, in the
// order the checks ran; "" when all held. An exception out of the guarded
// swap of scenario 1 becomes " swap<suffix>: <message>"; one outside every
// guard (a scratch folder that cannot be made, an inspection that refuses a
// scratch installation) leaves the function and the labels are lost.
std::string SelfTestUpdate(const std::filesystem::path& root);

}  // namespace hv::setup
