// The file update cases of the updater's self-test: the real install
// transaction updates an older installation (file_update_fixture.h) in place
// from a six-file test release, file by file, and the folders are checked
// afterwards. In order:
//
//   a fresh installation fresh/HV from the game source dump/CUSA58203, the
//   reference of the tree check;
//   the update of old/HV (with its install record) and of
//   old-no-manifest/HV (without; tags end in "-no-manifest"), each checked
//   from seven sides: " files-counts" (updated, 2 unchanged, 6 checked,
//   none fetched again; the detail "(<unchanged>/<checked>)"),
//   " files-identical-rewritten" (shaders/same.spv kept its last-write
//   time), " files-stale-kept" (no loop-previews, README.md or
//   fonts/NotoSansArabic.ttf), " files-player", " files-letter-case"
//   (Fonts/Case.ttf read as that name resolves), " files-tree:" (the same
//   program tree as the fresh installation, lower-cased, each difference
//   as " +<path>" or " -<path>") and " files-manifest" (six recorded files);
//   two repairs of old/HV: " files-repair" (only the record replaced, six
//   unchanged, hv not rewritten), " files-check-repair" (a file damaged
//   after the swap fetched again, once) and " files-fix-folder-left";
//   an update failed at step 4 of its swap (undo0: " files-fail-not-thrown",
//   " files-fail-undo") and one crashed there, undone by the journal check
//   (undo1: " files-crash-undo"); each " files-left-<name>" for an entry
//   left beside the installation.
//
// An exception out of the cases ends them with " files-update: <message>".
// Nothing is cleared before it is built; `scratch` is removed at the end
// (errors ignored). The set-up before the fresh installation is not guarded.
//
// Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

#include "updater/selftest/test_files.h"

namespace hv::setup {

std::string SelfTestFileUpdate(const std::filesystem::path& scratch, const TestFileHasher& hashFile);

}  // namespace hv::setup
