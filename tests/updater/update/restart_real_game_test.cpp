// The whole end of an in-game update with the real game: the built hv,
// started on the synthetic game in a scratch installation whose journal says
// "swapped", marks the journal "started" at its first frame; the updater
// sees it and finishes the update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/common/test_driver.h"
#include "support/common/scratch.h"
#include "update/journal/journal.h"
#include "updater/setup/install_folder.h"
#include "updater/update/game_restart.h"
#include "updater/update/update_finish.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

TEST(RestartRealGame, TheNewVersionConfirmsItsStartAndTheUpdateIsFinished) {
  test::ScratchDir dir;
  const fs::path game = dir / "synthetic";
  test::RunOptions make;
  make.workDir = dir.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  const test::RunResult made = test::RunProgram({game.string()}, make);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const fs::path install = fs::weakly_canonical(dir.path()) / "games/hv";
  ASSERT_EQ(test::InstallHvCopy(install).filename(), kGameProgramName);
  update::Journal journal;
  journal.state = update::JournalState::Swapped;
  journal.install = install;
  journal.staging = install.parent_path() / ".hv-update-run";
  journal.backup = install.parent_path() / ".hv-update-old-run";
  journal.old_version = "1.0.0";
  journal.new_version = "1.1.0";
  fs::create_directories(journal.staging);
  fs::create_directories(journal.backup / "shaders");
  test::WriteFileText(journal.backup / "shaders/a.spv", "old a");
  const fs::path journalPath = UpdateJournalPath(install);
  ASSERT_TRUE(update::WriteJournal(journalPath, journal));

  // The game inherits the environment: the software Vulkan driver (which
  // leaks objects of its own, so no leak check), no memory gate and a
  // runtime folder of its own.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("VK_ICD_FILENAMES", hv::test::TestVulkanIcd(), 1);
  ::setenv("HV_MEMORY_GATE", "0", 1);
  ::setenv("XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").c_str(), 1);
  ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

  win_updater::State state;
  state.installDir = install;
  state.extraArgs = {"--headless", "--game", game.string(), "--frames", "3"};
  const RestartResult restart = RestartGame(state, false);
  ASSERT_TRUE(restart.started);
  const ExitProbe probe = HandleExitProbe(restart.process);
  int exitCode = -1;
  EXPECT_EQ(WaitForStartConfirmation(journalPath, probe, 120, &exitCode), 0);
  const UpdateJournal marked = ScanUpdateLeftovers(journalPath);
  ASSERT_TRUE(marked.valid);
  EXPECT_EQ(marked.state, update::JournalState::Started) << "marked by the game at its first frame";

  // The game's end: a journal that never appears waits for the probe.
  exitCode = -1;
  WaitForStartConfirmation(dir / "no-journal.txt", probe, 240, &exitCode);
  EXPECT_EQ(exitCode, 0);

  EXPECT_TRUE(FinishUpdate(journalPath));
  EXPECT_FALSE(fs::exists(journalPath));
  EXPECT_FALSE(fs::exists(journal.staging));
  EXPECT_FALSE(fs::exists(journal.backup));
}

}  // namespace
}  // namespace hv::setup
