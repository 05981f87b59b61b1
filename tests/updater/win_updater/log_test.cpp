// hv-updater.log in the installation's data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

// Gives each test an installation folder and a fixed clock, so whole lines can be compared. The
// data folder is left out on purpose: whether it exists, and as what, is what several tests vary.
class UpdaterLog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogClock([] { return LogTime{2025, 1, 2, 3, 4, 5}; });
    state_.installDir = dir_.path() / "game";
    fs::create_directories(state_.installDir);
  }
  // The clock is global. Left in place, it would also feed UpdaterLogClock below, which would then
  // pass on the fixed time without touching the real one.
  void TearDown() override { SetLogClock({}); }

  fs::path LogFile() const { return state_.installDir / "data" / "hv-updater.log"; }

  test::ScratchDir dir_;
  State state_;
};

TEST_F(UpdaterLog, ALineHasTheTimeTheTextAndOneNewline) {
  fs::create_directory(state_.installDir / "data");
  Log(state_, "phase 2");
  EXPECT_EQ(test::ReadFileText(LogFile()), "2025-01-02 03:04:05 phase 2\n");
  EXPECT_EQ(UpdaterLogPath(state_.installDir), LogFile());
}

TEST_F(UpdaterLog, TheTextGoesAsItStands) {
  fs::create_directory(state_.installDir / "data");
  // A year of three digits shows the padding to four: 987 becomes 0987.
  SetLogClock([] { return LogTime{987, 12, 31, 23, 59, 7}; });
  // The text holds a backslash followed by n, not a line break, and a %s that must not be taken as
  // a format.
  Log(state_, "failed: Größe \"x\"\\n %s");
  Log(state_, "");
  EXPECT_EQ(test::ReadFileText(LogFile()), "0987-12-31 23:59:07 failed: Größe \"x\"\\n %s\n0987-12-31 23:59:07 \n");
}

TEST_F(UpdaterLog, WithoutADataFolderNothingIsWritten) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; they reach the neighbouring paths
    // through data.parent_path().
    void (*make)(const fs::path& data);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a file", [](const fs::path& data) { test::WriteFileText(data, "x"); }},
      {"a dangling link", [](const fs::path& data) { fs::create_symlink(data.parent_path() / "nowhere", data); }},
      {"a link to a file",
       [](const fs::path& data) {
         test::WriteFileText(data.parent_path() / "file", "x");
         fs::create_symlink(data.parent_path() / "file", data);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty folder, since creating a link fails where an earlier case
    // left an entry.
    fs::remove_all(state_.installDir);
    fs::create_directories(state_.installDir);
    const fs::path data = state_.installDir / "data";
    c.make(data);
    Log(state_, "phase 0");
    EXPECT_FALSE(fs::exists(LogFile()));
    if (std::string(c.name) == "missing") {
      // symlink_status looks at the entry itself, so this proves that Log did not create the
      // folder.
      EXPECT_FALSE(fs::exists(fs::symlink_status(data)));
    }
  }
  // An installation folder that does not exist either.
  state_.installDir = dir_.path() / "none";
  Log(state_, "phase 0");
  EXPECT_FALSE(fs::exists(state_.installDir));
}

TEST_F(UpdaterLog, ALinkToAFolderIsFollowed) {
  fs::create_directory(dir_.path() / "real-data");
  fs::create_directory_symlink(dir_.path() / "real-data", state_.installDir / "data");
  Log(state_, "relaunched elevated");
  EXPECT_EQ(test::ReadFileText(dir_.path() / "real-data" / "hv-updater.log"),
            "2025-01-02 03:04:05 relaunched elevated\n");
}

TEST_F(UpdaterLog, AReadOnlyLogLosesTheLineAndTheCallerGoesOn) {
  fs::create_directory(state_.installDir / "data");
  test::WriteFileText(LogFile(), "before\n");
  ASSERT_EQ(::chmod(LogFile().c_str(), 0444), 0);
  const State& state = state_;
  const fs::path log = LogFile();
  // Root may write to a file whatever its mode says, so the 0444 above only has an effect in an
  // unprivileged process.
  test::RunUnprivileged(
      [&state, &log] {
        Log(state, "phase 1");
        Log(state, "phase 2");
        EXPECT_EQ(test::ReadFileText(log), "before\n");
      },
      {dir_.path()});
  EXPECT_EQ(test::ReadFileText(LogFile()), "before\n");
}

TEST_F(UpdaterLog, RunsAndASecondProcessAppendToOneFile) {
  fs::create_directory(state_.installDir / "data");
  Log(state_, "run 1");
  Log(state_, "phase 0");
  Log(state_, "run 2");  // the plain updater's second run
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it does not return into GoogleTest or run TearDown and the
  // exit handlers a second time.
  if (child == 0) {
    // The elevated instance: its own process, the same file.
    Log(state_, "relaunched elevated");
    Log(state_, "phase 4");
    ::_exit(0);
  }
  int status = 0;
  // Waiting here fixes the order of the lines: both of the child's come before "done". The parent
  // has already logged before the fork, so its later line must still land behind the child's
  // instead of over it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Log(state_, "done");
  EXPECT_EQ(test::ReadFileText(LogFile()),
            "2025-01-02 03:04:05 run 1\n"
            "2025-01-02 03:04:05 phase 0\n"
            "2025-01-02 03:04:05 run 2\n"
            "2025-01-02 03:04:05 relaunched elevated\n"
            "2025-01-02 03:04:05 phase 4\n"
            "2025-01-02 03:04:05 done\n");
}

TEST(UpdaterLogClock, TheRealClockGivesALocalDateAndTime) {
  test::ScratchDir dir;
  State state;
  state.installDir = dir.path();
  fs::create_directory(dir.path() / "data");
  Log(state, "x");
  const std::string line = test::ReadFileText(dir.path() / "data" / "hv-updater.log");
  // 19 characters of date and time, a space, the x and the newline make 22.
  ASSERT_EQ(line.size(), 22u) << line;
  // The positions left out, 4, 7, 10, 13 and 16, hold the separators.
  for (const std::size_t digit : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
    EXPECT_TRUE(line[digit] >= '0' && line[digit] <= '9') << line;
  }
  EXPECT_EQ(line.substr(19), " x\n");
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace hv::setup::win_updater
