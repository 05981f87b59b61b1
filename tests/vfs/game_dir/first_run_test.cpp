// The first-run screen's flow on scratch installations: what it asks, what it
// tells the player for each refusal, what it records, and the import of a
// package through stand-in extraction helpers.
#include "vfs/game_dir/first_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "text/localize.h"
#include "fake_first_run_ui.h"
#include "platform/files.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/minimal_game.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/game_dir/package_import.h"
#include "vfs/core_packages.h"
#include "vfs/game_dir_record.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using Choice = FirstRunUi::Choice;

// A game folder whose archives mount and hold the core packages (each empty)
// but for those that `without` names.
void WriteMountableGame(const fs::path& folder, const std::vector<std::string_view>& without = {}) {
  test::SyntheticGame game;
  // Leaves out the paths in `without`, so a caller can make a game that mounts but is incomplete.
  for (std::string_view path : kCorePackagePaths) {
    if (std::find(without.begin(), without.end(), path) != without.end()) continue;
    game.packages.push_back({std::string(path), {}});
  }
  game.textures.push_back({"/Assets/qorv/synthetic/checker.ftex", test::ToBytes("texture\n")});
  std::string error;
  // ASSERT_TRUE returns from this helper alone: after a failure here the calling test is marked as
  // failed but runs on.
  ASSERT_TRUE(test::WriteSyntheticGame(game, folder, &error)) << error;
}

// A scratch installation with a dump folder and a package file beside it;
// the dump's archives mount.
struct Scene {
  // Must stay the first member: the initialisers of dump and package below use it, and members are
  // initialised in the order they are declared.
  test::ScratchDir dir;
  FirstRunPlaces places;
  fs::path dump = dir / "dump source";
  fs::path package = dir / "my game.pkg";

  // Creates the program folder but neither the data nor the target folder, so a test can tell by
  // their existence what a run has made. No helper is installed either; a test that needs one
  // calls an Install function.
  Scene() {
    places.programFolder = dir / "install";
    places.dataFolder = places.programFolder / "data";
    places.targetFolder = places.programFolder / "game" / "CUSA58203";
    fs::create_directories(places.programFolder);
    WriteMountableGame(dump);
    test::WriteFileBytes(package, test::MinimalPackageBytes());
  }

  // Installs a shell script as the package-extraction helper.
  void InstallExtractor(const std::string& body) const {
    const fs::path path = ExtractorPath(places.programFolder);
    test::WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    // Adds the execute permission that a freshly written text file lacks;
    // HelperThatIsNoProgramFails shows what happens without it.
    fs::permissions(path, fs::perms::owner_all);
  }
  // A helper that checks its arguments and unpacks the dump one folder deep.
  void InstallGoodExtractor() const {
    // The helper gets the package as $1 and the output folder as $2. Paths are quoted because the
    // scratch names contain spaces, such as "my game.pkg". The && chain turns a failed mkdir or
    // copy into a failing exit status, and a wrong $1 ends with status 7 and a message that lands
    // in the extraction log.
    InstallExtractor("[ \"$1\" = \"" + package.string() + "\" ] || { echo \"bad package $1\"; exit 7; }\n"
                     "mkdir -p \"$2/Image0\" && cp \"" + dump.string() + "/chunk1.psarc\" \"" + dump.string() +
                     "/texture.qar\" \"$2/Image0/\" && echo 'warning: sample note'");
  }
};

std::string Text(std::string_view key) { return std::string(Localize(key, 0)); }

// The text of a key up to its first placeholder, which a told message begins with.
std::string TextStart(std::string_view key) {
  const std::string text = Text(key);
  // Without a placeholder find gives npos and substr keeps the whole text. A text such as "Cannot
  // write to {0}." would give "Cannot write to ".
  return text.substr(0, text.find('{'));
}

TEST(FirstRun, AsksWithTheScreensTexts) {
  Scene s;
  test::FakeFirstRunUi ui;
  // The empty choice queue answers Quit, so the flow ends after the one question examined below.
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  EXPECT_TRUE(result.playerQuit);
  EXPECT_FALSE(result.folder);
  ASSERT_EQ(ui.questions.size(), 1u);
  const auto& q = ui.questions[0];
  EXPECT_EQ(q.title, Text("pc_first_run_title"));
  EXPECT_EQ(q.text, Text("pc_first_run_prompt") + "\n\n" + Text("pc_first_run_layout"));
  EXPECT_EQ(q.packageButton, Text("pc_first_run_choose_pkg"));
  EXPECT_EQ(q.folderButton, Text("pc_first_run_choose_folder"));
  EXPECT_EQ(q.quitButton, Text("pc_first_run_quit"));
  EXPECT_FALSE(fs::exists(s.places.dataFolder / kGameDirRecordName));
}

TEST(FirstRun, NoScreenIsNeitherAFolderNorAQuit) {
  Scene s;
  test::FakeFirstRunUi ui;
  // After this answer the queue is empty and a second question would get Quit, so playerQuit
  // staying false also shows that the flow does not ask again.
  ui.choices = {Choice::Unavailable};
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  EXPECT_FALSE(result.playerQuit);
  EXPECT_FALSE(result.folder);
}

TEST(FirstRun, DumpFolderIsFoundAndRecorded) {
  Scene s;
  // The game lies two levels below the folder that is picked, so the flow has to search downwards.
  test::WriteMinimalGameFolder(s.dir / "usb" / "CUSA58203-app" / "dump");
  test::FakeFirstRunUi ui;
  ui.choices = {Choice::Folder};
  ui.picks.push_back(FirstRunUi::Pick{true, s.dir / "usb"});
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  ASSERT_TRUE(result.folder);
  EXPECT_EQ(*result.folder, s.dir / "usb" / "CUSA58203-app" / "dump");
  EXPECT_FALSE(result.playerQuit);
  EXPECT_EQ(ui.pickTitles, std::vector<std::string>{Text("pc_first_run_pick_folder")});
  // The record holds the folder where the game was found, not the "usb" folder the player picked.
  EXPECT_EQ(ReadGameDirRecord(s.places.dataFolder), *result.folder);
  EXPECT_TRUE(ui.told.empty());
}

TEST(FirstRun, CancelledPickAsksAgain) {
  Scene s;
  test::FakeFirstRunUi ui;
  // No picks are queued, so both dialogs come back cancelled. The three questions are package,
  // folder and the one answered with Quit, and a cancelled dialog tells the player nothing.
  ui.choices = {Choice::Package, Choice::Folder};
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  EXPECT_TRUE(result.playerQuit);
  EXPECT_EQ(ui.questions.size(), 3u);
  EXPECT_TRUE(ui.told.empty());
}

TEST(FirstRun, PackageIsUnpackedByTheHelperAndRecorded) {
  Scene s;
  s.InstallGoodExtractor();
  test::FakeFirstRunUi ui;
  ui.choices = {Choice::Package};
  ui.picks.push_back(FirstRunUi::Pick{true, s.package});
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  ASSERT_TRUE(result.folder) << (ui.told.empty() ? "" : ui.told[0]);
  // The result is the folder that holds the archives, one level below the target, because the
  // helper unpacks into Image0.
  EXPECT_EQ(*result.folder, s.places.targetFolder / "Image0");
  EXPECT_EQ(ReadGameDirRecord(s.places.dataFolder), *result.folder);
  EXPECT_EQ(ui.progressEnds, 1);
  EXPECT_EQ(ui.pickTitles, std::vector<std::string>{Text("pc_first_run_pick_pkg")});
  // The helper's output is kept in the data folder.
  EXPECT_NE(test::ReadFileText(s.places.dataFolder / kExtractionLogName).find("warning: sample note"),
            std::string::npos);
}

// One way the flow can refuse a choice. The prepare function sets up the disk and returns the path
// to pick, and the key names the text that the player must be told.
struct RefusalCase {
  const char* name;
  Choice choice;
  // Prepares the case; returns the pick (nothing: the dialog is unavailable).
  std::function<std::optional<fs::path>(Scene&)> prepare;
  const char* key;  // of the message told
  bool namesTarget = false;  // the message names the target folder
};

class FirstRunRefusal : public testing::TestWithParam<RefusalCase> {};

// One choice and one pick are queued. The refusal leads to a second question, which finds the
// queue empty and gets Quit: hence two questions, one message and playerQuit true in each case.
TEST_P(FirstRunRefusal, TellsWhyAndAsksAgain) {
  Scene s;
  test::FakeFirstRunUi ui;
  ui.choices = {GetParam().choice};
  const auto pick = GetParam().prepare(s);
  // An empty pick must be queued as {false, std::nullopt}. Left to an empty queue, the fake would
  // report a cancelled dialog, about which the flow says nothing.
  ui.picks = {pick ? FirstRunUi::Pick{true, *pick} : FirstRunUi::Pick{false, std::nullopt}};
  // Matched by the case's name, so renaming that case also means changing this line; otherwise
  // progress is not cancelled and its helper sleeps on for up to 600 seconds.
  ui.cancelAtProgress = std::string(GetParam().name) == "Cancelled";
  test::LogCapture log;
  const FirstRunResult result = RunFirstRun(ui, s.places, 0);
  EXPECT_FALSE(result.folder);
  EXPECT_TRUE(result.playerQuit);
  EXPECT_EQ(ui.questions.size(), 2u);
  ASSERT_EQ(ui.told.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; what follows the
  // first placeholder is not compared.
  EXPECT_EQ(ui.told[0].rfind(TextStart(GetParam().key), 0), 0u) << ui.told[0];
  if (GetParam().namesTarget) {
    std::string expected;
    LocalizeWithArgs(expected, GetParam().key, 0, {PathUtf8(s.places.targetFolder)}, true);
    EXPECT_EQ(ui.told[0], expected);
    // Needed beside the comparison above: if the text lost its placeholder, both sides would still
    // be equal, but without the path.
    EXPECT_NE(ui.told[0].find(PathUtf8(s.places.targetFolder)), std::string::npos) << ui.told[0];
  }
  // The log says what the player was told, not the text's key.
  EXPECT_TRUE(log.Contains("first run: " + ui.told[0])) << log.Text();
  EXPECT_FALSE(log.Contains(GetParam().key)) << log.Text();
  // A refused choice must leave no record, or the next start would take it as a folder picked
  // earlier.
  EXPECT_FALSE(fs::exists(s.places.dataFolder / kGameDirRecordName));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunRefusal,
    testing::Values(
        RefusalCase{"NoDialog", Choice::Folder, [](Scene&) { return std::optional<fs::path>(); },
                    "pc_first_run_no_dialog"},
        RefusalCase{"FolderWithoutGame", Choice::Folder,
                    [](Scene& s) {
                      fs::create_directories(s.dir / "empty");
                      return std::optional<fs::path>(s.dir / "empty");
                    },
                    "pc_first_run_not_found"},
        RefusalCase{"LinkToADump", Choice::Folder,
                    [](Scene& s) {
                      // The link leads to a dump that mounts, so being a link is the one reason
                      // for the refusal.
                      fs::create_directory_symlink(s.dump, s.dir / "link");
                      return std::optional<fs::path>(s.dir / "link");
                    },
                    "pc_first_run_not_found"},
        RefusalCase{"FileThatIsNoPackage", Choice::Package,
                    [](Scene& s) {
                      test::WriteFileText(s.dir / "movie.mp4", "not a package");
                      return std::optional<fs::path>(s.dir / "movie.mp4");
                    },
                    "pc_first_run_not_pkg"},
        RefusalCase{"SeveralPackages", Choice::Folder,
                    [](Scene& s) {
                      // Both files are valid packages, so the refusal comes from there being two
                      // to choose from, not from their content.
                      test::WriteFileBytes(s.dir / "pkgs" / "a.pkg", test::MinimalPackageBytes());
                      test::WriteFileBytes(s.dir / "pkgs" / "b.pkg", test::MinimalPackageBytes());
                      return std::optional<fs::path>(s.dir / "pkgs");
                    },
                    "pc_first_run_several_pkgs"},
        RefusalCase{"NoExtractor", Choice::Package, [](Scene& s) { return std::optional<fs::path>(s.package); },
                    "pc_first_run_no_extractor"},
        RefusalCase{"ExtractorFails", Choice::Package,
                    [](Scene& s) {
                      s.InstallExtractor("echo broken; exit 3");
                      return std::optional<fs::path>(s.package);
                    },
                    "pc_first_run_extract_failed"},
        RefusalCase{"ExtractorLeavesNoGame", Choice::Package,
                    [](Scene& s) {
                      // The helper succeeds but leaves no archives, so a zero exit status alone
                      // does not make an import complete. It writes into $2 without creating it,
                      // so the import must make the target folder before it starts the helper.
                      s.InstallExtractor("echo done > \"$2/readme.txt\"");
                      return std::optional<fs::path>(s.package);
                    },
                    "pc_first_run_incomplete"},
        RefusalCase{"Cancelled", Choice::Package,
                    [](Scene& s) {
                      // exec replaces the shell with sleep, so ending the started process ends the
                      // sleep too instead of leaving a child behind. The folder made first gives
                      // the cancelled import something half unpacked.
                      s.InstallExtractor("mkdir -p \"$2/part\"; exec sleep 600");
                      return std::optional<fs::path>(s.package);
                    },
                    "pc_first_run_cancelled"},
        RefusalCase{"TargetHoldsFiles", Choice::Package,
                    [](Scene& s) {
                      // With a working helper in place, the file in the target is all that stands
                      // in the way of the import.
                      s.InstallGoodExtractor();
                      test::WriteFileText(s.places.targetFolder / "player notes.txt", "keep me");
                      return std::optional<fs::path>(s.package);
                    },
                    "pc_first_run_target_not_empty", true},
        RefusalCase{"TargetParentIsALink", Choice::Package,
                    [](Scene& s) {
                      s.InstallGoodExtractor();
                      fs::create_directories(s.dir / "elsewhere");
                      // "game" is the parent of the target folder, so unpacking through this link
                      // would write into "elsewhere", outside the program folder.
                      fs::create_directory_symlink(s.dir / "elsewhere", s.places.programFolder / "game");
                      return std::optional<fs::path>(s.package);
                    },
                    "pc_first_run_no_target"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A link to a dump, chosen itself or through a file in it, is refused, and
// the log says why: the player is to choose the folder it points to.
TEST(FirstRun, LinkToADumpIsRefusedAsALink) {
  // Each pass builds its own Scene, so the second one starts without anything the first left
  // behind.
  for (const bool throughAFile : {false, true}) {
    SCOPED_TRACE(throughAFile ? "chunk1.psarc through the link" : "the link");
    Scene s;
    fs::create_directory_symlink(s.dump, s.dir / "link");
    test::FakeFirstRunUi ui;
    ui.choices = {throughAFile ? Choice::Package : Choice::Folder};
    // The second form picks an archive inside the linked folder through the package dialog; the
    // link is then the file's parent, not the pick itself.
    ui.picks.push_back(FirstRunUi::Pick{true, throughAFile ? s.dir / "link" / "chunk1.psarc" : s.dir / "link"});
    test::LogCapture log;
    const FirstRunResult result = RunFirstRun(ui, s.places, 0);
    EXPECT_FALSE(result.folder);
    // The player gets the general text, compared in full; the reason stands in the log.
    EXPECT_EQ(ui.told, std::vector<std::string>{Text("pc_first_run_not_found")});
    // canonical resolves links in the scratch path as well, so the expected target matches even
    // where the temporary folder is itself reached through a link.
    const std::string why = PathUtf8(s.dir / "link") +
                            " is a link, not a real folder; choose the folder it points to: " +
                            PathUtf8(fs::canonical(s.dump));
    EXPECT_TRUE(log.Contains(why)) << log.Text();
    EXPECT_FALSE(fs::exists(s.places.dataFolder / kGameDirRecordName));
  }
}

// Unpacked archives that pass the marks but would fail the start that
// follows: the import is incomplete and what it unpacked goes.
struct UnusableGameCase {
  const char* name;
  // Changes the dump before the import. The helper script holds only the dump's path and copies
  // the files when it runs, so it unpacks the spoiled ones.
  std::function<void(const fs::path& dump)> spoil;
  const char* logged;
};

class PackageImportOfAnUnusableGame : public testing::TestWithParam<UnusableGameCase> {};

// Calls ImportPackage directly, without the screen, so that the outcome can be checked itself and
// not just the message made from it.
TEST_P(PackageImportOfAnUnusableGame, IsIncompleteAndRemoved) {
  Scene s;
  GetParam().spoil(s.dump);
  s.InstallGoodExtractor();
  ImportRequest request;
  request.package = s.package;
  request.programFolder = s.places.programFolder;
  request.targetFolder = s.places.targetFolder;
  request.logFile = s.places.dataFolder / kExtractionLogName;
  test::LogCapture log;
  const ImportResult result = ImportPackage(request, {});
  EXPECT_EQ(result.outcome, ImportOutcome::Incomplete);
  EXPECT_TRUE(result.folder.empty());
  // The import made this folder, so it must remove it whole, not just the Image0 folder inside.
  EXPECT_FALSE(fs::exists(s.places.targetFolder));
  // The logged part of a case continues this line right after the path, which is why those texts
  // begin with a space.
  EXPECT_TRUE(log.Contains("first run: the game files unpacked into " + PathUtf8(s.places.targetFolder / "Image0") +
                           GetParam().logged))
      << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageImportOfAnUnusableGame,
    testing::Values(UnusableGameCase{"ArchiveCutOff",
                                     [](const fs::path& dump) { fs::resize_file(dump / "chunk1.psarc", 16); },
                                     " cannot be read"},
                    UnusableGameCase{"MinimalArchives",
                                     [](const fs::path& dump) {
                                       // The mountable dump is removed first so that none of its
                                       // files stay among the minimal ones.
                                       fs::remove_all(dump);
                                       test::WriteMinimalGameFolder(dump);
                                     },
                                     " cannot be read"},
                    UnusableGameCase{"TwoCorePackagesMissing",
                                     [](const fs::path& dump) {
                                       fs::remove_all(dump);
                                       // Indices 0 and 11 are the first and last of the 12 core
                                       // packages, which gives the "2 of the 12" in the expected
                                       // line. A change in the length of that list changes the
                                       // text too.
                                       WriteMountableGame(dump, {kCorePackagePaths[0], kCorePackagePaths[11]});
                                     },
                                     " are not a complete Halvane: 2 of the 12 core packages are missing from "
                                     "chunk1.psarc"}),
    [](const testing::TestParamInfo<UnusableGameCase>& info) { return info.param.name; });

// Runs one request three times against a target that is first absent, then empty, then holding a
// file. What the import may delete depends on what it found there.
TEST(PackageImport, FailureAndCancelRemoveOnlyWhatTheImportMade) {
  Scene s;
  // Leaves a partial file before failing, so there is something to clean up.
  s.InstallExtractor("echo half > \"$2/half.bin\"; exit 1");
  ImportRequest request;
  request.package = s.package;
  request.programFolder = s.places.programFolder;
  request.targetFolder = s.places.targetFolder;
  request.logFile = s.places.dataFolder / kExtractionLogName;
  EXPECT_EQ(ImportPackage(request, {}).outcome, ImportOutcome::Failed);
  // The target did not exist before this run, so the folder goes along with its content.
  EXPECT_FALSE(fs::exists(s.places.targetFolder));

  // An empty folder that was there before stays, emptied again.
  fs::create_directories(s.places.targetFolder);
  EXPECT_EQ(ImportPackage(request, {}).outcome, ImportOutcome::Failed);
  EXPECT_TRUE(fs::is_directory(s.places.targetFolder));
  EXPECT_TRUE(fs::is_empty(s.places.targetFolder));

  // Files that were there before are never touched.
  test::WriteFileText(s.places.targetFolder / "mine.txt", "keep");
  // The installed helper would exit with 1 and give Failed; getting TargetNotEmpty instead shows
  // that the check of the target decides the outcome first.
  EXPECT_EQ(ImportPackage(request, {}).outcome, ImportOutcome::TargetNotEmpty);
  EXPECT_EQ(test::ReadFileText(s.places.targetFolder / "mine.txt"), "keep");
}

TEST(PackageImport, TimeLimitEndsTheHelper) {
  Scene s;
  // As in the cancelled case, exec makes the sleep the very process that is to be ended.
  s.InstallExtractor("exec sleep 600");
  ImportRequest request;
  request.package = s.package;
  request.programFolder = s.places.programFolder;
  request.targetFolder = s.places.targetFolder;
  request.logFile = s.places.dataFolder / kExtractionLogName;
  // One millisecond against a sleep of 600 seconds: the limit is what ends the helper, and the
  // test stays short.
  request.timeLimitMs = 1;
  const ImportResult result = ImportPackage(request, {});
  EXPECT_EQ(result.outcome, ImportOutcome::Failed);
  // The result names the log after a timeout as well, so a caller can point the player to it.
  EXPECT_EQ(result.log, request.logFile);
  EXPECT_FALSE(fs::exists(s.places.targetFolder));
}

TEST(PackageImport, AHelperThreadThatCannotStartFailsAndRemovesTheTarget) {
  Scene s;
  // The helper itself works, so the failure can come only from the thread that should run it.
  s.InstallGoodExtractor();
  ImportRequest request;
  request.package = s.package;
  request.programFolder = s.places.programFolder;
  request.targetFolder = s.places.targetFolder;
  request.logFile = s.places.dataFolder / kExtractionLogName;
  // What an earlier attempt's helper wrote.
  test::WriteFileText(request.logFile, "old helper output\n");
  // Replaces the start of the thread with one that throws std::system_error, the type std::thread
  // itself throws when the system cannot give it a thread. The function passed in is dropped, so
  // the helper does not run.
  request.threadStart = [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  };
  test::LogCapture log;
  // Declared outside the macro because ASSERT_NO_THROW puts its statement in a block of its own,
  // and the checks below still need the result.
  ImportResult result;
  ASSERT_NO_THROW(result = ImportPackage(request, {}));
  EXPECT_EQ(result.outcome, ImportOutcome::Failed);
  EXPECT_FALSE(fs::exists(s.places.targetFolder)) << "the folder the import made is gone";
  const std::string line =
      "first run: the thread that runs the package-extraction helper cannot start (thread start: Resource "
      "temporarily unavailable)";
  // Compares the complete list of error lines, so a second report of the same failure would fail
  // the test.
  EXPECT_EQ(log.Lines("error"), (std::vector<std::string>{line}));
  // The log the failure screen points at tells this attempt.
  EXPECT_EQ(result.log, request.logFile);
  // The equality also shows that the earlier attempt's output was replaced: with an append, "old
  // helper output" would still stand in front.
  EXPECT_EQ(test::ReadFileText(request.logFile), line + "\n");
}

TEST(PackageImport, HelperThatIsNoProgramFails) {
  Scene s;
  // Unlike InstallExtractor, this adds no execute permission and no interpreter line. The helper
  // file exists, so the outcome is a failed start rather than a missing extractor.
  test::WriteFileText(ExtractorPath(s.places.programFolder), "not executable");
  ImportRequest request;
  request.package = s.package;
  request.programFolder = s.places.programFolder;
  request.targetFolder = s.places.targetFolder;
  request.logFile = s.places.dataFolder / kExtractionLogName;
  EXPECT_EQ(ImportPackage(request, {}).outcome, ImportOutcome::Failed);
  EXPECT_FALSE(fs::exists(s.places.targetFolder));
}

}  // namespace
}  // namespace hv
