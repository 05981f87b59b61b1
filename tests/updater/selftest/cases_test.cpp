// The case functions of the self-test on a scratch folder: clean, and with
// one fault planted below the folder each is handed (they clear nothing), so
// that the labels of the failing check come out exactly. The driver that
// runs them is tested in run_self_test_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/scratch.h"
#include "updater/selftest/self_test_file_update.h"
#include "updater/selftest/self_test_journal.h"
#include "updater/selftest/self_test_portable_update.h"
#include "updater/selftest/self_test_title_picture.h"
#include "updater/selftest/title_picture_fixture.h"
#include "updater/selftest/self_test_unicode_rollback.h"
#include "updater/selftest/self_test_pictures.h"
#include "updater/selftest/self_test_uninstall.h"
#include "updater/selftest/self_test_update.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/game_folder.h"
#include "updater/source/source_survey.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

std::string Hash(const fs::path& file) { return HashWholeFile(file); }

TEST(SelfTestGamePictures, PassesOnAScratchFolderAndLeavesItsFiles) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestGamePictures(dir / "icon"), "");
  EXPECT_EQ(ReadTestFile(dir / "icon/dump/sce_sys/icon0.png"), "not a png file");
  EXPECT_EQ(ReadTestFile(dir / "icon/game.pkg").size(), 210u);
  EXPECT_FALSE(fs::exists(dir / "icon/missing"));
}

TEST(SelfTestGamePictures, AFolderInPlaceOfTheIconFailsTheFolderIconCaseOnly) {
  test::ScratchDir dir;
  fs::create_directories(dir / "icon/dump/sce_sys/icon0.png");
  EXPECT_EQ(SelfTestGamePictures(dir / "icon"), " folder-icon");
}

TEST(SelfTestGamePictures, APicturePlantedBesideThePackageIsNotTakenForTheEncryptedIcon) {
  // The lookup falls back from a package to the folder that holds it; the
  // cases rely on that folder holding no sce_sys.
  test::ScratchDir dir;
  WriteTestFile(dir / "icon/sce_sys/icon0.png", std::string(kSelfTestPicture, 8));
  EXPECT_EQ(SelfTestGamePictures(dir / "icon"), " encrypted-icon");
}

TEST(SelfTestUpdate, PassesOnAScratchFolderAndLeavesItsFolders) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestUpdate(dir / "update"), "");
  for (const char* folder : {"with/HV", "without/HV", "rollback0/HV", "rollback2/HV", "rollback5/HV",
                             "reserved-data/HV", "write-probe", "custom install location/HV/data"}) {
    EXPECT_TRUE(fs::is_directory(dir / "update" / folder)) << folder;
  }
  EXPECT_EQ(ReadTestFile(dir / "update/with/HV/hv"), "new exe");
  EXPECT_EQ(ReadTestFile(dir / "update/reserved-data/HV/data/hv.log"), "user folder log");
  EXPECT_EQ(ReadTestFile(dir / "update/rollback5/HV/hv"), "old exe");
}

TEST(SelfTestUpdate, AFolderInTheWayOfTheNewShaderFailsTheSwapAndTheSameVersionQuestion) {
  test::ScratchDir dir;
  fs::create_directories(dir / "update/with/HV/shaders/b.spv");
  EXPECT_EQ(SelfTestUpdate(dir / "update"),
            " swap (manifest): A file or folder is in the way of shaders/b.spv. same-version-question");
}

TEST(SelfTestUpdate, ALeftoverWriteProbeFailsTheWriteProbeCase) {
  test::ScratchDir dir;
  fs::create_directories(dir / "update/write-probe/.hv-write-probe-selftest");
  EXPECT_EQ(SelfTestUpdate(dir / "update"), " write-probe-writable-folder: The test folder is not writable.");
}

TEST(SelfTestUpdate, ASecondRunOnTheSameRootFindsTheFirstRunsFolders) {
  // Nothing is cleared: "with"/HV is at 0.2.0 already, so the inspection of
  // the first variant no longer sees version 0.0.9 and the counts change.
  test::ScratchDir dir;
  ASSERT_EQ(SelfTestUpdate(dir / "update"), "");
  const std::string second = SelfTestUpdate(dir / "update");
  EXPECT_NE(second, "");
  EXPECT_EQ(second.rfind(" ", 0), 0u) << second;
}

TEST(SelfTestUpdate, AScratchFolderThatCannotBeMadeLeavesUnhandled) {
  test::ScratchDir dir;
  WriteTestFile(dir / "update", "a file, not a folder");
  EXPECT_THROW((void)SelfTestUpdate(dir / "update"), fs::filesystem_error);
}

fs::path Utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

const std::string kBase = "\xC5\xA0 \xC4\xB0 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80";
const std::string kInstall = "install-\xC5\xA0-\xC4\xB0-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-\xF0\x9F\x98\x80";

TEST(SelfTestInspectRollback, PassesAlsoBelowAFolderWithBlanksAndNonAsciiLetters) {
  test::ScratchDir dir;
  for (const fs::path& scratch : {dir / "plain", dir.path() / Utf8("scratch \xC3\xA9t\xC3\xA9 \xE2\x82\xAC")}) {
    EXPECT_EQ(SelfTestInspectRollback(scratch), "") << scratch;
    const fs::path parent = scratch / Utf8(kBase) / Utf8(kInstall);
    EXPECT_EQ(ReadTestFile(parent / "HV/hv"), "new executable");
    EXPECT_EQ(ReadTestFile(parent / ".hv-update-test/hv"), "rollback executable") << "the undo put it back";
    EXPECT_TRUE(fs::exists(parent / ".hv-update-old-test"));
  }
}

TEST(SelfTestInspectRollback, TheVoicePathComesBackFromTheRecordByteForByte) {
  test::ScratchDir dir;
  ASSERT_EQ(SelfTestInspectRollback(dir.path()), "");
  const std::string record = ReadTestFile(dir.path() / Utf8(kBase) / Utf8(kInstall) / "HV/hv-install-manifest.txt");
  // The record of the install case: the staged one of version 0.2.0.
  EXPECT_EQ(record, "hv-port-install 1\nversion=0.2.0\n");
}

TEST(SelfTestInspectRollback, AFolderInPlaceOfTheProgramEndsTheInstallCases) {
  test::ScratchDir dir;
  fs::create_directories(dir.path() / Utf8(kBase) / Utf8(kInstall) / "HV/hv");
  EXPECT_EQ(SelfTestInspectRollback(dir.path()), " install-update:A file or folder is in the way of hv.");
}

TEST(SelfTestInspectRollback, ADumpWithoutItsTextureArchiveFailsOnlyTheSourceCase) {
  test::ScratchDir dir;
  // The texture archive's place taken by a folder: the dump has no texture
  // archive, the install cases still run.
  fs::create_directories(dir.path() / Utf8(kBase) / Utf8("dump-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E") /
                         Utf8("texture-\xC5\xA0.qar"));
  const std::string tags = SelfTestInspectRollback(dir.path());
  EXPECT_TRUE(tags == " source" || tags.rfind(" source:", 0) == 0) << tags;
}

TEST(SelfTestUninstall, PassesAndRemovesItsFolder) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestUninstall(dir / "uninstall"), "");
  EXPECT_FALSE(fs::exists(dir / "uninstall"));
}

TEST(SelfTestUninstall, PlantedFaults) {
  const struct {
    const char* planted;
    const char* expected;
  } cases[] = {
      {"remove-all/extra.txt", " uninstall-full-root"},
      {"keep-data/shaders/a.spv/inside.txt", " uninstall-keep-counts uninstall-keep-leftovers"},
  };
  for (const auto& item : cases) {
    test::ScratchDir dir;
    WriteTestFile(dir / "uninstall" / item.planted, "planted");
    EXPECT_EQ(SelfTestUninstall(dir / "uninstall"), item.expected) << item.planted;
    EXPECT_FALSE(fs::exists(dir / "uninstall"));
  }
}

TEST(SelfTestFileUpdate, PassesOnAScratchFolderAndRemovesIt) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestFileUpdate(dir / "files", Hash), "");
  EXPECT_FALSE(fs::exists(dir / "files"));
}

TEST(SelfTestFileUpdate, PlantedFaults) {
  // The cases clear nothing before building, so a planted entry stays and
  // shows in exactly one check.
  struct Planted {
    const char* path;
    const char* expected;
  };
  for (const Planted& item : {Planted{"old/HV/shaders/extra.spv", " files-tree: +shaders/extra.spv"},
                              Planted{"undo0/planted", " files-left-planted"}}) {
    test::ScratchDir dir;
    WriteTestFile(dir / "files" / item.path, "x");
    EXPECT_EQ(SelfTestFileUpdate(dir / "files", Hash), item.expected) << item.path;
    EXPECT_FALSE(fs::exists(dir / "files"));
  }
}

TEST(SelfTestFileUpdate, AFolderInTheWayOfTheNewVoiceModelEndsTheCasesWithTheTransactionsMessage) {
  test::ScratchDir dir;
  fs::create_directories(dir / "files/old/HV/voice/models/new.bin");
  const std::string result = SelfTestFileUpdate(dir / "files", Hash);
  EXPECT_EQ(result.rfind(" files-update: ", 0), 0u) << result;
  EXPECT_FALSE(fs::exists(dir / "files"));
}

TEST(SelfTestFileUpdate, AHasherThatFailsForTheReleaseIsReportedOnceAndTheFolderGoes) {
  // The payload is built with the real hash, then every later hash throws:
  // the fresh installation's extraction fails first.
  test::ScratchDir dir;
  int calls = 0;
  const TestFileHasher failing = [&calls](const fs::path& file) {
    if (++calls > 6) throw std::runtime_error("hash refused");
    return HashWholeFile(file);
  };
  EXPECT_EQ(SelfTestFileUpdate(dir / "files", failing), " files-update: hash refused");
  EXPECT_FALSE(fs::exists(dir / "files"));
}

TEST(SelfTestJournalRecovery, PassesOnAScratchFolderAndRemovesIt) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestJournalRecovery(dir / "journal"), "");
  EXPECT_FALSE(fs::exists(dir / "journal"));
}

TEST(SelfTestJournalRecovery, AFolderInTheWayOfTheNewShaderFailsTheFirstCrashStepOnly) {
  test::ScratchDir dir;
  fs::create_directories(dir / "journal/crash0/HV/shaders/b.spv");
  EXPECT_EQ(SelfTestJournalRecovery(dir / "journal"),
            " journal-swap: A file or folder is in the way of shaders/b.spv. journal-not-left-at-0");
  EXPECT_FALSE(fs::exists(dir / "journal"));
}

TEST(SelfTestJournalRecovery, AJournalThatCannotBeWrittenFailsThatCrashStepsSwap) {
  // A folder with an entry in the journal's place: the swap refuses before
  // it moves anything, so there is no journal to recover from.
  test::ScratchDir dir;
  fs::create_directories(dir / "journal/crash3/HV/data/update-journal.txt/x");
  EXPECT_EQ(SelfTestJournalRecovery(dir / "journal"),
            " journal-swap: Could not write the update journal. journal-not-left-at-3");
}

TEST(MakeUpdateScratch, ThreeStagedEntriesWithEmptyDigestsAndNoBackupFolder) {
  test::ScratchDir dir;
  const std::vector<InstalledFile> staged = MakeUpdateScratch(dir / "c/HV", dir / "c/.hv-update-t");
  ASSERT_EQ(staged.size(), 3u);
  EXPECT_EQ(staged[0].path, "hv");
  EXPECT_EQ(staged[1].path, "shaders/a.spv");
  EXPECT_EQ(staged[2].path, "shaders/b.spv");
  for (const InstalledFile& file : staged) EXPECT_EQ(file.sha256, "");
  EXPECT_FALSE(fs::exists(dir / "c/.hv-update-old-t"));
  EXPECT_EQ(ReadTestFile(dir / "c/.hv-update-t/hv-install-manifest.txt"), "hv-port-install 1\nversion=9.9.9\n");
  EXPECT_EQ(ReadTestFile(dir / "c/HV/data/hv.ini"), "settings");
}

TEST(JournalAccepted, WritesTheTextWhereTheJournalLiesAndLeavesIt) {
  test::ScratchDir dir;
  const fs::path installation = dir / "evil/HV";
  EXPECT_FALSE(JournalAccepted(installation, "not a journal\n"));
  EXPECT_EQ(ReadTestFile(installation / "data/update-journal.txt"), "not a journal\n");
  const std::string parent = fs::absolute(dir / "evil").string();
  const std::string good = "hv-update-journal 1\nstate=swapping\ninstall=" + fs::absolute(installation).string() +
                           "\nstaging=" + parent + "/.hv-update-x\nbackup=" + parent + "/.hv-update-old-x\nstep=r hv\n";
  EXPECT_TRUE(JournalAccepted(installation, good));
  EXPECT_FALSE(fs::exists(dir / "evil/.hv-update-x"));
  EXPECT_EQ(ReadTestFile(installation / "data/update-journal.txt"), good);
}

TEST(SelfTestPortableUpdate, PassesOnAScratchFolderAndRemovesIt) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestPortableUpdate(dir / "portable", Hash), "");
  EXPECT_FALSE(fs::exists(dir / "portable"));
}

TEST(SelfTestPortableUpdate, APlantedEntryBesideTheFailingCopyIsALeftover) {
  test::ScratchDir dir;
  WriteTestFile(dir / "portable/undo/planted", "x");
  EXPECT_EQ(SelfTestPortableUpdate(dir / "portable", Hash), " portable-left-planted");
  EXPECT_FALSE(fs::exists(dir / "portable"));
}

TEST(SelfTestPortableUpdate, AnInstallRecordPlantedInTheCopyEndsTheUpdateWithItsRefusal) {
  // A record makes the copy an installation: never portable, so the update refuses it.
  test::ScratchDir dir;
  WriteTestFile(dir / "portable/copy/HV/hv-install-manifest.txt", "hv-port-install 1\nversion=1.0.0\n");
  EXPECT_EQ(SelfTestPortableUpdate(dir / "portable", Hash),
            " portable-taken-as-install portable-inspect portable-update: This folder is not a Halvane PC Zeda "
            "portable copy (no hv-files.json naming the game).");
}

TEST(SelfTestTitlePictureUpdate, PassesOnAScratchFolderAndRemovesIt) {
  test::ScratchDir dir;
  EXPECT_EQ(SelfTestTitlePictureUpdate(dir / "title-picture", Hash), "");
  EXPECT_FALSE(fs::exists(dir / "title-picture"));
}

TEST(SelfTestTitlePictureUpdate, PlantedFaults) {
  struct Planted {
    const char* folder;
    const char* expected;
  };
  for (const Planted& item : {
           Planted{"games/Halvane PC Zeda/.hv-planted", " title-work-folder-inside-install"},
           // The European game folder's place taken: the region group ends at its rename.
           Planted{"eu/Halvane PC Zeda/CUSA58214/x", nullptr},
       }) {
    test::ScratchDir dir;
    fs::create_directories(dir / "title-picture" / item.folder);
    const std::string result = SelfTestTitlePictureUpdate(dir / "title-picture", Hash);
    if (item.expected) {
      EXPECT_EQ(result, item.expected) << item.folder;
    } else {
      EXPECT_EQ(result.rfind(" region: ", 0), 0u) << result;
      EXPECT_NE(result.find("rename"), std::string::npos) << result;
    }
    EXPECT_FALSE(fs::exists(dir / "title-picture"));
  }
}

TEST(SelfTestTitlePictureUpdate, AFileInTheSideInstallationsGameFolderPlaceEndsTheGuessGroupOnly) {
  // The side installation cannot be written: the guess group ends with the
  // writer's error, and the groups before and after it still pass.
  test::ScratchDir dir;
  WriteTestFile(dir / "title-picture/side/Halvane PC Zeda/CUSA58203", "in the way");
  const std::string result = SelfTestTitlePictureUpdate(dir / "title-picture", Hash);
  EXPECT_EQ(result.rfind(" title-guess: ", 0), 0u) << result;
  EXPECT_EQ(result.find(" region"), std::string::npos) << result;
}

TEST(SelfTestTitlePictureUpdate, TheAsianDumpsSourceDescriptionStartsWithItsThreeLines) {
  // What the region group looks for anywhere in source.txt stands at its
  // very start, as the dump copy writes it.
  test::ScratchDir dir;
  const fs::path dump = dir / "dump";
  WriteTestFile(dump / "chunk1.psarc", "PSAR dump archive");
  WriteTestFile(dump / "texture.qar", MinimalTextureArchive());
  WriteTestFile(dump / "pathid_list_ps4.bin", "/Assets/qorv/level/hv14_hallway/" + std::string(40, 'x'));
  WriteTestFile(dump / "sce_sys/pic1.png", TitleTestPicture());
  WriteTestFile(dump / "sce_sys/param.sfo", BuildTestParamSfo("CUSA09999", "HP7302-CUSA09999_00-HHHHHHHHVVVVVVVV"));
  const GameSourceCheck check = InspectGameSource(dump);
  CopyGameFilesFromFolder(check.info, dir / "copy");
  const std::string expected = "content_id=HP7302-CUSA09999_00-HHHHHHHHVVVVVVVV\ntitle_id=CUSA09999\nregion=Asia";
  ASSERT_EQ(expected.size(), 78u);
  EXPECT_EQ(ReadTestFile(dir / "copy/source.txt").substr(0, 78), expected);
  EXPECT_EQ(ReadTestFile(dir / "copy/chunk1.psarc"), "PSAR dump archive");
}

}  // namespace
}  // namespace hv::setup
