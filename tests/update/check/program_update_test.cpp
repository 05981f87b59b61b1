// The update pieces of the start-up, through the whole program: a headless
// run of the built hv on the synthetic game folder, in a working folder of
// its own, with the log read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "update/journal/journal.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class ProgramUpdate : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_ / "game", &error)) << error;
  }

  // A headless run in the program's folder; its log.
  std::string RunHeadless(std::vector<std::string> args) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::RunOptions options{dir_ / "bin", exe_};
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"VK_ICD_FILENAMES", kLavapipe},
                   {"HV_SYSTEM_LANGUAGE", "en-US"},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    args.insert(args.begin(), {"--headless", "--log", PathUtf8(dir_ / "run.log"), "--game", PathUtf8(dir_ / "game")});
    const test::RunResult run = test::RunProgram(args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return test::ReadFileText(dir_ / "run.log");
  }

  test::ScratchDir dir_;
  fs::path exe_;
};

TEST_F(ProgramUpdate, FakeReleaseIsLogged) {
  const std::string log = RunHeadless({"--fake-update", "9.9"});
  EXPECT_NE(log.find("info  update: fake release 9.9 (--fake-update)"), std::string::npos) << log;
  EXPECT_NE(log.find("info  exit: code 0 (normal end)"), std::string::npos) << log;

  const std::string off = RunHeadless({"--fake-update", "9.9", "--no-update-check"});
  EXPECT_EQ(off.find("update: fake release"), std::string::npos) << off;
}

// A new version's first start keeps its journal and backup and goes on.
TEST_F(ProgramUpdate, FirstStartOfANewVersionGoesOn) {
  const fs::path inst = fs::canonical(dir_ / "bin");
  Journal journal;
  journal.state = JournalState::Swapped;
  journal.install = inst;
  journal.staging = inst.parent_path() / ".hv-update-t";
  journal.backup = inst.parent_path() / ".hv-update-old-t";
  journal.old_version = "1.1.2";
  journal.new_version = "1.1.3";
  fs::create_directories(journal.backup);
  ASSERT_TRUE(WriteJournal(inst / "data" / "update-journal.txt", journal));
  const std::string log = RunHeadless({});
  EXPECT_NE(log.find("info  update: first start of version 1.1.3 (from 1.1.2); the backup is kept until this start "
                     "reaches its first frame"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("info  exit: code 0 (normal end)"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(journal.backup));
}

}  // namespace
}  // namespace hv::update
