// Key names under a test keyboard layout of another script: the physical
// key's name with one info line per key; a Latin glyph layout shows its own
// names without a line. Each case runs in a child of this test program,
// since the layout switch is read once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "input/bindings/bindings.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

std::vector<std::string> NamesUnder(const char* layout, std::vector<std::string>* lines) {
  ::setenv("HV_TEST_KEY_LAYOUT", layout, 1);
  test::LogCapture log;
  std::vector<std::string> names;
  for (std::uint16_t k : {20, 20, 4}) names.push_back(KeyDisplayName({0, k, 0}));
  *lines = log.Lines("info");
  return names;
}

bool RussianShowsThePhysicalKey() {
  std::vector<std::string> lines;
  const auto names = NamesUnder("ru", &lines);
  return names == std::vector<std::string>{"Q", "Q", "A"} && lines.size() == 3 &&
         lines[0] == "input: keycaps read keyboard layout 'ru' (HV_TEST_KEY_LAYOUT)" &&
         lines[1] == "input: key Q writes 'й' in a keyboard layout of another script: its keycap names the "
                     "physical key Q";
}

bool GlyphShowsItsOwnNames() {
  std::vector<std::string> lines;
  const auto names = NamesUnder("glyph", &lines);
  return names == std::vector<std::string>{"\xC5\xAF", "\xC5\xAF", "A"} && lines.size() == 1;
}

TEST(KeyLayoutDeathTest, RussianLayoutShowsThePhysicalKeyWithOneLinePerKey) {
  EXPECT_EXIT(std::exit(RussianShowsThePhysicalKey() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(KeyLayoutDeathTest, GlyphLayoutShowsItsOwnNamesWithoutALine) {
  EXPECT_EXIT(std::exit(GlyphShowsItsOwnNames() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv
