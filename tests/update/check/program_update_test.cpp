// The update pieces of the start-up and the frame loop, through the whole
// program: a headless run of the built hv on the synthetic game folder, in a
// working folder of its own, with the log read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "platform/files.h"
#include "record_pipe.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "update/journal/journal.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLavapipe = hv::test::TestVulkanIcd();

class ProgramUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_ / "game", &error)) << error;
  }

  // A headless run in the program's folder, with `extraEnv` set; its log.
  std::string RunHeadless(std::vector<std::string> args,
                          const std::map<std::string, std::optional<std::string>>& extraEnv = {}) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    test::RunOptions options{dir_ / "bin", exe_};
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
                   {"VK_ICD_FILENAMES", kLavapipe},
                   {"HV_SYSTEM_LANGUAGE", "en-US"},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    options.env.insert(extraEnv.begin(), extraEnv.end());
    args.insert(args.begin(), {"--headless", "--log", PathUtf8(dir_ / "run.log"), "--game", PathUtf8(dir_ / "game")});
    const test::RunResult run = test::RunProgram(args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return test::ReadFileText(dir_ / "run.log");
  }

  test::ScratchDir dir_;
  fs::path exe_;
};

bool Has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// The fake release reaches the frame loop, which logs it and, as it comes
// with a package, decides whether this installation may update itself.
TEST_F(ProgramUpdate, FakeReleaseIsLogged) {
  const std::string log = RunHeadless({"--fake-update", "9.9"});
  EXPECT_TRUE(Has(log, "info  update: fake release 9.9 (--fake-update)")) << log;
  EXPECT_TRUE(Has(log, "info  update: version 9.9 available at (fake update, --fake-update)\n")) << log;
  EXPECT_TRUE(Has(log, "info  update: no in-game update here (" + PathUtf8(fs::canonical(dir_ / "bin") / "hv-updater") +
                           " is missing); the notice links the release page"))
      << log;
  EXPECT_TRUE(Has(log, "info  exit: code 0 (normal end)")) << log;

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

  // The first frame was presented: the journal reads "started", and the next
  // start removes the backup and the journal.
  EXPECT_TRUE(Has(log, "info  update: first frame of the new version marked")) << log;
  const std::optional<Journal> marked = ReadJournal(inst / "data" / "update-journal.txt");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->state, JournalState::Started);
  const std::string next = RunHeadless({});
  EXPECT_TRUE(Has(next, "info  update: version 1.1.3 started before; its backup was removed")) << next;
  EXPECT_FALSE(Has(next, "first frame of the new version")) << next;
  EXPECT_FALSE(fs::exists(journal.backup));
  EXPECT_FALSE(fs::exists(inst / "data" / "update-journal.txt"));
}

// "--update-now" with an installable fake release ends the run at its first
// frame and hands over to the updater with the start's own arguments.
TEST_F(ProgramUpdate, UpdateNowStartsTheUpdater) {
  const fs::path inst = fs::canonical(dir_ / "bin");
  testing::InstallRecorder(inst / "hv-updater");
  test::WriteFileText(inst / "hv-install-manifest.txt", "");
  const testing::RecordPipe pipe(dir_.path());
  const std::string log = RunHeadless({"--fake-update", "9.9", "--update-now", "--frames", "50"},
                                      {{"HV_TEST_RECORD_PIPE", PathUtf8(pipe.path())}});
  const std::optional<std::vector<std::string>> recorded = pipe.Read();
  ASSERT_TRUE(recorded) << "the updater was not started\n" << log;
  ASSERT_EQ(recorded->size(), 15u);
  const std::vector<std::string>& a = *recorded;
  EXPECT_EQ(a[0], PathUtf8(inst));
  EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.begin() + 4),
            (std::vector<std::string>{"--game-update", PathUtf8(inst), "--pid"}));
  EXPECT_TRUE(!a[4].empty() && a[4].find_first_not_of("0123456789") == std::string::npos) << a[4];
  EXPECT_EQ(std::vector<std::string>(a.begin() + 5, a.end()),
            (std::vector<std::string>{"--lang", "0", "--", "--headless", "--log", PathUtf8(dir_ / "run.log"), "--game",
                                      PathUtf8(dir_ / "game"), "--frames", "50"}));
  EXPECT_TRUE(Has(log, "info  update: in-game update for this install (" + PathUtf8(inst) + ")")) << log;
  EXPECT_TRUE(Has(log, "info  update: --update-now, updating to 9.9")) << log;
  EXPECT_TRUE(Has(log, "info  game: stopped at frame 1:")) << log;
  EXPECT_TRUE(Has(log, "info  update: " + PathUtf8(inst / "hv-updater") + " started")) << log;
  EXPECT_TRUE(Has(log, "info  exit: code 0 (normal end)")) << log;
}

}  // namespace
}  // namespace hv::update
