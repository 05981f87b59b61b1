// The portable update cases of the updater's self-test: an older portable
// copy (portable_update_fixture.h: its program files named in hv-files.json,
// game data under extractor/, no install record) updated in place by the
// real install transaction, and the folders that are no portable copy. In
// order, each tag appended when its check fails:
//   " portable-taken-as-install"  the folder inspection takes the copy for
//                                 an installation (a refusal is as good)
//   " portable-inspect"           the copy is not found as portable with its
//                                 four listed files and no record
//   " portable-game-folder"       its game data folders are not exactly
//                                 "extractor/"
//   " portable-counts(<u>/<c>)"   the update: updated from "9.9.8" with 1
//                                 unchanged and 5 checked files
//   " portable-manifest-written", " portable-stale-kept" (README.md or
//   licenses/), " portable-game-files", " portable-player", " portable-tree"
//   (the tree of a fresh extraction of the release), " portable-after" (still
//   portable after the update);
//   " portable-no-list", " portable-list-without-game",
//   " portable-with-manifest"     a bare hv, a list without it, and a list
//                                 with it beside an install record are no
//                                 portable copy;
//   " portable-fail-not-thrown", " portable-fail-undo", " portable-left-<name>"
//                                 an update failed at step 2 of its swap
//                                 leaves the copy and its parent as they were.
// An exception out of the cases ends them with " portable-update: <message>".
// Nothing is cleared before it is built; `scratch` is removed at the end
// (errors ignored). The set-up (the payload) is not guarded.
//
// Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

#include "updater/selftest/test_files.h"

namespace hv::setup {

std::string SelfTestPortableUpdate(const std::filesystem::path& scratch, const TestFileHasher& hashFile);

}  // namespace hv::setup
