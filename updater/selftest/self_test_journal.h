// The journal recovery cases of the updater's self-test: the real swap of a
// small update (ApplyStagedFiles under the update journal) on a scratch
// installation, and the journal's reader, writer and undo. In order:
//
//   crash0, crash1, crash3, crash4, crash5: the swap dies at that step
//     (SimulatedCrash); the journal must stay behind (" journal-not-left-at-
//     <n>", " journal-swap: <message>" for any other failure), and the
//     journal check before the next update must undo it (" journal-not-
//     recovered-at-<n>", " journal-recover-at-<n>: <message>"), file for
//     file (" journal-restore-at-<n>") and with no journal, staging or
//     backup left (" journal-leftovers-at-<n>");
//   kept: a complete swap marked "swapped" reads back with its five steps
//     (" journal-swapped") and rolls back (" journal-rollback: <reason>",
//     " journal-rollback-content"; any failure " journal-kept: <message>");
//   kept again: a "started" journal finishes the update instead of undoing
//     it (" journal-started-finish");
//   evil: the reader takes a good journal whose folders do not exist and
//     refuses a step leaving the installation, a staging folder that is no
//     update folder and a journal of another installation.
//
// The swap's steps on this scratch: the three staged files and the install
// record (0 to 3), the obsolete shaders/gone.spv (4) and the end (5).
// Nothing is cleared before it is built; `scratch` is removed at the end
// (errors ignored), unless an unguarded failure (building a scratch, a
// snapshot, the started case, the journal texts) leaves the function.
//
// Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "updater/setup/installed_file.h"

namespace hv::setup {

// Writes, in this order: installation/hv "old exe", shaders/a.spv "old a",
// shaders/gone.spv "old gone", data/hv.ini "settings" and the install record
// of version "1.0.3" naming those three program files (64 "0" each, no
// source); staging/hv "new exe", shaders/a.spv "new a", shaders/b.spv "new
// b" and the record of version "9.9.9" with no files. Returns the three
// staged files hv, shaders/a.spv, shaders/b.spv with empty digests. The
// backup folder is left to the swap.
std::vector<InstalledFile> MakeUpdateScratch(const std::filesystem::path& installation,
                                             const std::filesystem::path& staging);

// Writes `text` where UpdateJournalPath(installation) points and leaves it
// there; whether ReadJournal takes it.
bool JournalAccepted(const std::filesystem::path& installation, const std::string& text);

std::string SelfTestJournalRecovery(const std::filesystem::path& scratch);

}  // namespace hv::setup
