// The uninstall command in this process: the question and the boxes through
// the message-box seam, the hand-over to a private copy through the start
// seam, the copy's own run, the desktop shortcut's scope and the argument
// rules.
#include "updater/setup/uninstall_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "platform/child_process.h"
#include "platform/sdl.h"
#include "support/common/scratch.h"
#include "support/updater/update_scratch.h"
#include "updater/entry/message_box.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/desktop_shortcut.h"
#include "updater/setup/uninstall.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Ids of the two buttons in the question. Tests queue them as answers and also compare them with
// the buttons the box was given.
constexpr int kYes = 6;
constexpr int kNo = 7;

// The shown boxes, answered from a queue (an empty queue closes the box).
struct ShownBox {
  std::string title;
  std::string text;
  std::uint32_t flags = 0;
  // Id and label in the order requested; empty for a box that only informs, which is how the tests
  // tell a notice from the question.
  std::vector<std::pair<int, std::string>> buttons;
};

// One recorded request to start a program; the seam launches nothing.
struct StartCall {
  fs::path program;
  std::vector<std::string> arguments;
};

class UninstallCommand : public ::testing::Test {
 protected:
  // Home, data, runtime and temporary folders all point into the scratch folder, so shortcuts,
  // uninstall entries and private copies land there and not in the account running the tests.
  void SetUp() override {
    env_.Set("HOME", (dir_ / "home").string());
    // By the XDG rules an unset value falls back to .config below HOME, which is in the scratch
    // folder here.
    env_.Unset("XDG_CONFIG_HOME");
    env_.Set("XDG_DATA_HOME", (dir_ / "share").string());
    env_.Set("XDG_RUNTIME_DIR", (dir_ / "run").string());
    env_.Set("TMPDIR", (dir_ / "tmp").string());
    for (const char* folder : {"home/Desktop", "run", "tmp"}) fs::create_directories(dir_ / folder);
    ::chmod((dir_ / "run").c_str(), 0700);
    // By default the running program lies outside the installations, so the uninstall works in
    // this process. Tests of the hand-over point ownProgram_ into an installation instead.
    ownProgram_ = dir_ / "downloads/hv-updater";
    test::WriteFileText(ownProgram_, "downloaded setup");

    // The box is recorded before the answer is looked up, so a box that gets closed is still
    // counted. Answers leave the queue from the front, one for each box.
    SetMessageBoxSeam([this](const sdl::MessageBoxRequest& request) -> std::optional<int> {
      ShownBox box{request.title, request.message, request.flags, {}};
      for (const auto& button : request.buttons) box.buttons.emplace_back(button.id, button.text);
      boxes_.push_back(box);
      if (answers_.empty()) return kBoxClosed;
      const int answer = answers_.front();
      answers_.erase(answers_.begin());
      return answer;
    });
    UninstallSeams seams;
    // Reads the member at the time of the call, so a test can change ownProgram_ after SetUp, even
    // between two runs.
    seams.ownProgram = [this] { return ownProgram_; };
    seams.start = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      starts_.push_back({program, arguments});
      return startSucceeds_;
    };
    // Counts instead of waiting, so a run that uses up its thirty tries takes no real time.
    seams.pause = [this] { ++pauses_; };
    SetUninstallSeams(seams);
    LogHook = [this](const std::string& line) { log_.push_back(line); };
  }
  // The seams and the log hook outlive the fixture and hold its pointer, so they must be cleared
  // before it is destroyed.
  void TearDown() override {
    SetMessageBoxSeam({});
    SetUninstallSeams({});
    LogHook = {};
  }

  // An installation as an install leaves it: program files named by its
  // record, the player's data/ and mods/, its desktop shortcut and its
  // uninstall entry.
  void MakeInstallation(const fs::path& folder) {
    // The record lists three program files. Together with the record itself they make the four
    // files that a complete uninstall reports as removed. data/ and mods/ are not listed.
    test::WriteTree(folder, {{"hv", "game program"},
                             {"hv-updater", "updater program"},
                             {"shaders/a.spv", "shader"},
                             {"hv-install-manifest.txt",
                              test::InstallRecordText("1.1.3", {"hv", "hv-updater", "shaders/a.spv"})},
                             {"data/hv.ini", "[settings]"},
                             {"data/saves/progress.dat", "progress"},
                             {"mods/mine/init.lua", "print(1)"}});
    // The desktop shortcut has one fixed path, so a second installation made by the same test
    // takes it over from the first.
    CreateDesktopShortcut(folder);
    RegisterUninstallEntry(folder);
    ASSERT_TRUE(fs::exists(Shortcut()));
    ASSERT_TRUE(fs::exists(UninstallEntryPath()));
  }
  fs::path Shortcut() const { return dir_ / "home/Desktop" / kShortcutFileName; }
  // Must match the data/ and mods/ entries written by MakeInstallation. It is compared with the
  // whole remaining tree, so a program file left behind fails the test too.
  static test::FileTree PlayerFiles() {
    return {{"data/hv.ini", "[settings]"},
            {"data/saves/progress.dat", "progress"},
            {"mods/mine/init.lua", "print(1)"}};
  }

  test::ScopedEnv env_;
  test::ScratchDir dir_;
  fs::path ownProgram_;
  std::vector<int> answers_;
  std::vector<ShownBox> boxes_;
  std::vector<StartCall> starts_;
  // What the start seam reports back; false stands for a copy that was made but could not be
  // launched.
  bool startSucceeds_ = true;
  int pauses_ = 0;
  std::vector<std::string> log_;
};

TEST_F(UninstallCommand, FolderSilenceAnswerAndDataFlag) {
  enum class Folder { Empty, Missing, Installation };
  struct Case {
    const char* name;
    Folder folder;
    bool silent;
    std::optional<int> answer;  // nothing: the box is closed
    bool removeData;
    int exitCode;
    std::vector<std::string> boxes;  // "icon: text" of each box shown
    bool removed;
  };
  // The folder differs for each case, so the expected texts carry a placeholder that the loop
  // below puts in place of the real path.
  const std::string question = "Uninstall Halvane PC Zeda from:\n<folder>";
  const std::string keep =
      "\n\nProgram files and desktop shortcut will be removed.\nYour saves, settings (data/), mods and the game files "
      "that setup copied will be kept. Continue?";
  const std::string all =
      "\n\nProgram files, desktop shortcut, the game files that setup copied, saves, settings (data/) and mods will "
      "be removed.\nOnly files you added to the folder yourself will be kept. Continue?";
  const std::string done = "info: Halvane PC Zeda has been uninstalled (4 files removed).";
  // Declining or closing the question counts as a normal end with exit code 0, while a folder
  // without an installation gives 1. Silent runs show no box in either outcome, so only the exit
  // code tells them apart.
  const std::vector<Case> cases = {
      {"empty, silent", Folder::Empty, true, kYes, false, 1, {}, false},
      {"empty", Folder::Empty, false, kYes, false, 1,
       {"error: No Halvane PC Zeda installation was found in:\n<folder>"}, false},
      {"missing", Folder::Missing, false, kYes, true, 1,
       {"error: No Halvane PC Zeda installation was found in:\n<folder>"}, false},
      {"declined", Folder::Installation, false, kNo, false, 0, {"question: " + question + keep}, false},
      {"closed, with data", Folder::Installation, false, std::nullopt, true, 0, {"question: " + question + all},
       false},
      {"accepted", Folder::Installation, false, kYes, false, 0, {"question: " + question + keep, done}, true},
      {"accepted, with data", Folder::Installation, false, kYes, true, 0, {"question: " + question + all, done},
       true},
      {"silent", Folder::Installation, true, std::nullopt, false, 0, {}, true},
      {"silent, with data", Folder::Installation, true, std::nullopt, true, 0, {}, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case, since declined cases leave their installation standing.
    const fs::path folder = dir_ / ("case" + std::to_string(index++));
    if (c.folder == Folder::Empty) fs::create_directories(folder);
    if (c.folder == Folder::Installation) MakeInstallation(folder);
    const test::FileTree before = c.folder == Folder::Installation ? test::ReadTree(folder) : test::FileTree{};
    boxes_.clear();
    answers_.clear();
    if (c.answer) answers_.push_back(*c.answer);

    // A trailing separator is dropped from the folder the boxes name.
    EXPECT_EQ(Uninstall(folder.string() + "/", c.silent, c.removeData, false), c.exitCode);

    std::vector<std::string> shown;
    for (const ShownBox& box : boxes_) {
      EXPECT_EQ(box.title, "Halvane PC Zeda Setup");
      const bool error = (box.flags & sdl::kMessageBoxError) != 0;
      // An error is known by its flag. Of the others, a box without buttons is a notice and one
      // with buttons is the question.
      const std::string icon = error ? "error" : box.buttons.empty() ? "info" : "question";
      std::string text = box.text;
      // The search text has no trailing separator. Had the box kept the one passed in, the result
      // would read "<folder>/" and not match the table.
      const std::size_t at = text.find(folder.string());
      if (at != std::string::npos) text.replace(at, folder.string().size(), "<folder>");
      shown.push_back(icon + ": " + text);
      if (!box.buttons.empty()) {
        EXPECT_EQ(box.buttons, (std::vector<std::pair<int, std::string>>{{kYes, "Yes"}, {kNo, "No"}}));
      }
    }
    EXPECT_EQ(shown, c.boxes);
    EXPECT_TRUE(starts_.empty()) << "a program outside the folder hands nothing over";

    // Empty and missing folders have no files, shortcut or entry of their own to compare.
    if (c.folder != Folder::Installation) continue;
    if (!c.removed) {
      EXPECT_EQ(test::ReadTree(folder), before) << "nothing changed";
      EXPECT_TRUE(fs::exists(Shortcut()));
      EXPECT_TRUE(fs::exists(UninstallEntryPath()));
      continue;
    }
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(UninstallEntryPath()));
    if (c.removeData) {
      EXPECT_FALSE(fs::exists(folder)) << "the emptied folder goes too";
    } else {
      EXPECT_EQ(test::ReadTree(folder), PlayerFiles()) << "data/ and mods/ keep every byte";
    }
  }
}

// A file that cannot be removed (here a listed name that became a folder
// with something in it) is no success: the entry in the list of installed
// programs stays so the uninstall can be run again, and the box says so.
TEST_F(UninstallCommand, NamesThatCannotBeRemovedKeepTheEntryAndFail) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    const fs::path folder = dir_ / (silent ? "stuck-silent" : "stuck");
    MakeInstallation(folder);
    // A folder with content takes the place of the listed file, so removing that name fails. The
    // other two listed files and the record still go, which gives the 3 removed and 1 left in the
    // message.
    fs::remove(folder / "shaders/a.spv");
    test::WriteTree(folder / "shaders/a.spv", {{"inside", "x"}});
    boxes_.clear();
    answers_ = {kYes};
    EXPECT_EQ(Uninstall(folder, silent, false, false), 1);
    EXPECT_TRUE(fs::exists(UninstallEntryPath()));
    EXPECT_TRUE(fs::exists(folder / "shaders/a.spv/inside"));
    if (silent) {
      EXPECT_TRUE(boxes_.empty());
      continue;
    }
    // The first box is the question and the second the result. ASSERT stops here on a wrong count,
    // before the index below would run past the end.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_NE(boxes_[1].flags & sdl::kMessageBoxWarning, 0u);
    EXPECT_EQ(boxes_[1].text,
              "Halvane PC Zeda was not completely uninstalled: 3 files removed, 1 file or folder could not be removed. "
              "The entry in the list of installed programs is kept so that the uninstall can be run again.");
  }
}

// The refusal comes as an exception and before the question: an answer is queued, yet no box is
// shown. Data removal is asked for, so even that flag must not touch a folder that is no
// installation.
TEST_F(UninstallCommand, AFolderHoldingSomethingElseIsRefusedUntouched) {
  test::WriteTree(dir_ / "photos", {{"holiday.jpg", "jpeg"}});
  answers_ = {kYes};
  try {
    Uninstall(dir_ / "photos", false, true, false);
    // Without this line the test would pass when nothing is thrown, because the message is only
    // checked in the handler.
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "This folder holds something else. Choose a new installation folder, or a folder with a Halvane install "
              "to update it.");
  }
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(test::ReadTree(dir_ / "photos"), (test::FileTree{{"holiday.jpg", "jpeg"}}));
}

TEST_F(UninstallCommand, TheShortcutGoesOnlyWhenItPointsIntoThisInstallation) {
  MakeInstallation(dir_ / "other");
  MakeInstallation(dir_ / "mine");
  CreateDesktopShortcut(dir_ / "other");  // the shortcut now belongs to the other installation
  // Both installations exist, but the shortcut starts the other one, so removing this one must
  // leave it in place.
  EXPECT_EQ(Uninstall(dir_ / "mine", true, false, false), 0);
  EXPECT_EQ(FindShortcutInstall(), dir_ / "other");
  EXPECT_TRUE(fs::exists(Shortcut()));

  // The same folder reached through a link is the same installation.
  fs::create_directory_symlink(dir_ / "other", dir_ / "other-link");
  CreateDesktopShortcut(dir_ / "other-link");
  EXPECT_EQ(Uninstall(dir_ / "other", true, false, false), 0);
  EXPECT_FALSE(fs::exists(Shortcut()));
}

TEST(DesktopShortcutProgram, ExecValuesReadBack) {
  // Two layers are undone: first the escapes of a desktop entry string, then the quoting of Exec.
  // So \\" becomes \" and then a plain quote, and %% becomes %. Since \s turns into a space before
  // the arguments are split, it stays in the path inside quotes but ends the program at /a without
  // them. An unclosed quote yields nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"/games/hv/hv\"", "/games/hv/hv"},
      {"/games/hv/hv --fullscreen %U", "/games/hv/hv"},
      {"  \"/my games/100%% \\\\\"x\\\\\"/hv\" -a", "/my games/100% \"x\"/hv"},
      {"\"/a\\sb/hv\"", "/a b/hv"},
      {"/a\\sb/hv", "/a"},
      {"\"/unclosed/hv", ""},
      {"   ", ""},
  };
  for (const auto& [value, program] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ExecProgram(value), program);
  }
  // A round trip: whatever DesktopEntryText escapes, ExecProgram must read back unchanged. The
  // second folder holds spaces, quotes, a dollar sign, backticks, a percent sign and a trailing
  // backslash.
  for (const std::string folder : {"/games/hv", "/my games/\"q\" $HOME `x` 100% \\b\\"}) {
    const std::string text = DesktopEntryText(folder);
    // Six is the length of the searched text, the line break included, so the position lands on
    // the first character of the value.
    const std::size_t exec = text.find("\nExec=") + 6;
    EXPECT_EQ(ExecProgram(text.substr(exec, text.find('\n', exec) - exec)), folder + "/hv");
  }
}

TEST_F(UninstallCommand, RunFromInsideHandsOverToAPrivateCopyAndTheCopyRemovesEverything) {
  for (const bool removeData : {false, true}) {
    SCOPED_TRACE(removeData);
    // The round with data removal uses a path with spaces, so the quoting in the log line is
    // tested as well.
    const fs::path folder = dir_ / (removeData ? "my games/Halvane PC" : "games/hv");
    MakeInstallation(folder);
    // The running program now lies inside the folder to be removed, which is what makes Uninstall
    // hand over to a copy.
    ownProgram_ = folder / "hv-updater";
    const test::FileTree before = test::ReadTree(folder);
    starts_.clear();
    boxes_.clear();
    log_.clear();
    answers_ = {kYes};

    // Success here means only that the copy was started; the removal is left to that second run.
    EXPECT_EQ(Uninstall(folder, false, removeData, false), 0);
    EXPECT_EQ(test::ReadTree(folder), before) << "nothing removed yet";
    EXPECT_TRUE(fs::exists(Shortcut()));
    ASSERT_EQ(boxes_.size(), 1u) << "the question only: the copy reports nothing";
    ASSERT_EQ(starts_.size(), 1u);

    const fs::path copy = starts_[0].program;
    // The copy is told to be silent because the user has already answered the question in this
    // process.
    std::vector<std::string> expected = {"--uninstall", "--silent", "--self-delete"};
    if (removeData) expected.push_back("--remove-data");
    // The folder comes last and unquoted: the arguments are passed as a list, so spaces in it need
    // no escaping.
    expected.push_back(folder.string());
    EXPECT_EQ(starts_[0].arguments, expected) << "the data flag before the folder, the folder one argument";
    EXPECT_EQ(copy.parent_path().parent_path(), dir_ / "run");
    EXPECT_THAT(copy.parent_path().filename().string(), testing::StartsWith("hv-uninstall-"));
    EXPECT_EQ(copy.filename().string(), "hv-uninstall-" + std::to_string(::getpid()));
    // lstat does not follow links, so a symbolic link in place of the copy would fail the regular
    // file check below.
    struct stat folderStat {};
    struct stat fileStat {};
    ASSERT_EQ(::lstat(copy.parent_path().c_str(), &folderStat), 0);
    ASSERT_EQ(::lstat(copy.c_str(), &fileStat), 0);
    // The mask drops the file type but keeps the permission and special bits, so exactly
    // owner-only access passes.
    EXPECT_EQ(folderStat.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(fileStat.st_mode));
    EXPECT_EQ(fileStat.st_mode & 07777, 0700u);
    EXPECT_EQ(test::ReadFileText(copy), "updater program");
    // The log must hold the command in a form that can be read as a command line, so paths go
    // through QuoteArgument here, unlike in the argument list above.
    const std::string line = QuoteArgument(copy.string()) + " --uninstall --silent --self-delete" +
                             (removeData ? " --remove-data " : " ") + QuoteArgument(folder.string());
    EXPECT_THAT(log_, testing::Contains(testing::HasSubstr(line)));
    if (removeData) {
      EXPECT_THAT(line, testing::EndsWith(" \"" + folder.string() + "\""));
    }

    // The copy's own run, as it was started.
    ownProgram_ = copy;
    // Emptied so that a further hand-over by the copy would show; the copy lies outside the
    // installation and must do the removal itself.
    starts_.clear();
    // Uses the folder exactly as it was handed over, with the silent and self-delete flags that
    // the recorded arguments carry.
    EXPECT_EQ(Uninstall(fs::path(expected.back()), true, removeData, true), 0);
    EXPECT_TRUE(starts_.empty());
    // The count is not reset between the two rounds, so zero holds for both.
    EXPECT_EQ(pauses_, 0) << "the updater's file went at the first try";
    EXPECT_EQ(boxes_.size(), 1u) << "the copy shows no box";
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.parent_path()));
    EXPECT_TRUE(fs::is_empty(dir_ / "run"));
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(UninstallEntryPath()));
    if (removeData) {
      EXPECT_FALSE(fs::exists(folder));
    } else {
      EXPECT_EQ(test::ReadTree(folder), PlayerFiles());
    }
  }
}

TEST_F(UninstallCommand, ALinkPlantedAtTheOldPredictableNameIsNeitherFollowedNorRun) {
  // Without a runtime folder the copy is made below TMPDIR, where the links are placed.
  env_.Unset("XDG_RUNTIME_DIR");
  const fs::path folder = dir_ / "games/hv";
  MakeInstallation(folder);
  ownProgram_ = folder / "hv-updater";
  test::WriteFileText(dir_ / "victim", "someone else's file");
  const std::string pid = std::to_string(::getpid());
  // Links at the plain name with the process id, with and without an extension. The copy now sits
  // in a folder of its own, so neither path may be used.
  const std::vector<fs::path> planted = {dir_ / "tmp" / ("hv-uninstall-" + pid),
                                         dir_ / "tmp" / ("hv-uninstall-" + pid + ".exe")};
  for (const fs::path& link : planted) fs::create_symlink(dir_ / "victim", link);

  EXPECT_EQ(Uninstall(folder, true, false, false), 0);
  ASSERT_EQ(starts_.size(), 1u);
  const fs::path copy = starts_[0].program;
  EXPECT_EQ(copy.parent_path().parent_path(), dir_ / "tmp") << "without a runtime folder, the temporary folder";
  // The links must still be there and point to the same file, and the file must keep its text: the
  // copy neither replaced them nor wrote through them.
  for (const fs::path& link : planted) {
    EXPECT_NE(copy, link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), dir_ / "victim");
  }
  EXPECT_EQ(test::ReadFileText(dir_ / "victim"), "someone else's file");
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(test::ReadFileText(copy), "updater program");
}

// Both failures end the same way: the process that asked the question does the removal and shows
// the result.
TEST_F(UninstallCommand, WhenTheCopyCannotBeMadeOrStartedThisProcessRemoves) {
  struct Case {
    const char* name;
    bool runtimeFolderExists;
    bool startSucceeds;
  };
  for (const Case& c : {Case{"no copy", false, true}, Case{"no start", true, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    MakeInstallation(folder);
    ownProgram_ = folder / "hv-updater";
    // A runtime folder that is set but does not exist makes the copy fail; the start seam is then
    // not reached.
    env_.Set("XDG_RUNTIME_DIR", (dir_ / (c.runtimeFolderExists ? "run" : "no-such-folder")).string());
    startSucceeds_ = c.startSucceeds;
    starts_.clear();
    boxes_.clear();
    answers_ = {kYes};

    EXPECT_EQ(Uninstall(folder, false, false, false), 0);
    // In "no copy" there is nothing to start, so no call is recorded. In "no start" one call is
    // recorded and returns false.
    EXPECT_EQ(starts_.size(), c.startSucceeds ? 0u : 1u);
    EXPECT_EQ(test::ReadTree(folder), PlayerFiles());
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(UninstallEntryPath()));
    // The question and the result: with no copy taking over, this process also reports the end.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, "Halvane PC Zeda has been uninstalled (4 files removed).");
    EXPECT_TRUE(fs::is_empty(dir_ / "run")) << "a copy that did not start is not left behind";
  }
}

TEST_F(UninstallCommand, TheCopyTriesThirtyTimesToDeleteTheInstallationsUpdaterThenGoesOn) {
  struct Case {
    const char* name;
    test::FileTree updater;  // what stands at hv-updater
    int pauses;
    int exitCode;  // 1 when something of the installation stays
  };
  // A missing updater counts as gone at once. The folder with a file in it cannot be deleted, so
  // each of the thirty tries ends in a pause, and the name that stays makes the exit code 1.
  const std::vector<Case> cases = {
      {"a file", {{"hv-updater", "updater program"}}, 0, 0},
      {"nothing", {}, 0, 0},
      {"a folder that cannot go", {{"hv-updater/x", "x"}}, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    // The record names hv-updater in all three cases, so the "nothing" case also shows that a
    // listed file which is already absent is no failure.
    test::WriteTree(folder, {{"hv", "game program"},
                             {"hv-install-manifest.txt", test::InstallRecordText("1.1.3", {"hv", "hv-updater"})},
                             {"data/hv.ini", "[settings]"}});
    test::WriteTree(folder, c.updater);
    // Built by hand in the shape the hand-over uses, a folder and a file that both start with
    // hv-uninstall-, so the run treats it as its own copy and removes both.
    const fs::path copy = dir_ / "run/hv-uninstall-test/hv-uninstall-1";
    test::WriteFileText(copy, "copy");
    ownProgram_ = copy;
    pauses_ = 0;
    EXPECT_EQ(Uninstall(folder, true, false, true), c.exitCode);
    EXPECT_EQ(pauses_, c.pauses);
    EXPECT_FALSE(fs::exists(folder / "hv")) << "the removal went on";
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.parent_path()));
  }
}

TEST_F(UninstallCommand, TheCopyGoesAlsoWhenItFindsNothingToRemove) {
  fs::create_directories(dir_ / "empty");
  test::WriteTree(dir_ / "photos", {{"holiday.jpg", "jpeg"}});
  const fs::path copy = dir_ / "run/hv-uninstall-test/hv-uninstall-1";
  ownProgram_ = copy;
  test::WriteFileText(copy, "copy");
  EXPECT_EQ(Uninstall(dir_ / "empty", true, false, true), 1);
  EXPECT_FALSE(fs::exists(copy.parent_path()));
  // The run before deleted the copy, so it is written again for the second way out.
  test::WriteFileText(copy, "copy");
  // The clean-up must happen on an exception too, not just on a normal return.
  EXPECT_THROW(Uninstall(dir_ / "photos", true, true, true), std::runtime_error);
  EXPECT_FALSE(fs::exists(copy.parent_path()));
  EXPECT_TRUE(fs::exists(dir_ / "photos/holiday.jpg"));

  // A program that is no copy of ours leaves its folder alone.
  ownProgram_ = dir_ / "bin/hv-updater";
  test::WriteTree(dir_ / "bin", {{"hv-updater", "program"}, {"other", "x"}});
  // The program's own file is deleted here as well; only its folder and the other file in it stay.
  EXPECT_EQ(Uninstall(dir_ / "empty", true, false, true), 1);
  EXPECT_EQ(test::ReadTree(dir_ / "bin"), (test::FileTree{{"other", "x"}}));
}

TEST(UninstallArguments, OptionsInAnyOrderTheLastPlainArgumentIsTheFolder) {
  struct Case {
    std::vector<std::string> arguments;
    const char* folder;
    bool silent, removeData, selfDelete;
  };
  // With no plain argument the folder is the one that holds the program, so /opt/hv/hv-updater
  // gives /opt/hv. Options are matched by exact case, so --SILENT is taken as a folder name. A
  // relative folder is kept as given.
  const std::vector<Case> cases = {
      {{}, "/opt/hv", false, false, false},
      {{"--silent"}, "/opt/hv", true, false, false},
      {{"/games/a", "--remove-data"}, "/games/a", false, true, false},
      {{"--silent", "/games/a", "/games/b"}, "/games/b", true, false, false},
      {{"--self-delete", "--remove-data", "my games/x", "--silent"}, "my games/x", true, true, true},
      {{"--SILENT"}, "--SILENT", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const UninstallArguments parsed = ParseUninstallArguments(c.arguments, "/opt/hv/hv-updater");
    EXPECT_EQ(parsed.folder, fs::path(c.folder));
    EXPECT_EQ(parsed.silent, c.silent);
    EXPECT_EQ(parsed.removeData, c.removeData);
    EXPECT_EQ(parsed.selfDelete, c.selfDelete);
  }
}

TEST(IsInsideFolder, RelativeToTheFolderWithLinksResolved) {
  test::ScratchDir dir;
  fs::create_directories(dir / "install/sub");
  fs::create_directory_symlink(dir / "install", dir / "link");
  struct Case {
    fs::path path;
    fs::path folder;
    bool inside;
  };
  // The comparison goes by whole path components: "installed" begins with "install" but is a
  // different folder. Links are resolved on both sides and ".." is worked out before comparing.
  // None of the files named here exist, so the answer cannot depend on the file being there.
  const std::vector<Case> cases = {
      {dir / "install/hv-updater", dir / "install", true},
      {dir / "install/sub/x", dir / "install", true},
      {dir / "install/sub/x", dir / "install/", true},
      {dir / "link/hv-updater", dir / "install", true},
      {dir / "install/hv-updater", dir / "link", true},
      {dir / "installed/hv-updater", dir / "install", false},
      {dir / "install/../elsewhere/hv-updater", dir / "install", false},
      {dir / "hv-updater", dir / "install", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " in " + c.folder.string());
    EXPECT_EQ(IsInsideFolder(c.path, c.folder), c.inside);
  }
}

}  // namespace
}  // namespace hv::setup
