/*
 * Runs the self-test as one straight sequence that ends in writing the result file. The input
 * checks and the cases return failure words, which are gathered so that one run can report
 * several, while the containment, version, identity and parse checks throw at once. The scratch
 * folder is the shared state: the input checks alter one fake dump step by step, so each depends
 * on what the step before left there. Each operation can be replaced through the seams, and an
 * unset seam falls back to the real function.
 */
#include "updater/selftest/run_self_test.h"

#include <fstream>
#include <stdexcept>
#include <utility>

#include "core/process.h"
#include "update/check/checker.h"
#include "update/release/build_settings.h"
#include "update/release/version.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/self_test_file_update.h"
#include "updater/selftest/self_test_journal.h"
#include "updater/selftest/self_test_pictures.h"
#include "updater/selftest/self_test_portable_update.h"
#include "updater/selftest/self_test_title_picture.h"
#include "updater/selftest/self_test_unicode_rollback.h"
#include "updater/selftest/self_test_uninstall.h"
#include "updater/selftest/self_test_update.h"
#include "updater/selftest/title_picture_fixture.h"
#include "updater/setup/install_entry.h"
#include "updater/setup/payload_names.h"
#include "updater/source/source_survey.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

using Inspect = std::function<GameSourceCheck(const fs::path&)>;

// The inspection's answer; none when it refused the source.
std::optional<GameSourceCheck> Inspected(const Inspect& inspect, const fs::path& path) {
  // Turns a refusal by exception into an empty answer, so that a check can expect either outcome.
  // Something thrown that is not a std::exception still passes through.
  try {
    return inspect(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Compares the text of the paths without asking the disk: "a/./b" equals "a/b", but links are not
// resolved and a difference in case counts.
bool SameFolder(const fs::path& a, const fs::path& b) {
  return a.lexically_normal().generic_string() == b.lexically_normal().generic_string();
}

// Finds the text anywhere inside a note, with case significant.
bool AnyNoteHolds(const GameSourceInfo& info, std::string_view text) {
  for (const std::string& note : info.notes) {
    if (note.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void CheckPathContainment(const std::function<fs::path(const fs::path&, const std::string&)>& safeJoin) {
  bool accepted = false;
  try {
    (void)safeJoin("C:/test", "../escape");
    accepted = true;
  } catch (const std::exception&) {
    // The refusal this check expects.
  }
  // Thrown outside the try block, because the handler above would swallow this std::runtime_error
  // as if it were the expected refusal.
  if (accepted) throw std::runtime_error(kTraversalAccepted);
}

std::string SelfTestInputFormats(const fs::path& root, const Inspect& inspect,
                                 const std::function<std::string(const fs::path&)>& gamePictures) {
  const fs::path dump = root / "CUSA58203-app" / "dump";
  fs::create_directories(dump);
  WriteTestFile(dump / "chunk1.psarc", FileUpdateChunkArchive());
  WriteTestFile(dump / "texture.qar", MinimalTextureArchive());
  WriteTestFile(dump / "pathid_list_ps4.bin", FileUpdatePathList());

  std::string failures;
  const std::optional<GameSourceCheck> found = Inspected(inspect, root);
  // The inspection is given the root, so it has to find the dump two folders further down and
  // report that folder.
  if (!found || found->kind != SourceKind::GameFolder || !SameFolder(found->path, dump)) {
    failures += " folder-not-found";
  }

  // A release that names its chunk archive otherwise.
  const fs::path renamed = dump / "data_ps4.psarc";
  fs::rename(dump / "chunk1.psarc", renamed);
  const std::optional<GameSourceCheck> other = Inspected(inspect, root);
  // Checking the file name as well proves that the answer follows the archive and not merely that
  // some game folder was found.
  if (!other || other->kind != SourceKind::GameFolder || other->info.psarcPath.filename() != "data_ps4.psarc") {
    failures += " renamed-not-found";
  }

  // An archive still encrypted has no "PSAR" head and must be refused.
  WriteTestFile(renamed, std::string(64, '\0'));
  // Here an answer is the failure. The texture archive and path list are still valid, so the chunk
  // archive's missing head is the one thing changed since the accepted inspection.
  if (Inspected(inspect, root)) failures += " encrypted-accepted";

  // The European release, told by its title id.
  WriteTestFile(renamed, FileUpdateChunkArchive());
  // The chunk archive must be whole again before this step, otherwise a refusal would come from
  // its head and not from the title id.
  WriteTestFile(dump / "sce_sys" / "param.sfo", BuildTestParamSfo("CUSA58214", ""));
  const std::optional<GameSourceCheck> europe = Inspected(inspect, root);
  if (!europe || europe->kind != SourceKind::GameFolder || !AnyNoteHolds(europe->info, "Europe")) {
    failures += " region-refused";
  }

  failures += gamePictures(root / "icon");

  // Another game on the same engine: the archive pair, but neither a title
  // of this game nor a path list naming its levels.
  const fs::path foreign = root / "other-game";
  // Created after the last inspection of the root, so those searches had no second archive pair
  // below them. Both archives here are valid, which leaves the title id and the path list as the
  // grounds for refusal.
  WriteTestFile(foreign / "chunk1.psarc", FileUpdateChunkArchive());
  WriteTestFile(foreign / "texture.qar", MinimalTextureArchive());
  WriteTestFile(foreign / "other_list.bin", "/Assets/other/level/" + std::string(40, 'x'));
  WriteTestFile(foreign / "sce_sys" / "param.sfo", BuildTestParamSfo("CUSA99999", ""));
  if (Inspected(inspect, foreign)) failures += " other-game-accepted";
  return failures;
}

std::string RunSelfTestCases(const fs::path& scratch, const SelfTestCases& cases) {
  // An empty function selects the real case, so a test can replace one case and keep the others.
  const auto update = cases.update ? cases.update : SelfTestUpdate;
  const auto titlePicture = cases.titlePicture ? cases.titlePicture : SelfTestTitlePictureUpdate;
  const auto journalRecovery = cases.journalRecovery ? cases.journalRecovery : SelfTestJournalRecovery;
  const auto fileUpdate = cases.fileUpdate ? cases.fileUpdate : SelfTestFileUpdate;
  const auto portableUpdate = cases.portableUpdate ? cases.portableUpdate : SelfTestPortableUpdate;
  const auto inspectRollback = cases.inspectRollback ? cases.inspectRollback : SelfTestInspectRollback;
  const auto uninstall = cases.uninstall ? cases.uninstall : SelfTestUninstall;
  const TestFileHasher hashFile = [](const fs::path& file) { return HashWholeFile(file); };
  std::string failures;
  failures += update(scratch / "update");
  failures += titlePicture(scratch / "title-picture", hashFile);
  failures += journalRecovery(scratch / "journal");
  failures += fileUpdate(scratch / "files", hashFile);
  failures += portableUpdate(scratch / "portable", hashFile);
  // This case gets the scratch folder itself, in which the cases before it have already worked, so
  // it cannot count on finding the folder empty.
  failures += inspectRollback(scratch);
  failures += uninstall(scratch / "uninstall");
  return failures;
}

bool VersionOrderHolds(const std::function<int(std::string_view, std::string_view)>& compare) {
  // The first pair fails under a plain text comparison, where "0.10.0" sorts before "0.9.2"
  // because '1' is less than '9'. The others cover a leading "v", a pre-release suffix and a
  // missing last number.
  return compare("0.10.0", "0.9.2") > 0 && compare("v0.2.0", "0.2.0") == 0 && compare("0.2.0-rc1", "0.2.0") < 0 &&
         compare("0.1", "0.1.0") == 0;
}

bool BuildIdentityHolds(std::string_view versionText, std::string_view queryUrl, std::string_view releaseHost) {
  // The empty host needs its own test: the search below would look for "/" alone and find it in
  // any ordinary address.
  if (versionText == "0.0.0-dev" || releaseHost.empty()) return false;
  return queryUrl.find(std::string(releaseHost) + "/") != std::string_view::npos;
}

bool ManifestParsingHolds(
    const std::function<std::optional<update::Release>(std::string_view, std::string_view)>& parse) {
  static constexpr std::string_view kDocument =
      R"({"version":"0.2.0","notes":"x","url":"https://example.invalid/halvane/0.2.0",)"
      R"("platforms":{"windows":{"url":"https://example.invalid/halvane/0.2.0/windows"},)"
      R"("linux":{"url":"https://example.invalid/halvane/0.2.0/linux"}}})";
  const std::string_view system = update::PlatformName();
  const std::optional<update::Release> release = parse(kDocument, system);
  // The document's top-level address differs from both platform addresses, so a parser that
  // returns it instead of this system's entry fails. On Linux the expected address ends in
  // "/0.2.0/linux".
  if (!release || release->version != "0.2.0" ||
      release->url != "https://example.invalid/halvane/0.2.0/" + std::string(system)) {
    return false;
  }
  return !parse(R"({"notes":1})", system);
}

void RunSelfTest(const fs::path& result, const SelfTestSeams& seams) {
  // Runs before any scratch folder exists, so a failure here leaves nothing on disk.
  CheckPathContainment(seams.safeJoin ? seams.safeJoin : SafeJoin);

  const fs::path scratch = seams.scratch.empty() ? NewSelfTestFolder() : seams.scratch;
  const Inspect inspect = seams.inspectSource ? seams.inspectSource : InspectGameSource;
  const auto pictures = seams.cases.gamePictures ? seams.cases.gamePictures : SelfTestGamePictures;
  std::string failures = SelfTestInputFormats(scratch, inspect, pictures);
  // Clears the fake dump and the other game, so that the cases cannot come across them.
  fs::remove_all(scratch);

  // The cases start on an empty scratch folder.
  fs::create_directories(scratch);
  failures += RunSelfTestCases(scratch, seams.cases);
  fs::remove_all(scratch);
  // Each of the driver's own words starts with a space, so two failures read "Self test failed:
  // folder-not-found region-refused". The folder is already gone by now; an exception from a case
  // skips that removal.
  if (!failures.empty()) throw std::runtime_error(kSelfTestFailed + failures);

  const auto compare = seams.compareVersions ? seams.compareVersions : update::CompareVersions;
  if (!VersionOrderHolds(compare)) throw std::runtime_error(kVersionOrderFailure);

  // These three seams are optionals and not tested for emptiness, so a test can pass an empty
  // text, such as an empty host, and have it used.
  const std::string version = seams.versionText ? *seams.versionText : std::string(VersionText());
  const std::string queryUrl = seams.queryUrl ? *seams.queryUrl : update::ReleaseQueryUrl();
  const std::string host =
      seams.releaseHost ? *seams.releaseHost : std::string(update::BuildReleaseHosts().api);
  if (!BuildIdentityHolds(version, queryUrl, host)) throw std::runtime_error(kBuildIdentityFailure);

  if (!ManifestParsingHolds(seams.parseRelease ? seams.parseRelease : update::ParseRelease)) {
    throw std::runtime_error(kManifestParseFailure);
  }

  // Opened only after all checks have held, so a failed run leaves an earlier result file as it
  // was.
  std::ofstream out(result, std::ios::binary | std::ios::trunc);
  out << kSelfTestPassed;
  // Closing flushes the buffered line, so the test below also sees a write that fails only at that
  // point, as well as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write the result file");
}

// Only composes the path. The folder itself comes into being when SelfTestInputFormats creates the
// dump below it.
fs::path NewSelfTestFolder() {
  return fs::temp_directory_path() / (std::string(kSelfTestFolderPrefix) + "{" + NewInstallToken() + "}");
}

}  // namespace hv::setup
