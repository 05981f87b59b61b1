/*
 * Checks that DescrambleEntry undoes what the test support's ScrambleEntry does to a text. Both
 * are given the entry's path, as the mask is made from it, and DescrambleEntry reports success by
 * its return value while the text comes back through an output vector. The tests cover the round
 * trip, the part of the path that counts and the inputs that are refused.
 */
#include "game/session/scrambled_entry.h"

#include <gtest/gtest.h>

#include "support/game/session_files.h"

namespace hv::test {
namespace {

using game::DescrambleEntry;

TEST(ScrambledEntryTest, RoundTrip) {
  const std::string text = "local a = 1\nReloadParameterTables({})\n-- more than eight bytes of text\n";
  const auto scrambled = ScrambleEntry(text, "as/qorv/x/Setup.lua");
  EXPECT_TRUE(game::IsScrambledEntry(scrambled));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(DescrambleEntry(scrambled, "as/qorv/x/Setup.lua", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(ScrambledEntryTest, MaskDependsOnlyOnTheLowerCaseFileName) {
  EXPECT_EQ(game::EntryMask("a/b/Setup.lua"), game::EntryMask("c/setup.LUA"));
  EXPECT_EQ(game::EntryMask("setup.lua"), game::EntryMask("x/setup.lua"));
  EXPECT_NE(game::EntryMask("setup.lua"), game::EntryMask("setup2.lua"));
  // Scrambled under one folder, unscrambled under another.
  const auto scrambled = ScrambleEntry("print(1)", "one/setup.lua");
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(DescrambleEntry(scrambled, "two/SETUP.lua", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "print(1)");
}

TEST(ScrambledEntryTest, RefusedForms) {
  // The 9 is a marker that shows whether a refused call left the vector alone, as for plain text,
  // or emptied it, as for the lone byte.
  std::vector<std::uint8_t> out = {9};
  // Not scrambled: out untouched.
  EXPECT_FALSE(DescrambleEntry(ToBytes("print(1)"), "a.lua", out));
  EXPECT_EQ(out, std::vector<std::uint8_t>{9});
  EXPECT_FALSE(DescrambleEntry({}, "a.lua", out));
  EXPECT_FALSE(game::IsScrambledEntry({}));
  // One byte: empty and false.
  const std::vector<std::uint8_t> lone = {0x1C};
  EXPECT_FALSE(DescrambleEntry(lone, "a.lua", out));
  EXPECT_TRUE(out.empty());
  // A text that does not end in a zero byte.
  auto scrambled = ScrambleEntry("print(1)", "a.lua");
  scrambled.back() ^= 0x55;
  EXPECT_FALSE(DescrambleEntry(scrambled, "a.lua", out));
}

}  // namespace
}  // namespace hv::test
