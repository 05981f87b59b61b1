// The texts of one upload: JSON escaping, builds from dump names, the
// crashed run's version from its log, the third party line and the JSON.
#include "update/report/report_form.h"

#include <gtest/gtest.h>

#include "support/common/scratch.h"

namespace hv {
namespace {

// Feeds fixed strings to the functions that make up an upload's texts and compares the results
// byte for byte. The version tests share one dump name and a small log builder: a version counts
// only if the log also names the expected build and that dump, so each failing case breaks one of
// these conditions. One test goes through a file on disk to cover the reading as well. The JSON
// tests then show how the third party text appears in a short and a full form.
TEST(JsonEscape, QuoteBackslashAndControlBytes) {
  // Quote and backslash get a backslash in front, while the tab, the line end and byte 1 are
  // dropped, not escaped: "c\td" becomes "cd".
  EXPECT_EQ(JsonEscape("a\"b\\c\td\n\x01"), "a\\\"b\\\\cd");
  // Bytes from 0x80 up pass unchanged, so UTF-8 text stays whole.
  EXPECT_EQ(JsonEscape("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(JsonEscape(""), "");
}

TEST(BuildOfDumpName, CrashAndHangNames) {
  // The build is all that stands between the prefix and the stamp, so it may contain dashes
  // itself. A process id or "-hang" after the stamp is not part of it, and an empty or absent
  // build reads as "unknown".
  const std::pair<const char*, const char*> cases[] = {
      {"hv-crash-dev-20250101-120000.dmp", "dev"},
      {"hv-crash-dev-20250101-120000-hang.dmp", "dev"},
      {"hv-crash-1a2b3c-with-dash-20250101-120000.dmp", "1a2b3c-with-dash"},
      {"hv-crash--20250101-120000.dmp", "unknown"},
      {"hv-crash-x.dmp", "unknown"},
      {"hv-crash-20250101-120000-hang.dmp", "unknown"},
      {"hv-crash-dev-20250101-120000-4242.dmp", "dev"},
      {"hv-crash-dev-20250101-120000-4242-hang.dmp", "dev"},
      {"hv-crash-1a2b3c-with-dash-20250101-120000-123456.dmp", "1a2b3c-with-dash"},
      {"hv-crash-20250101-120000-4242.dmp", "unknown"},
  };
  for (const auto& [name, build] : cases) EXPECT_EQ(BuildOfDumpName(name), build) << name;
}

constexpr char kDump[] = "hv-crash-dev-20250101-120000.dmp";

// The first line carries the version and the second the build; the tail decides whether the log
// names the dump.
std::string LogText(std::string_view build, std::string_view tail) {
  return std::string("[    0.001] info  hv-port version 1.1.3 (linux), Vantry Engine\n") +
         "[    0.002] info  crash reporting: build " + std::string(build) + ", dumps to /data\n" +
         "[    5.000] info  third party: none\n" + std::string(tail);
}

TEST(CrashLogVersion, FromTheVersionAndInstallLines) {
  const std::string named = std::string("[   9.000] error crash: abort(), dump /data/") + kDump + "\n";
  const std::string log = LogText("dev", named);
  EXPECT_EQ(CrashLogVersionOfText(log, log, "dev", kDump), "1.1.3");
  // The install line names another build, the log does not name the dump,
  // or the lines come after the first 32.
  EXPECT_EQ(CrashLogVersionOfText(LogText("b7x", named), LogText("b7x", named), "dev", kDump), "unknown");
  const std::string other = LogText("dev", "[   9.000] error crash: abort(), dump elsewhere.dmp\n");
  EXPECT_EQ(CrashLogVersionOfText(other, other, "dev", kDump), "unknown");
  std::string late(32, '\n');
  late += log;
  EXPECT_EQ(CrashLogVersionOfText(late, late, "dev", kDump), "unknown");
  // Later lines overwrite earlier ones; CR line ends are fine.
  const std::string twice = "hv-port version 0.9 x\r\ncrash reporting: build old, a\r\n" + log;
  EXPECT_EQ(CrashLogVersionOfText(twice, twice, "dev", kDump), "1.1.3");
}

TEST(CrashLogVersion, ReadsTheFile) {
  test::ScratchDir dir;
  // The dump is named without a folder here, so the bare file name is enough for a match.
  test::WriteFileText(dir / "x.log", LogText("dev", std::string("crash: dump ") + kDump + "\n"));
  EXPECT_EQ(CrashLogVersion(dir / "x.log", "dev", kDump), "1.1.3");
  EXPECT_EQ(CrashLogVersion(dir / "missing.log", "dev", kDump), "unknown");
}

TEST(LastThirdPartyLine, LastOneToItsLineEnd) {
  // The carriage return before the line end is not part of the result.
  EXPECT_EQ(LastThirdPartyLine("third party: A (a.dll)\nx\n[ 1] info  third party: B (b.dll)\r\nmore"), "B (b.dll)");
  EXPECT_EQ(LastThirdPartyLine("third party: none"), "none");
  EXPECT_EQ(LastThirdPartyLine("nothing here"), "");
  // A longer text is cut to 500 bytes.
  EXPECT_EQ(LastThirdPartyLine("third party: " + std::string(600, 'x')).size(), 500u);
}

TEST(CrashReportJson, MembersInOrder) {
  // With no third party text both the tag and the "extra" member are left out, while "none" below
  // is written to both.
  EXPECT_EQ(CrashReportJson("unknown", "dev", "1.1.3", "linux", ""),
            R"({"release":"hv-port@unknown","tags":{"build":"dev","uploader_version":"1.1.3","os":"linux"}})");
  EXPECT_EQ(CrashReportJson("1.1.2", "dev", "1.1.3", "linux", "none"),
            R"({"release":"hv-port@1.1.2","tags":{"build":"dev","uploader_version":"1.1.3","os":"linux",)"
            R"("third_party":"none"},"extra":{"third_party":"none"}})");
  // The tag names RTSS once and without files; "extra" keeps the full text with its quote escaped.
  // The expected text contains a closing parenthesis followed by a quote, which would end a plain
  // raw string early, hence the delimiter j.
  EXPECT_EQ(CrashReportJson("1", "b", "1", "linux", "RTSS (a\"b.dll), RTSS (c.dll)"),
            R"({"release":"hv-port@1","tags":{"build":"b","uploader_version":"1","os":"linux",)"
            R"j("third_party":"RTSS"},"extra":{"third_party":"RTSS (a\"b.dll), RTSS (c.dll)"}})j");
}

TEST(ThirdPartyTag, ShortFormCutTo200Bytes) {
  const std::string name(300, 'n');
  // The tag begins with its own comma because it follows the "os" member. An empty text must
  // therefore give nothing at all, or the JSON would be left with a stray comma.
  EXPECT_EQ(ThirdPartyTag(name + " (x.dll)"), ",\"third_party\":\"" + std::string(200, 'n') + "\"");
  EXPECT_EQ(ThirdPartyTag(""), "");
  EXPECT_EQ(ReportExtra(""), "");
}

}  // namespace
}  // namespace hv
