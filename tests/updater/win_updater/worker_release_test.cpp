// The worker for real against the loopback server: a signed release whose
// new "hv" records its arguments and stops at once with exit code 3 is
// installed, started, and rolled back, and the installation is as before;
// and a release whose new "hv" is the built game, which confirms its own
// start, so the update is finished and no backup is left.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "platform/message_box_process.h"
#include "support/common/scratch.h"
#include "support/net/http_test_server.h"
#include "support/updater/game_release.h"
#include "support/updater/game_source_files.h"
#include "support/updater/range_package.h"
#include "support/updater/update_scratch.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/worker.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

// Builds a shell script that writes each argument on a line of its own and then exits with the
// given code; for 3 the last line is "exit 3". The redirection covers the whole loop, so the
// record is replaced at each start and is made even without arguments. The path stands in single
// quotes and must not contain one.
std::string RecordingProgram(const fs::path& record, int exitCode) {
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\nexit " +
         std::to_string(exitCode) + "\n";
}

TEST(WorkerRelease, ANewVersionThatStopsAtItsStartIsRolledBack) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  // The server is on this machine, so a proxy from the environment must not get between it and the
  // worker.
  test::ClearProxyEnvironment();
  // The hooks are shared by the whole process; one left by another test could cancel this update
  // or call into a State that is gone.
  CancelHook = nullptr;
  ProgressHook = nullptr;
  test::ScratchDir dir;
  fs::create_directories(dir / "releases");
  test::GameReleaseBuilder builder(dir / "releases");
  const std::string key = builder.PublicKeyHex();
  // 64 hexadecimal digits are a key of 32 bytes. The key is handed to the worker in this form
  // further down.
  ASSERT_EQ(key.size(), 64u);

  const fs::path install = fs::weakly_canonical(dir.path()) / "games/hv";
  // The record and the releases lie outside "games", because at the end that folder may hold
  // nothing but "hv".
  const fs::path record = fs::weakly_canonical(dir.path()) / "recorded.txt";
  std::map<std::string, std::string> oldFiles = test::ProgramFiles(20, 1);
  oldFiles["hv"] = RecordingProgram(record, 0);
  std::map<std::string, std::string> newFiles = test::ProgramFiles(20, 2);
  // This exit code comes back in the outcome's text, "(exit code 3)", so the test can tell that
  // the new program was the one that ran.
  newFiles["hv"] = RecordingProgram(record, 3);

  test::WriteTree(install, oldFiles);
  fs::create_directories(install / "data");  // where the updater's log goes
  // The updater's target needs a program that can be executed, and owner_all includes that bit.
  fs::permissions(install / "hv", fs::perms::owner_all);
  test::GameSourceFiles game(install);
  ASSERT_TRUE(game.Dump("CUSA58203").Write());
  std::vector<std::string> names;
  // Only the program's own files go into the install record. The dump and the data folder are left
  // out of it, and the comparison at the end shows that they survive too.
  for (const auto& [path, data] : oldFiles) names.push_back(path);
  test::WriteFileText(install / "hv-install-manifest.txt", test::InstallRecordText("1.0.0", names));
  // Taken after the last write, so it is the complete state that the roll back has to bring back.
  const test::FileTree before = test::ReadTree(install);

  std::optional<test::GameRelease> release = builder.Build(test::kLinuxPackageName, "9.9.9", newFiles);
  ASSERT_TRUE(release);
  fs::copy_file(release->package, server.FilesFolder() / test::kLinuxPackageName);
  // The release is tagged "v9.9.9" while the worker reports "9.9.9", so the leading v is dropped
  // on the way. The size must be that of the package really served.
  test::WriteFileText(server.FilesFolder() / "release.json",
                      test::ReleaseAnswer("v9.9.9", server.HttpUrl(std::string("/_/part/") + test::kLinuxPackageName),
                                          fs::file_size(release->package)));

  test::InTestMode(
      [&] {
        ::setenv("HV_UPDATE_MANIFEST_URL", server.HttpUrl("/release.json").c_str(), 1);
        ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", key.c_str(), 1);
        State state;
        state.installDir = install;
        state.extraArgs = {"--headless", "--frames", "3"};
        // Called without seams, so the download, the exchange of the files, the start, the wait
        // for its confirmation and the roll back are all the real ones.
        const Outcome outcome = Work(state);
        EXPECT_EQ(outcome.code, Outcome::kRolledBack) << outcome.detail;
        EXPECT_EQ(outcome.detail, "the new version stopped at its start (exit code 3)");
        EXPECT_TRUE(outcome.startGame);
        EXPECT_EQ(state.Version(), "9.9.9");
        // The new program gets the extra arguments alone, in their order, with none of the
        // updater's own options among them.
        EXPECT_EQ(test::ReadFileText(record), "--headless\n--frames\n3\n");
        const std::string log = test::ReadFileText(UpdaterLogPath(install));
        // This only asks whether the lines are there; that the phases come in order is checked in
        // the worker's own tests.
        for (const char* line : {"phase 0\n", "phase 1\n", "phase 2\n", "phase 4\n", "phase 5\n"}) {
          EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
        EXPECT_NE(log.find("installed 9.9.9: "), std::string::npos) << log;
        EXPECT_NE(log.find("rolled back: the new version stopped at its start (exit code 3)\n"), std::string::npos)
            << log;
      },
      {dir.path(), server.CaFile().parent_path()});

  // Every file as before, apart from the logs of the run; nothing left beside the installation.
  test::FileTree after = test::ReadTree(install);
  // Erasing a name that is not in the tree does nothing, so both logs can be taken out without
  // asking which of them the run wrote.
  after.erase("data/hv-updater.log");
  after.erase("data/hv-update.log");
  test::FileTree expected = before;
  expected.erase("data/hv-update.log");
  expected.erase("data/");  // listed while it was empty
  EXPECT_EQ(after, expected);
  // The staging, backup and download folders of an update are made beside the installation, so a
  // forgotten one would turn up here.
  for (const auto& entry : fs::directory_iterator(install.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "hv") << entry.path();
  }
}

TEST(WorkerRelease, TheBuiltGameConfirmsItsStartAndTheUpdateIsFinished) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  test::ClearProxyEnvironment();
  CancelHook = nullptr;
  ProgressHook = nullptr;
  test::ScratchDir dir;
  const fs::path game = fs::weakly_canonical(dir.path()) / "synthetic";
  test::RunOptions make;
  make.workDir = dir.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  // The new version is the real game here and needs something to run, so a small synthetic game is
  // generated first; its folder is the generator's only argument.
  const test::RunResult made = test::RunProgram({game.string()}, make);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  fs::create_directories(dir / "releases");
  test::GameReleaseBuilder builder(dir / "releases");
  const std::string key = builder.PublicKeyHex();

  const fs::path install = fs::weakly_canonical(dir.path()) / "games/hv";
  std::map<std::string, std::string> oldFiles = test::ProgramFiles(5, 1);
  // Only there to be replaced; what it would record is not looked at.
  oldFiles["hv"] = RecordingProgram(dir / "old.txt", 0);
  std::map<std::string, std::string> newFiles = test::ProgramFiles(5, 2);
  newFiles["hv"] = test::ReadFileText(test::HvExe());
  const std::string box = sdl::kMessageBoxProgram;
  // The message box is a separate program that lies beside the game's own, so a release with the
  // real game carries both.
  newFiles[box] = test::ReadFileText(test::HvExe().parent_path() / box);
  test::WriteTree(install, oldFiles);
  fs::create_directories(install / "data");
  fs::permissions(install / "hv", fs::perms::owner_all);
  test::GameSourceFiles archives(install);
  ASSERT_TRUE(archives.Dump("CUSA58203").Write());
  std::vector<std::string> names;
  // As in the test above, the record lists the old program's files and nothing of the dump.
  for (const auto& [path, data] : oldFiles) names.push_back(path);
  test::WriteFileText(install / "hv-install-manifest.txt", test::InstallRecordText("1.0.0", names));

  std::optional<test::GameRelease> release = builder.Build(test::kLinuxPackageName, "9.9.9", newFiles);
  ASSERT_TRUE(release);
  fs::copy_file(release->package, server.FilesFolder() / test::kLinuxPackageName);
  test::WriteFileText(server.FilesFolder() / "release.json",
                      test::ReleaseAnswer("v9.9.9", server.HttpUrl(std::string("/_/part/") + test::kLinuxPackageName),
                                          fs::file_size(release->package)));

  // The game inherits the environment: the software Vulkan driver (which
  // leaks objects of its own, so no leak check), no memory gate and a
  // runtime folder of its own.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("VK_ICD_FILENAMES", hv::test::TestVulkanIcd(), 1);
  ::setenv("HV_MEMORY_GATE", "0", 1);
  ::setenv("XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").c_str(), 1);
  ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  test::InTestMode(
      [&] {
        ::setenv("HV_UPDATE_MANIFEST_URL", server.HttpUrl("/release.json").c_str(), 1);
        ::setenv("HV_UPDATE_TEST_PUBLIC_KEY", key.c_str(), 1);
        State state;
        state.installDir = install;
        // The frame count makes the game end by itself after it has confirmed its start.
        state.extraArgs = {"--headless", "--game", game.string(), "--frames", "3"};
        const Outcome outcome = Work(state);
        EXPECT_EQ(outcome.code, Outcome::kUpdated) << outcome.detail;
        EXPECT_EQ(outcome.detail, "");
        const std::string log = test::ReadFileText(UpdaterLogPath(install));
        // The last text is also the beginning of the line for a backup that could be removed only
        // in part; the look into the parent folder below tells the two apart.
        for (const char* line : {"phase 0\n", "phase 1\n", "phase 4\n", "phase 5\n", "installed 9.9.9: ",
                                 "the new version started; backup removed"}) {
          EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
      },
      {dir.path(), server.CaFile().parent_path()});

  // Compared inside EXPECT_TRUE, so a difference names the path and does not print a whole program
  // file.
  for (const auto& [path, data] : newFiles) EXPECT_TRUE(test::ReadFileText(install / path) == data) << path;
  // A journal that stayed would stand for an update still under way.
  EXPECT_FALSE(fs::exists(UpdateJournalPath(install)));
  for (const auto& entry : fs::directory_iterator(install.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "hv") << entry.path();
  }
}

}  // namespace
}  // namespace hv::setup::win_updater
