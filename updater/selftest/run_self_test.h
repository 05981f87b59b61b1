// The driver of the updater's "--self-test" mode: its own checks of the
// setup machinery and the case functions, in a fixed order, on one scratch
// folder (the temporary folder + "hv-setup-selftest-{<GUID>}"):
//
//   1. path containment: SafeJoin("C:/test", "../escape") must throw
//      ("Traversal accepted" when it returns a path);
//   2. a fake console dump below the scratch folder (SelfTestInputFormats);
//   3. the game-source input checks on it, each appending its failure word
//      and going on, with the game picture cases in the sub-folder "icon";
//   4. the scratch folder removed;
//   5. the cases, each with its sub-folder: "update", "title-picture"
//      (with HashWholeFile), "journal", "files" (with HashWholeFile),
//      "portable" (with HashWholeFile), the inspect and rollback cases on
//      the scratch folder itself, "uninstall";
//   6. the scratch folder removed again;
//   7. "Self test failed:" directly followed by the words when any failed;
//   8. the version order ("Version order failure");
//   9. the build's identity ("Built without hv_version or with a
//      placeholder manifest address");
//  10. the parse of a plain release document for this system ("Manifest
//      parse failure");
//  11. the PASS line written into the result file.
//
// Every failure leaves as an exception: std::runtime_error with the texts
// above, the std::filesystem::filesystem_error of the scratch handling
// ("temp_directory_path", "remove_all"), or whatever a case throws. A
// failed run may leave its scratch folder behind; a passing one never does.
//
// Threads: the caller's (the program's main thread).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/release/release.h"
#include "updater/selftest/test_files.h"
#include "updater/source/game_source_info.h"

namespace hv::setup {

inline constexpr char kSelfTestOption[] = "--self-test";
inline constexpr char kSelfTestFolderPrefix[] = "hv-setup-selftest-";
inline constexpr char kSelfTestFailed[] = "Self test failed:";
inline constexpr char kSelfTestPassed[] =
    "PASS path containment, input formats, update manifest and in-place update";
inline constexpr char kTraversalAccepted[] = "Traversal accepted";
inline constexpr char kVersionOrderFailure[] = "Version order failure";
inline constexpr char kBuildIdentityFailure[] = "Built without hv_version or with a placeholder manifest address";
inline constexpr char kManifestParseFailure[] = "Manifest parse failure";

// The case functions, replaced by tests; every empty one is the real one.
struct SelfTestCases {
  std::function<std::string(const std::filesystem::path&)> gamePictures;
  std::function<std::string(const std::filesystem::path&)> update;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> titlePicture;
  std::function<std::string(const std::filesystem::path&)> journalRecovery;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> fileUpdate;
  std::function<std::string(const std::filesystem::path&, const TestFileHasher&)> portableUpdate;
  std::function<std::string(const std::filesystem::path&)> inspectRollback;
  std::function<std::string(const std::filesystem::path&)> uninstall;
};

// The driver's own operations, replaced by tests; every empty one is the
// real one (the scratch folder: NewSelfTestFolder()).
struct SelfTestSeams {
  SelfTestCases cases;
  std::filesystem::path scratch;
  std::function<std::filesystem::path(const std::filesystem::path&, const std::string&)> safeJoin;
  std::function<GameSourceCheck(const std::filesystem::path&)> inspectSource;
  std::function<int(std::string_view, std::string_view)> compareVersions;
  std::optional<std::string> versionText;  // VersionText()
  std::optional<std::string> queryUrl;     // update::ReleaseQueryUrl()
  std::optional<std::string> releaseHost;  // the build's release query host
  std::function<std::optional<update::Release>(std::string_view body, std::string_view system)> parseRelease;
};

// Runs the steps above and writes the PASS line, with no line end, into
// `result` (truncated; whatever file is there is overwritten). A result
// file that cannot be opened or written throws std::runtime_error
// "cannot write the result file": the PASS line is never claimed unwritten.
void RunSelfTest(const std::filesystem::path& result, const SelfTestSeams& seams = {});

// Step 1: throws "Traversal accepted" when `safeJoin` accepts "../escape"
// below "C:/test"; the refusal it is expected to throw is swallowed.
void CheckPathContainment(
    const std::function<std::filesystem::path(const std::filesystem::path&, const std::string&)>& safeJoin);

// Steps 2 and 3 below `root` (made when missing): the fake dump
// root/CUSA58203-app/dump holding chunk1.psarc ("PSAR" and 60 zero bytes),
// texture.qar (64 zero bytes but "aq" at offsets 50 and 51) and
// pathid_list_ps4.bin ("/Assets/qorv/level/hv14_hallway/" and 40 "x"), then
// the input checks through `inspect`, each adding its word on failure:
//   the root                     a game folder at the dump   " folder-not-found"
//   chunk1.psarc renamed to      still taken, under that     " renamed-not-found"
//     data_ps4.psarc             name
//   that archive without "PSAR"  refused                     " encrypted-accepted"
//   the archive restored, the    taken, a note naming        " region-refused"
//     dump's param.sfo saying      "Europe"
//     title id CUSA58214
//   the game picture cases in root/"icon"                    their own words
//   root/other-game: the two     refused                     " other-game-accepted"
//     archives, param.sfo of
//     CUSA99999 and other_list.bin
//     ("/Assets/other/level/" and 40 "x")
// An inspection that throws counts as a refusal. Returns the words in that
// order; "" when all held. Errors of writing the files leave.
std::string SelfTestInputFormats(const std::filesystem::path& root,
                                 const std::function<GameSourceCheck(const std::filesystem::path&)>& inspect,
                                 const std::function<std::string(const std::filesystem::path&)>& gamePictures);

// Step 5: the cases below `scratch` in their order; their words in order,
// "" when all held. A case's own exception passes unchanged.
std::string RunSelfTestCases(const std::filesystem::path& scratch, const SelfTestCases& cases = {});

// Step 8: whether `compare` orders the four pairs: "0.10.0" after "0.9.2",
// "v0.2.0" equal to "0.2.0", "0.2.0-rc1" before "0.2.0", "0.1" equal to
// "0.1.0".
bool VersionOrderHolds(const std::function<int(std::string_view, std::string_view)>& compare);

// Step 9: whether the build names a real version (not "0.0.0-dev") and the
// query address contains the release host followed by "/" (an empty host
// contains nothing).
bool BuildIdentityHolds(std::string_view versionText, std::string_view queryUrl, std::string_view releaseHost);

// Step 10: whether `parse` reads a plain release document with its own
// "url" and "windows" and "linux" entries as version "0.2.0" with this
// system's entry's address, and refuses {"notes":1}.
bool ManifestParsingHolds(
    const std::function<std::optional<update::Release>(std::string_view, std::string_view)>& parse);

// A scratch folder of a new name in the system's temporary folder (the
// filesystem_error of "temp_directory_path" when there is none).
std::filesystem::path NewSelfTestFolder();

}  // namespace hv::setup
