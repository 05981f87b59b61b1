// The dump folder's files: the dump listing, the pending rule with its age
// limit and markers, the limited read and the consent file.
#include "update/report/report_files.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Tries the dump folder functions on files in a temporary directory and checks both what they
// return and what they leave on disk. Files get their age by moving the last write time away from
// the present, so no test has to wait. In the pending test one dump goes through all the steps,
// each building on the state the step before left: first its age, then the skip marker, then the
// sent marker. The name test works on strings alone and needs no files.
void SetAge(const fs::path& file, std::chrono::hours age) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST(ListCrashDumps, NamesAndOrder) {
  test::ScratchDir dir;
  // Four of these eight names are dumps. The others lack the dash and text after "hv-crash", have
  // another prefix, or do not end in ".dmp".
  for (const char* name : {"hv-crash-dev-20250102-000000.dmp", "hv-crash-dev-20250101-120000.dmp",
                           "hv-crash-dev-20250101-120000-hang.dmp", "hv-crash-a-20250109-000000.dmp",
                           "hv-crash.dmp", "hv-crashx-20250101-000000.dmp", "hv-crash-dev-20250101-120000.log",
                           "crash-reports.txt"}) {
    test::WriteFileText(dir / name, "x");
  }
  // The order is that of the names, not of the stamps: build "a" comes before "dev" although its
  // stamp is the latest. The hang dump precedes the plain one because '-' sorts before '.'.
  const std::vector<fs::path> expected = {
      dir / "hv-crash-a-20250109-000000.dmp", dir / "hv-crash-dev-20250101-120000-hang.dmp",
      dir / "hv-crash-dev-20250101-120000.dmp", dir / "hv-crash-dev-20250102-000000.dmp"};
  EXPECT_EQ(ListCrashDumps(dir.path()), expected);
  EXPECT_TRUE(ListCrashDumps(dir / "missing").empty());
}

// A dump of a second copy of the game in the same second carries its pid
// after the stamp; the stamp still reads, and the names still count as dumps.
TEST(StampOfDumpName, PlainHangAndOtherProcessNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"hv-crash-dev-20250101-120000.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-hang.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-4242.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-4242-hang.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-123456.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-4194304-hang.dmp", "20250101-120000"},
      {"hv-crash-dev-20250101-120000-x.dmp", ""},
      {"hv-crash-dev-20250101-120000-.dmp", ""},
      {"hv-crash-dev-4242.dmp", ""},
      {"hv-crash-x.dmp", ""},
  };
  for (const auto& [name, stamp] : cases) {
    EXPECT_EQ(StampOfDumpName(name), std::string_view(stamp)) << name;
    // Checked for the four names without a readable stamp too: a missing stamp does not stop a
    // file from counting as a dump.
    EXPECT_TRUE(IsCrashDumpName(name)) << name;
  }
}

TEST(IsPendingDump, AgeAndMarkers) {
  test::ScratchDir dir;
  const fs::path dump = dir / "hv-crash-dev-20250101-120000.dmp";
  test::WriteFileText(dump, "MDMP");
  EXPECT_TRUE(IsPendingDump(dump));
  // One hour short of 14 days is still pending, and 15 days is too old, so the limit lies between
  // the two.
  SetAge(dump, std::chrono::hours(13 * 24 + 23));
  EXPECT_TRUE(IsPendingDump(dump));
  SetAge(dump, std::chrono::hours(15 * 24));
  EXPECT_FALSE(IsPendingDump(dump));
  SetAge(dump, -std::chrono::hours(48));  // in the future: young
  EXPECT_TRUE(IsPendingDump(dump));
  // The dump is young again at this point, so only the marker can make the answer false.
  WriteReportMarker(SkipMarkerOf(dump));
  EXPECT_FALSE(IsPendingDump(dump));
  EXPECT_EQ(test::ReadFileText(dir / "hv-crash-dev-20250101-120000.skip"), "1");
  // The skip marker has to go first, or it would hide whether the sent marker works by itself.
  fs::remove(SkipMarkerOf(dump));
  WriteReportMarker(SentMarkerOf(dump));
  EXPECT_FALSE(IsPendingDump(dump));
  EXPECT_FALSE(IsPendingDump(dir / "hv-crash-missing-20250101-120000.dmp"));
}

TEST(ReadFileLimited, WholeTailOrNothing) {
  test::ScratchDir dir;
  test::LogCapture log;
  test::WriteFileText(dir / "a.log", "0123456789");
  EXPECT_EQ(ReadFileLimited(dir / "a.log", 10), "0123456789");
  // A log over the limit keeps its end: of ten bytes with a limit of 4, "6789" is left.
  EXPECT_EQ(ReadFileLimited(dir / "a.log", 4), "6789");
  test::WriteFileText(dir / "hv-crash-x.dmp", "0123456789");
  EXPECT_EQ(ReadFileLimited(dir / "hv-crash-x.dmp", 10), "0123456789");
  EXPECT_EQ(ReadFileLimited(dir / "hv-crash-x.dmp", 9), std::nullopt);
  // The list holds one warning, so reading the dump at exactly its size of 10 bytes logged none;
  // only the limit of 9 did.
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{"crash report: hv-crash-x.dmp exceeds the upload limit, not truncated"});
  test::WriteFileText(dir / "empty.dmp", "");
  // An empty file gives an empty string, which callers can tell from the nullopt of a file that
  // cannot be read.
  EXPECT_EQ(ReadFileLimited(dir / "empty.dmp", 9), "");
  EXPECT_EQ(ReadFileLimited(dir / "missing.log", 9), std::nullopt);
  EXPECT_EQ(ReadFileLimited(dir.path(), 9), std::nullopt);  // a folder
}

TEST(Consent, AlwaysAtTheStartOfTheLast64Bytes) {
  test::ScratchDir dir;
  EXPECT_FALSE(HasAlwaysSendConsent(dir.path()));
  WriteAlwaysSendConsent(dir.path());
  EXPECT_EQ(test::ReadFileText(dir / "crash-reports.txt"), "always\n");
  EXPECT_TRUE(HasAlwaysSendConsent(dir.path()));
  test::WriteFileText(dir / "crash-reports.txt", "alway");
  EXPECT_FALSE(HasAlwaysSendConsent(dir.path()));
  test::WriteFileText(dir / "crash-reports.txt", "never\n");
  EXPECT_FALSE(HasAlwaysSendConsent(dir.path()));
  // The file has 100 + 6 + 58 = 164 bytes, so its last 64 begin at offset 100, exactly where
  // "always" starts.
  test::WriteFileText(dir / "crash-reports.txt", std::string(100, '#') + "always" + std::string(58, '\n'));
  EXPECT_TRUE(HasAlwaysSendConsent(dir.path()));
}

}  // namespace
}  // namespace hv
