// The self-test case that drives the game-source inspection, the install
// record, the inspection of an installation and the swap with its undo
// through names outside ASCII (Š, İ, 日本語, 😀), below the base folder
// "Š İ 日本語 😀" of the folder it is handed:
//
//   source     a dump folder whose archives carry other names
//              ("chunk-日本語-😀.PSARC", "texture-Š.qar",
//              "pathid_list-İ-日本語.bin") is taken, with those files;
//   inspect    a record naming "voice/日本語😀/dictionary.bin" reads back
//              with its version and both files, byte for byte;
//   install    a staged program replaces the installation's;
//   rollback   a swap failed at its step 1 puts that program back.
//
// Nothing is cleared first; only the staging folder of the install case is
// removed. Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace hv::setup {

// The tags " source", " inspect", " install", " rollback" of the cases
// that failed, " source:<message>" when the source case threw and
// " install-update:<message>" (and nothing after it) when the install
// cases did; "" when all held. Errors while writing the dump leave.
std::string SelfTestInspectRollback(const std::filesystem::path& scratch);

}  // namespace hv::setup
