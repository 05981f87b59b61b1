// The game program's start-up with a synthetic game folder: it logs the game
// folder and the mounted archives, and a folder without texture.qar ends the
// start with the mount failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/common/test_driver.h"
#include "support/common/scratch.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

std::filesystem::path SyntheticGameTool() {
  return std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
}

class HeadlessStart : public testing::Test {
 protected:
  void SetUp() override {
    test::RunOptions options;
    options.workDir = dir_.path();
    options.program = SyntheticGameTool();
    const auto made = test::RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // A start with game files goes on to the graphics start and makes its
  // Vulkan device: on Mesa's software driver, which leaks objects of its own
  // and is unloaded before the leak check, so these runs check no leaks.
  test::RunResult StartHv() {
    test::RunOptions options;
    options.workDir = dir_.path();
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
                   {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    return test::RunProgram({"--headless", "--game", game_.string()}, options);
  }

  test::ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
};

TEST_F(HeadlessStart, LogsGameFolderAndMountedArchives) {
  const auto run = StartHv();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.err, std::regex(R"(boot: game folder [0-9.]+ s \(--game\))"))) << run.err;
  // The count the log gives is what the archive holds (the manifest aside).
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(game_));
  const std::size_t files = vfs.MainArchive()->Names().size() - 1;
  EXPECT_NE(run.err.find("vfs: mounted " + (game_ / "chunk1.psarc").string() + " (" + std::to_string(files) + " files)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("vfs: mounted " + (game_ / "texture.qar").string()), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
}

TEST_F(HeadlessStart, FolderWithoutTextureArchiveStops) {
  std::filesystem::remove(game_ / "texture.qar");
  const auto run = StartHv();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("vfs: " + (game_ / "texture.qar").string() + " missing or unreadable"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("startup: game"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace hv
