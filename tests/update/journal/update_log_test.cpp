// The update log in the installation's data folder, and the folders and
// files it leaves alone.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/journal/update_log.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// std::tm counts years from 1900 and months from 0, so January 2025 is stored as 125 and 0. The
// fields not set here, such as the weekday, stay zero.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// The earlier line must survive, and single-digit fields must be padded to two digits. An empty
// text still yields a line: the time, the separating space and the newline.
TEST(UpdateLog, LinesAreAppendedWithTheirLocalTime) {
  test::ScratchDir install;
  fs::create_directory(install / "data");
  test::WriteFileText(install / "data" / "hv-update.log", "earlier line\n");
  AppendUpdateLog(install.path(), "update 1.1.2 -> 1.1.3 started", At(2025, 1, 2, 3, 4, 5));
  AppendUpdateLog(install.path(), "", At(2025, 12, 31, 23, 59, 59));
  EXPECT_EQ(test::ReadFileText(install / "data" / "hv-update.log"),
            "earlier line\n"
            "2025-01-02 03:04:05 update 1.1.2 -> 1.1.3 started\n"
            "2025-12-31 23:59:59 \n");
}

// The clock's value is not known in advance, so only the shape is checked. MatchesRegex must match
// the whole text, which also proves that a missing log is created and holds exactly one line.
TEST(UpdateLog, TheClocksTimeIsUsedByDefault) {
  test::ScratchDir install;
  fs::create_directory(install / "data");
  AppendUpdateLog(install.path(), "swapped");
  EXPECT_THAT(test::ReadFileText(install / "data" / "hv-update.log"),
              testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} swapped\n"));
}

// Each case has its own scratch installation, so what one leaves behind cannot affect the next.
TEST(UpdateLog, NothingIsWrittenWithoutARealDataFolderOrLog) {
  const std::tm time = At(2025, 1, 2, 3, 4, 5);
  {
    SCOPED_TRACE("no data folder");
    test::ScratchDir install;
    AppendUpdateLog(install.path(), "line", time);
    // The data folder must not be created just to hold a log.
    EXPECT_FALSE(fs::exists(install / "data"));
  }
  {
    SCOPED_TRACE("the data folder is a file");
    test::ScratchDir install;
    test::WriteFileText(install / "data", "x");
    AppendUpdateLog(install.path(), "line", time);
    EXPECT_EQ(test::ReadFileText(install / "data"), "x");
  }
  {
    SCOPED_TRACE("the data folder is a link");
    test::ScratchDir install;
    test::ScratchDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), install / "data");
    AppendUpdateLog(install.path(), "line", time);
    // A log written through the link would turn up in the other folder.
    EXPECT_FALSE(fs::exists(elsewhere / "hv-update.log"));
  }
  {
    SCOPED_TRACE("the log is a link");
    test::ScratchDir install;
    fs::create_directory(install / "data");
    test::WriteFileText(install / "target.txt", "target");
    fs::create_symlink(install / "target.txt", install / "data" / "hv-update.log");
    AppendUpdateLog(install.path(), "line", time);
    // The target lies inside the installation, so the log must be refused for being a link,
    // wherever it points. Appended text would show up in the target.
    EXPECT_EQ(test::ReadFileText(install / "target.txt"), "target");
  }
  {
    SCOPED_TRACE("the log is a folder or a pipe");
    test::ScratchDir install;
    fs::create_directories(install / "data" / "hv-update.log");
    AppendUpdateLog(install.path(), "line", time);
    EXPECT_TRUE(fs::is_empty(install / "data" / "hv-update.log"));
    // The empty folder has to go first, because mkfifo fails when the name is taken.
    fs::remove(install / "data" / "hv-update.log");
    // Fatal on failure: without the pipe, the next call would meet a missing log and the case
    // would prove nothing.
    ASSERT_EQ(::mkfifo((install / "data" / "hv-update.log").c_str(), 0600), 0);
    // Returning from this call is the check itself, so no expectation follows.
    AppendUpdateLog(install.path(), "line", time);  // would block on a pipe without a reader
  }
}

TEST(UpdateLog, AReadOnlyLogIsLeftAsItIs) {
  test::ScratchDir install;
  fs::create_directory(install / "data");
  const fs::path log = install / "data" / "hv-update.log";
  test::WriteFileText(log, "old\n");
  // Replaces the whole mode with 0444, taking write permission from the owner too. This comes
  // after the file is written, as the setup needs to write it.
  fs::permissions(log, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root bypasses permission bits, so a run as root would not show how a read-only log is handled.
  test::RunUnprivileged(
      [&] {
        AppendUpdateLog(install.path(), "line", At(2025, 1, 2, 3, 4, 5));
        EXPECT_EQ(test::ReadFileText(log), "old\n");
      },
      {install.path()});
}

}  // namespace
}  // namespace hv::update
