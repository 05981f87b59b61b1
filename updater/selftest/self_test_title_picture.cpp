/*
 * Runs the real install transaction over scratch installations and scratch dumps, and gathers a
 * tag for each expectation that fails in one string. Run builds the payload, then calls three
 * groups through Guarded. A group hands Update a source path, or an empty one for no source, and
 * reads the folders back from disk. The runs inside the first and third groups build on what the
 * run before left, so their order matters, while the groups themselves use separate folders and
 * share the payload and the result string.
 */
#include "updater/selftest/self_test_title_picture.h"

#include <exception>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/check/install_files.h"
#include "update/journal/update_paths.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/title_picture_fixture.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_paths.h"
#include "updater/setup/install_transaction.h"
#include "updater/source/release.h"
#include "updater/source/source_survey.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The blanks in this name take every run through a path with spaces.
constexpr char kInstallName[] = "Halvane PC Zeda";
// Has to match the ids that Regions writes into param.sfo. The three lines are searched for as one
// piece, so their order and line breaks count as well.
constexpr char kAsianSource[] = "content_id=HP7302-CUSA09999_00-HHHHHHHHVVVVVVVV\ntitle_id=CUSA09999\nregion=Asia";

// Good for one Run, which moves the result out and deletes the scratch folder.
class TitlePictureCases {
 public:
  TitlePictureCases(fs::path scratch, const TestFileHasher& hashFile)
      : scratch_(std::move(scratch)),
        hashFile_(hashFile),
        picture_(TitleTestPicture()),
        archive_(MinimalTextureArchive()) {}

  std::string Run() {
    // The payload has no shaders/gone.spv, which is why TitleUpdate can expect that file to
    // disappear. It must be built before the first Update, which reads payload_.
    payload_ = BuildTestPayload(scratch_ / "payload-scratch",
                                {{update::kGameProgramName, "new exe"}, {"shaders/new.spv", "new shader"}}, hashFile_);
    // This dump and the installation below serve TitleUpdate alone; the other groups write their
    // own under side/ and eu/, so a group that ends early does not spoil the next.
    WriteDump(FarDump(), picture_, "CUSA58203", "");
    WriteTitleTestInstallation(Installation(), archive_);
    Guarded(" title-update: ", [this] { TitleUpdate(); });
    Guarded(" title-guess: ", [this] { TitleGuess(); });
    Guarded(" region: ", [this] { Regions(); });
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    return std::move(result_);
  }

 private:
  // Already on disk when run "a" expects no picture, so it must lie where the transaction does not
  // find it unaided: under elsewhere/, not beside the installation in games/.
  fs::path FarDump() const { return scratch_ / "elsewhere" / "deep" / "dump" / "CUSA58203-app"; }
  fs::path Installation() const { return scratch_ / "games" / kInstallName; }

  // Tags go straight into result_, so those set before a throw survive it: a failed dump check
  // followed by an exception gives " title-dump title-update: <message>". Something thrown that is
  // not a std::exception passes through and ends Run.
  template <typename Group>
  void Guarded(const char* tag, Group group) {
    try {
      group();
    } catch (const std::exception& error) {
      result_ += tag;
      result_ += error.what();
    }
  }

  void Tag(const char* tag) { result_ += tag; }

  // A dump's title folder: its title picture and its param.sfo.
  void WriteDump(const fs::path& dump, const std::string& picture, const std::string& titleId,
                 const std::string& contentId) const {
    WriteTestFile(dump / "sce_sys" / "pic1.png", picture);
    WriteTestFile(dump / "sce_sys" / "param.sfo", BuildTestParamSfo(titleId, contentId));
  }

  // Builds a new platform over the same payload for every run; the callers give each run its own
  // id, "a" to "g".
  InstallOutcome Update(const fs::path& source, const fs::path& installation, const std::string& id) const {
    return RunInstallTransaction(source, installation, false, MakeTitlePicturePlatform(id, payload_, hashFile_));
  }

  // One installation goes through all four runs. "a" and "b" must leave the picture absent, "c"
  // brings it and records its source, and "d" can succeed only through that record.
  void TitleUpdate() {
    const fs::path installation = Installation();
    const fs::path picture = installation / "CUSA58203" / "sce_sys" / "pic1.png";

    InstallOutcome outcome = Update({}, installation, "a");
    if (!outcome.updated) Tag(" title-update-not-update");
    if (fs::exists(picture) || !outcome.pictureMissing) Tag(" title-empty-field");
    if (ReadTestFile(installation / update::kGameProgramName) != "new exe" ||
        ReadTestFile(installation / "shaders" / "new.spv") != "new shader") {
      Tag(" title-new-files");
    }
    if (fs::exists(installation / "shaders" / "gone.spv")) Tag(" title-obsolete-kept");
    if (ReadTestFile(installation / "mods" / "mine" / "init.lua") != "player mod" ||
        ReadTestFile(installation / "data" / "hv.ini") != "settings" ||
        ReadTestFile(installation / "data" / "saves" / "progress.dat") != "save") {
      Tag(" title-player-files");
    }
    if (fs::exists(UpdateJournalPath(installation))) Tag(" title-journal-left");

    // The picture is still missing after run "a", so the installation's own game folder has
    // nothing to give. The recorded source must stay empty too, or later runs would be sent back
    // to the folder they are to fill.
    outcome = Update(installation / "CUSA58203", installation, "b");
    if (fs::exists(picture) || !InspectInstallFolder(installation).source.empty()) Tag(" title-own-folder");

    outcome = Update(FarDump(), installation, "c");
    if (ReadTestFile(picture) != picture_ || outcome.pictureMissing) Tag(" title-dump");
    // The record holds UTF-8 text, so it is turned into a path first. Making both sides canonical
    // lets differing spellings of one folder, such as through a link, compare equal.
    if (fs::weakly_canonical(FarDump()) !=
        fs::weakly_canonical(update::PathFromUtf8(InspectInstallFolder(installation).source))) {
      Tag(" title-source-not-recorded");
    }

    // Without this removal the picture from run "c" would satisfy the check below, whatever run
    // "d" did.
    fs::remove(picture);
    // With a separator at the end, parent_path() of "games/X/" is "games/X", the installation
    // itself. Work folders placed beside the installation by that rule would land inside it, which
    // the loop below looks for.
    outcome = Update({}, fs::path(installation.native() + "/"), "d");
    if (ReadTestFile(picture) != picture_) Tag(" title-recorded-source");
    for (const fs::directory_entry& entry : fs::directory_iterator(installation)) {
      // rfind with position 0 is a prefix test: ".hv-update-d" matches, "my.hv-file" does not.
      if (PathUtf8(entry.path().filename()).rfind(".hv-", 0) == 0) Tag(" title-work-folder-inside-install");
    }
    if (InspectInstallFolder(installation).version != "9.9.9") Tag(" title-version");
  }

  // Both dumps lie beside the installation and differ in title id and picture content, so
  // comparing the bytes tells the right dump from the wrong one as well as from no find.
  void TitleGuess() {
    const fs::path side = scratch_ / "side";
    const fs::path installation = side / kInstallName;
    WriteTitleTestInstallation(installation, archive_);
    WriteDump(side / "my-dump", picture_, "CUSA58203", "");
    WriteDump(side / "other-game", "not ours", "CUSA99999", "");
    const InstallOutcome outcome = Update({}, installation, "e");
    if (ReadTestFile(installation / "CUSA58203" / "sce_sys" / "pic1.png") != picture_ || outcome.pictureMissing) {
      Tag(" title-guess");
    }
  }

  void Regions() {
    const fs::path installation = scratch_ / "eu" / kInstallName;
    const fs::path dump = scratch_ / "eu" / "dump" / "my-eu-copy";
    const fs::path chunk = installation / "CUSA58214" / "chunk1.psarc";
    WriteTitleTestInstallation(installation, archive_);
    // The fixture writes its game folder as CUSA58203; renaming it makes the installation European
    // and leaves no CUSA58203, so one found later was made by the update.
    fs::rename(installation / "CUSA58203", installation / "CUSA58214");
    // The dump's archive differs from the installed one, so a copy over chunk1.psarc would show in
    // its content even if the outcome did not report it.
    WriteTestFile(dump / "chunk1.psarc", "PSAR dump archive");
    WriteTestFile(dump / "texture.qar", archive_);
    WriteDump(dump, picture_, "CUSA58214", "EP7302-CUSA58214_00-HHHHHHHHVVVVVVVV");

    InstallOutcome outcome = Update(dump, installation, "f");
    if (!outcome.updated || outcome.archivesRestored) Tag(" region-eu-archives-restored");
    if (ReadTestFile(chunk) != kTitleTestOldArchive) Tag(" region-eu-archives-changed");
    if (fs::exists(installation / "CUSA58203")) Tag(" region-eu-stray-folder");
    if (ReadTestFile(installation / "CUSA58214" / "sce_sys" / "pic1.png") != picture_) Tag(" region-eu-picture");
    if (ReadTestFile(installation / "data" / "hv.ini") != "settings" ||
        ReadTestFile(installation / "mods" / "mine" / "init.lua") != "player mod") {
      Tag(" region-eu-player-files");
    }

    outcome = Update({}, installation, "g");
    if (!outcome.updated || outcome.archivesRestored || fs::exists(installation / "CUSA58203") ||
        ReadTestFile(chunk) != kTitleTestOldArchive) {
      Tag(" region-eu-update-without-source");
    }

    const GameSourceCheck european = InspectGameSource(dump);
    if (european.info.titleId != "CUSA58214" || european.info.contentId != "EP7302-CUSA58214_00-HHHHHHHHVVVVVVVV" ||
        RegionName(european.info.titleId, european.info.contentId) != "Europe") {
      Tag(" region-eu-identify");
    }

    // Turns the same dump into an Asian one by overwriting param.sfo. This must follow runs "f"
    // and "g" and the European check, which need the earlier ids.
    WriteTestFile(dump / "pathid_list_ps4.bin", FileUpdatePathList());
    WriteTestFile(dump / "sce_sys" / "param.sfo",
                  BuildTestParamSfo("CUSA09999", "HP7302-CUSA09999_00-HHHHHHHHVVVVVVVV"));
    const GameSourceCheck asian = InspectGameSource(dump);
    if (RegionName(asian.info.titleId, asian.info.contentId) != "Asia") Tag(" region-other-identify");
    const fs::path copy = scratch_ / "eu" / "copy";
    CopyGameFilesFromFolder(asian.info, copy);
    const std::string described = ReadTestFile(copy / "source.txt");
    // The size of the array counts its closing zero byte, hence the minus one. The search allows
    // source.txt to hold other lines around these.
    if (described.size() < sizeof(kAsianSource) - 1 || described.find(kAsianSource) == std::string::npos) {
      Tag(" region-other-source");
    }

    // The pairs mark the borders of the rule: a game folder counts with a suffix or in lower case,
    // but a plain file that merely starts with the same id does not.
    const std::pair<const char*, bool> probes[] = {
        {"CUSA58214/chunk1.psarc", true}, {"CUSA58214-app/", true}, {"cusa58298/texture.qar", true},
        {"CUSA58214.txt", false},         {"shaders/a.spv", false},
    };
    for (const auto& [path, player] : probes) {
      if (IsPlayerPath(path) != player) {
        Tag(" region-player-path");
        break;
      }
    }
  }

  const fs::path scratch_;
  // Held by reference, so the caller's hasher has to outlive this object.
  const TestFileHasher& hashFile_;
  // Written into the dumps and also compared against, so a match proves the bytes were carried
  // over.
  const std::string picture_;
  const std::string archive_;
  std::string payload_;
  std::string result_;
};

}  // namespace

std::string SelfTestTitlePictureUpdate(const fs::path& scratch, const TestFileHasher& hashFile) {
  return TitlePictureCases(scratch, hashFile).Run();
}

}  // namespace hv::setup
