// The title picture cases of the updater's self-test: the real install
// transaction updates scratch installations (title_picture_fixture.h) from
// scratch game sources, and the folders are read back. Three groups:
//
//   title-update, four runs on games/Halvane PC Zeda: "a" without a source
//     (" title-update-not-update", " title-empty-field": the picture stays
//     missing and the outcome says so, " title-new-files",
//     " title-obsolete-kept", " title-player-files", " title-journal-left");
//     "b" from the installation's own game folder (" title-own-folder": never
//     a source); "c" from a dump elsewhere (" title-dump",
//     " title-source-not-recorded"); the picture removed, then "d" without a
//     source on the path with a separator appended (" title-recorded-source",
//     " title-work-folder-inside-install" once per ".hv-" entry inside,
//     " title-version");
//   title-guess: "e" without a source finds side/my-dump beside the
//     installation and not the other game's picture (" title-guess");
//   region: a European installation (CUSA58214) updated from a European
//     dump ("f") and without a source ("g") keeps its folder and archives,
//     gains no CUSA58203 and gets the picture; the source's region comes
//     from its content id, a dump's source.txt names it, and every region's
//     game folder is the player's (" region-..." tags).
//
// An exception ends its group with " title-update: ", " title-guess: " or
// " region: " and the message; the next group still runs. Nothing is
// cleared before it is built; `scratch` is removed at the end (errors
// ignored). The set-up before the first group is not guarded.
//
// Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

#include "updater/selftest/test_files.h"

namespace hv::setup {

std::string SelfTestTitlePictureUpdate(const std::filesystem::path& scratch, const TestFileHasher& hashFile);

}  // namespace hv::setup
