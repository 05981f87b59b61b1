/*
 * Pins the text that BuildSurvivalVisionsScript makes from a folder path. One test compares a
 * whole script with a stored fixture, the others look for single lines, so a wording change breaks
 * the first and a change to path spelling or studio numbers breaks the rest too.
 */
#include "tools/capture/survival_visions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/common/scratch.h"

namespace hv::capture {
namespace {
namespace fs = std::filesystem;

TEST(SurvivalVisionsScript, IsThePreambleTheFourStudiosAndTheQuitByteForByte) {
  const std::string golden =
      test::ReadFileText(fs::path(HV_SOURCE_DIR) / "tests/fixtures/capture/survival_visions_script.txt");
  EXPECT_EQ(BuildSurvivalVisionsScript("/captures/visions"), golden);
}

// Forward slashes on Windows; elsewhere a backslash is a character of the
// folder's name and stays.
TEST(SurvivalVisionsScript, ShotPathsAreTheFoldersOwnUtf8) {
#ifdef _WIN32
  const std::string backslashes = BuildSurvivalVisionsScript("C:\\Users\\p\\visions");
  EXPECT_NE(backslashes.find("20 sshot C:/Users/p/visions/fuse-shot.png\n"), std::string::npos) << backslashes;
  EXPECT_EQ(backslashes.find('\\'), std::string::npos);
#else
  const std::string backslash = BuildSurvivalVisionsScript("/home/p/v\\isions");
  EXPECT_NE(backslash.find("20 sshot /home/p/v\\isions/fuse-shot.png\n"), std::string::npos) << backslash;
#endif

  // The path is given as code points and the expected line as bytes: U+0160 must come out as C5
  // A0.
  const std::string utf8 = BuildSurvivalVisionsScript(fs::path(u8"/tmp/\u0160\u65e5\u672c"));
  EXPECT_NE(utf8.find("20 sshot /tmp/\xC5\xA0\xE6\x97\xA5\xE6\x9C\xAC/door-shot.png\n"), std::string::npos) << utf8;
}

TEST(SurvivalVisionsScript, TheEmptySlotsAddNothingAndRenumberNothing) {
  const std::string script = BuildSurvivalVisionsScript("out");
  for (const char* studio : {"studio=0", "studio=3"}) EXPECT_EQ(script.find(studio), std::string::npos) << studio;
  // Each search starts at the previous hit, so the studios must also appear in this order.
  std::size_t at = 0;
  for (const char* studio : {"studio=1\n", "studio=2\n", "studio=4\n", "studio=5\n"}) {
    const std::size_t found = script.find(studio, at);
    ASSERT_NE(found, std::string::npos) << studio;
    at = found;
  }
  // Nine is the length of the last line with its newline.
  EXPECT_EQ(script.substr(script.size() - 9), "20 squit\n");
}

}  // namespace
}  // namespace hv::capture
