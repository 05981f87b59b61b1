// The program hv-updater in its game-update mode, for real: unprivileged in
// test mode against the loopback server with a signed release whose new
// "hv" records its arguments and working folder. A new version that marks
// its start in the update journal is kept and the test-result file says
// "PASS updated"; one that stops at its start with exit code 3 is rolled
// back, every file as before. And the whole hand-over: the built game with
// "--fake-update 9.9.9 --update-now" in the installation ends and starts the
// installation's hv-updater, which updates it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "core/process.h"
#include "platform/message_box_process.h"
#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/net/http_test_server.h"
#include "support/updater/game_release.h"
#include "support/updater/game_source_files.h"
#include "support/updater/range_package.h"
#include "support/updater/update_scratch.h"
#include "updater/setup/install_folder.h"
#include "updater/win_updater/log.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

const fs::path kUpdater = HV_UPDATER_EXE;
constexpr char kPage[] = "https://releases.invalid/halvane/v9.9.9";

// A new "hv" that writes its working folder and its arguments, one a line,
// into `record`; with `markStarted` it marks its start in the update journal
// as the game does at its first frame; it ends with `exitCode`.
std::string RecordingProgram(const fs::path& record, bool markStarted, int exitCode) {
  std::string script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() +
                       "'\n";
  if (markStarted) script += "sed -i 's/^state=.*/state=started/' data/update-journal.txt\n";
  return script + "exit " + std::to_string(exitCode) + "\n";
}

// The id of a process that has ended.
std::uint64_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint64_t>(child);
}

// A scratch installation of version 1.0.0 next to the loopback server that
// offers version 9.9.9 of it.
class UpdaterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.error();
    test::ClearProxyEnvironment();
    install_ = fs::weakly_canonical(dir_.path()) / "games/hv";
    record_ = fs::weakly_canonical(dir_.path()) / "recorded.txt";
    result_ = fs::weakly_canonical(dir_.path()) / "result.txt";
  }

  // Writes the installation with `oldFiles` and publishes the release with `newFiles`.
  void Prepare(std::map<std::string, std::string> oldFiles, std::map<std::string, std::string> newFiles) {
    fs::create_directories(dir_ / "releases");
    test::GameReleaseBuilder builder(dir_ / "releases");
    key_ = builder.PublicKeyHex();
    ASSERT_EQ(key_.size(), 64u);
    test::WriteTree(install_, oldFiles);
    fs::create_directories(install_ / "data");  // where the updater's log goes
    fs::permissions(install_ / "hv", fs::perms::owner_all);
    test::GameSourceFiles game(install_);
    ASSERT_TRUE(game.Dump("CUSA58203").Write());
    // The title picture an installation has (the update then looks for none).
    test::WriteFileText(install_ / "CUSA58203/sce_sys/pic1.png", "\x89PNG title picture");
    std::vector<std::string> names;
    for (const auto& [path, data] : oldFiles) names.push_back(path);
    test::WriteFileText(install_ / "hv-install-manifest.txt", test::InstallRecordText("1.0.0", names));

    std::optional<test::GameRelease> release = builder.Build(test::kLinuxPackageName, "9.9.9", newFiles);
    ASSERT_TRUE(release);
    fs::copy_file(release->package, server_.FilesFolder() / test::kLinuxPackageName);
    test::WriteFileText(
        server_.FilesFolder() / "release.json",
        test::ReleaseAnswer("v9.9.9", server_.HttpUrl(std::string("/_/part/") + test::kLinuxPackageName),
                            fs::file_size(release->package)));
  }

  // The environment of an unprivileged test-mode run against the server.
  std::map<std::string, std::optional<std::string>> TestEnvironment() const {
    return {{"HV_UPDATE_TEST", "1"},
            {"HV_UPDATE_MANIFEST_URL", server_.HttpUrl("/release.json")},
            {"HV_UPDATE_TEST_PUBLIC_KEY", key_},
            {"HV_UPDATE_TEST_RESULT", result_.string()}};
  }

  test::RunResult RunUpdater(const std::vector<std::string>& args) const {
    test::RunOptions options;
    options.workDir = install_;
    options.program = kUpdater;
    options.env = TestEnvironment();
    options.timeLimitMs = 240000;
    return test::RunProgram(args, options);
  }

  std::vector<fs::path> Handover() const { return {server_.CaFile().parent_path(), dir_.path()}; }

  test::HttpTestServer server_;
  test::ScratchDir dir_;
  fs::path install_;
  fs::path record_;
  fs::path result_;
  std::string key_;
};

TEST_F(UpdaterProgram, ANewVersionThatMarksItsStartIsKept) {
  std::map<std::string, std::string> oldFiles = test::ProgramFiles(12, 1);
  oldFiles["hv"] = RecordingProgram(dir_ / "old.txt", false, 0);
  std::map<std::string, std::string> newFiles = test::ProgramFiles(12, 2);
  newFiles["hv"] = RecordingProgram(record_, true, 0);
  Prepare(oldFiles, newFiles);
  if (HasFatalFailure()) return;

  test::RunUnprivileged(
      [&] {
        const test::RunResult run =
            RunUpdater({"--game-update", install_.string(), "--pid", std::to_string(EndedProcessId()), "--lang", "9",
                        "--", "--x"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(test::ReadFileText(result_), std::string("PASS updated 9.9.9\npage ") + kPage + "\ndetail \n");
        EXPECT_EQ(test::ReadFileText(record_), install_.string() + "\n--x\n") << "the new version, in its folder";
        const std::string log = test::ReadFileText(UpdaterLogPath(install_));
        EXPECT_NE(log.find(" updater started for " + std::string(VersionText()) + "\n"), std::string::npos) << log;
        for (const char* line : {" phase 0\n", " phase 1\n", " phase 2\n", " phase 4\n", " phase 5\n"}) {
          EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
        EXPECT_EQ(log.find(" phase 3\n"), std::string::npos) << "the update reports no phase 3\n" << log;
        EXPECT_NE(log.find(" (parts of the package)\n"), std::string::npos) << log;
      },
      Handover());
  for (const auto& [path, data] : newFiles) EXPECT_TRUE(test::ReadFileText(install_ / path) == data) << path;
  EXPECT_FALSE(fs::exists(UpdateJournalPath(install_)));
}

TEST_F(UpdaterProgram, ANewVersionThatStopsAtItsStartIsRolledBack) {
  std::map<std::string, std::string> oldFiles = test::ProgramFiles(12, 1);
  oldFiles["hv"] = RecordingProgram(dir_ / "old.txt", false, 0);
  std::map<std::string, std::string> newFiles = test::ProgramFiles(12, 2);
  newFiles["hv"] = RecordingProgram(record_, false, 3);
  Prepare(oldFiles, newFiles);
  if (HasFatalFailure()) return;
  const test::FileTree before = test::ReadTree(install_);

  test::RunUnprivileged(
      [&] {
        const test::RunResult run = RunUpdater({"--game-update", install_.string(), "--lang", "9", "--", "--x"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(test::ReadFileText(result_).rfind("FAIL rolled-back 9.9.9\npage ", 0), 0u)
            << test::ReadFileText(result_);
        EXPECT_NE(test::ReadFileText(result_).find("\ndetail the new version stopped at its start (exit code 3)\n"),
                  std::string::npos);
      },
      Handover());

  test::FileTree after = test::ReadTree(install_);
  after.erase("data/hv-updater.log");
  after.erase("data/hv-update.log");
  test::FileTree expected = before;
  expected.erase("data/hv-update.log");
  expected.erase("data/");  // listed while it was empty
  EXPECT_EQ(after, expected);
}

// The game's hand-over at its end: the built game in the installation,
// told that 9.9.9 is out and to update now, starts the installation's
// hv-updater with its pid and ends; the updater waits for it, updates the
// installation and starts the new version with the game's arguments.
TEST_F(UpdaterProgram, TheGameHandsOverToTheUpdater) {
  const fs::path game = fs::weakly_canonical(dir_.path()) / "synthetic";
  test::RunOptions make;
  make.workDir = dir_.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  const test::RunResult made = test::RunProgram({game.string()}, make);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  std::map<std::string, std::string> oldFiles = test::ProgramFiles(5, 1);
  oldFiles["hv"] = test::ReadFileText(test::HvExe());
  const std::string box = sdl::kMessageBoxProgram;
  oldFiles[box] = test::ReadFileText(test::HvExe().parent_path() / box);
  std::map<std::string, std::string> newFiles = test::ProgramFiles(5, 2);
  newFiles["hv"] = RecordingProgram(record_, true, 0);
  newFiles[box] = oldFiles[box];
  Prepare(oldFiles, newFiles);
  if (HasFatalFailure()) return;
  // The updater beside the game, as an installation has it (not in the
  // install record, so the update leaves it alone).
  fs::copy_file(kUpdater, install_ / "hv-updater");
  fs::permissions(install_ / "hv-updater", fs::perms::owner_all);
  fs::permissions(install_ / box, fs::perms::owner_all);

  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("VK_ICD_FILENAMES", hv::test::TestVulkanIcd(), 1);
  ::setenv("HV_MEMORY_GATE", "0", 1);
  ::setenv("XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").c_str(), 1);
  ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  test::RunUnprivileged(
      [&] {
        test::RunOptions options;
        options.workDir = install_;
        options.program = install_ / "hv";
        options.env = TestEnvironment();
        options.env["HV_MEMORY_GATE"] = "0";
        const test::RunResult run = test::RunProgram(
            {"--headless", "--game", game.string(), "--frames", "50", "--fake-update", "9.9.9", "--update-now"},
            options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("update: " + (install_ / "hv-updater").string() + " started"), std::string::npos)
            << run.err;
        // The updater was running its program once the game said so; it
        // ends after the new version has ended.
        ASSERT_TRUE(test::WaitUntilNoneRuns(install_ / "hv-updater", 240000)) << "the updater did not end";
        EXPECT_EQ(test::ReadFileText(result_), std::string("PASS updated 9.9.9\npage ") + kPage + "\ndetail \n")
            << test::ReadFileText(UpdaterLogPath(install_));
        EXPECT_EQ(test::ReadFileText(record_),
                  install_.string() + "\n--headless\n--game\n" + game.string() + "\n--frames\n50\n");
        const std::string log = test::ReadFileText(UpdaterLogPath(install_));
        EXPECT_NE(log.find(" updater started for " + std::string(VersionText()) + "\n"), std::string::npos) << log;
      },
      Handover());
  EXPECT_EQ(test::ReadFileText(install_ / "hv"), newFiles["hv"]);
}

}  // namespace
}  // namespace hv::setup::win_updater
