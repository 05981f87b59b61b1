// The game program's start with and without game files: how the folder is
// found and logged, a headless start without game files, the scripted
// first-run screen of HV_TEST_FIRST_RUN and the next start that finds the
// folder it recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "support/common/test_driver.h"
#include "support/common/scratch.h"
#include "support/vfs/minimal_game.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

class GameFolderStart : public testing::Test {
 protected:
  void SetUp() override { test::InstallHvCopy(install_); }

  void MakeGame(const fs::path& folder) {
    test::RunOptions options;
    options.workDir = dir_.path();
    options.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const auto made = test::RunProgram({folder.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Runs the installed copy headless from a working folder that is not the
  // program's, so only the program folder can lead to the default folder. A
  // start that finds game files goes on to make its Vulkan device on Mesa's
  // software driver, which leaks objects of its own and is unloaded before
  // the leak check: these runs check no leaks.
  test::RunResult StartHv(std::map<std::string, std::optional<std::string>> env = {}) {
    test::RunOptions options;
    options.workDir = dir_ / "elsewhere";
    fs::create_directories(options.workDir);
    options.program = install_ / "hv";
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
                   {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    for (auto& [k, v] : env) options.env[k] = std::move(v);
    return test::RunProgram({"--headless"}, options);
  }

  static bool Has(const test::RunResult& run, const std::string& text) {
    return run.err.find(text) != std::string::npos;
  }

  // The boot mark of the game folder with the time it took and how it was found.
  static bool HasGameFolderMark(const test::RunResult& run, const std::string& howFound) {
    const std::string prefix = "boot: game folder ";
    for (std::size_t at = run.err.find(prefix); at != std::string::npos; at = run.err.find(prefix, at + 1)) {
      const std::size_t end = run.err.find('\n', at);
      const std::string line = run.err.substr(at, end - at);
      if (std::regex_match(line.substr(prefix.size()), std::regex(R"([0-9]+\.[0-9]{3} s \(.*\))")) &&
          line.substr(line.find('(') + 1, line.size() - line.find('(') - 2) == howFound) {
        return true;
      }
    }
    return false;
  }

  test::ScratchDir dir_;
  fs::path install_ = dir_ / "install";
};

TEST_F(GameFolderStart, HeadlessWithoutGameFilesEndsWithoutWaiting) {
  const auto run = StartHv();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(HasGameFolderMark(run, "not found")) << run.err;
  EXPECT_TRUE(Has(run, "a headless run shows no first-run screen")) << run.err;
  EXPECT_FALSE(Has(run, "startup: game")) << run.err;
  EXPECT_FALSE(fs::exists(install_ / "data" / "game_dir.txt"));
}

TEST_F(GameFolderStart, DefaultFolderNextToTheProgram) {
  MakeGame(install_ / "game" / "CUSA58203");
  const auto run = StartHv();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(HasGameFolderMark(run, "the default folder")) << run.err;
  EXPECT_TRUE(Has(run, "vfs: mounted " + (install_ / "game" / "CUSA58203" / "chunk1.psarc").string())) << run.err;
}

TEST_F(GameFolderStart, EnvironmentVariableNamesTheFolder) {
  MakeGame(dir_ / "from env");
  const auto run = StartHv({{"HV_GAME_DIR", (dir_ / "from env").string()}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(HasGameFolderMark(run, "HV_GAME_DIR")) << run.err;
}

TEST_F(GameFolderStart, ScriptedFirstRunRecordsTheFolderForTheNextStart) {
  MakeGame(dir_ / "dump" / "CUSA58203-app");
  const auto first = StartHv({{"HV_TEST_FIRST_RUN", (dir_ / "dump").string()}});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(HasGameFolderMark(first, "the first-run screen")) << first.err;
  EXPECT_EQ(test::ReadFileText(install_ / "data" / "game_dir.txt"), (dir_ / "dump" / "CUSA58203-app").string() + "\n");

  const auto second = StartHv();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(HasGameFolderMark(second, "game_dir.txt, the folder picked at an earlier start")) << second.err;
  EXPECT_TRUE(Has(second, "vfs: mounted " + (dir_ / "dump" / "CUSA58203-app" / "chunk1.psarc").string()))
      << second.err;
}

// A dump whose chunk1.psarc was cut off just after its PSAR mark passes the
// first run's look at the archives but does not mount. The start ends, and
// its record goes with it: the next start asks again instead of failing on
// the same folder.
TEST_F(GameFolderStart, FolderThatDoesNotMountIsNotRecorded) {
  const fs::path game = dir_ / "dump" / "CUSA58203-app";
  MakeGame(game);
  fs::resize_file(game / "chunk1.psarc", 16);
  const auto first = StartHv({{"HV_TEST_FIRST_RUN", (dir_ / "dump").string()}});
  EXPECT_EQ(first.exitCode, 1) << first.err;
  EXPECT_TRUE(HasGameFolderMark(first, "the first-run screen")) << first.err;
  EXPECT_FALSE(fs::exists(install_ / "data" / "game_dir.txt"));

  const auto second = StartHv({{"HV_TEST_FIRST_RUN", "quit"}});
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_TRUE(Has(second, "first run: no game files yet")) << second.err;
  EXPECT_FALSE(HasGameFolderMark(second, "game_dir.txt, the folder picked at an earlier start")) << second.err;
}

// The same cut-off archive, unpacked from a package into the default folder:
// the import refuses it and takes it away again, so the next start does not
// find it there and fail on it once more, but asks for the game files.
TEST_F(GameFolderStart, PackageThatDoesNotMountIsNotKeptInTheDefaultFolder) {
  const fs::path extractor = install_ / "extractor" / "HV.PkgExtract";
  test::WriteFileText(extractor, "#!/bin/sh\n\"" + (fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game").string() +
                                     "\" \"$2/Image0\" && truncate -s 16 \"$2/Image0/chunk1.psarc\"\n");
  fs::permissions(extractor, fs::perms::owner_all);
  const fs::path package = dir_ / "my game.pkg";
  test::WriteFileBytes(package, test::MinimalPackageBytes());

  const auto first = StartHv({{"HV_TEST_FIRST_RUN", package.string()}});
  EXPECT_EQ(first.exitCode, 1) << first.err;
  EXPECT_TRUE(Has(first, "first run: the screen says: ")) << first.err;
  EXPECT_FALSE(fs::exists(install_ / "data" / "game_dir.txt"));

  const auto second = StartHv({{"HV_TEST_FIRST_RUN", "quit"}});
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_TRUE(Has(second, "first run: no game files yet")) << second.err;
  EXPECT_FALSE(HasGameFolderMark(second, "the default folder")) << second.err;
}

TEST_F(GameFolderStart, ScriptedQuitEndsTheStart) {
  const auto run = StartHv({{"HV_TEST_FIRST_RUN", "quit"}});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Has(run, "first run: the player quit")) << run.err;
  EXPECT_TRUE(HasGameFolderMark(run, "not found")) << run.err;
}

}  // namespace
}  // namespace hv
