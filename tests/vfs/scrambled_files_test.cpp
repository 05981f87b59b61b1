/*
 * Checks two kinds of scrambling. Whole files carry a marker and a header word from which a chain
 * of masks starts, and package entries use a mask taken from their file name. Test helpers
 * scramble known bytes, the code under test restores them, and some words are compared with masks
 * worked out here, so that a mistake shared by both directions would show. The last test goes
 * through ZelkPackage.
 */
#include "vfs/scrambled_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vfs/archive_writers.h"
#include "support/vfs/scrambler.h"
#include "vfs/zelk_package.h"

namespace hv {
namespace {

// Puts the marker at byte 0 and the word `s` at 4 and leaves the rest zero. `size` must be at
// least 8, as both words are written unconditionally.
std::vector<std::uint8_t> Header(std::uint32_t marker, std::uint32_t s, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(&b[0], &marker, 4);
  std::memcpy(&b[4], &s, 4);
  return b;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, &b[at], 4);
  return w;
}

TEST(ScrambledFiles, TwelveByteShortHeaderFileGivesOneWordXoredWithTheFirstMask) {
  auto file = Header(kScrambledFileMarkerShort, 0x1234, 12);
  const std::uint32_t stored = 0xCAFEBABE;
  std::memcpy(&file[8], &stored, 4);
  ASSERT_TRUE(IsScrambledFile(file));
  const auto out = DescrambleFile(file);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 4u);
  EXPECT_EQ(WordAt(*out, 0), stored ^ FirstFileMask(0x1234));
}

TEST(ScrambledFiles, TailBytesStayAndTheRoundTripHolds) {
  // 22 bytes are five whole words and a tail of two bytes, which scrambling leaves as they are.
  std::vector<std::uint8_t> payload(22);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const bool longHeader : {false, true}) {
    const auto file = test::ScrambleFile(payload, 0xBEEF, longHeader);
    ASSERT_EQ(file.size(), payload.size() + (longHeader ? 16 : 8));
    EXPECT_EQ(file[file.size() - 2], payload[20]);
    EXPECT_EQ(file[file.size() - 1], payload[21]);
    // The fifth word is XORed with m(4).
    std::uint32_t m = FirstFileMask(0xBEEF);
    // The first word uses m(0), so four steps lead to the mask of the word at payload byte 16.
    for (int i = 0; i < 4; ++i) m = NextFileMask(m, 0xBEEF);
    const std::size_t header = longHeader ? 16 : 8;
    EXPECT_EQ(WordAt(file, header + 16), WordAt(payload, 16) ^ m);
    EXPECT_EQ(DescrambleFile(file), payload);
  }
}

TEST(ScrambledFiles, HeaderOnlyAndShortFiles) {
  EXPECT_EQ(DescrambleFile(Header(kScrambledFileMarkerShort, 1, 8)), std::vector<std::uint8_t>{});
  EXPECT_EQ(DescrambleFile(Header(kScrambledFileMarkerLong, 1, 16)), std::vector<std::uint8_t>{});
  // The marker alone makes this a scrambled file, but 12 bytes cannot hold the 16-byte long
  // header, so descrambling has to fail.
  const auto shortLong = Header(kScrambledFileMarkerLong, 1, 12);
  EXPECT_TRUE(IsScrambledFile(shortLong));
  EXPECT_FALSE(DescrambleFile(shortLong).has_value());
  // Built with 8 bytes and then cut, because Header cannot make a shorter one.
  auto seven = Header(kScrambledFileMarkerShort, 1, 8);
  seven.pop_back();
  EXPECT_FALSE(IsScrambledFile(seven));
  EXPECT_FALSE(IsScrambledFile(Header(0x12345678, 1, 16)));
}

TEST(ScrambledFiles, EntryMaskDependsOnlyOnTheLowerCaseFileName) {
  EXPECT_EQ(EntryMask("/a/b/Setup.lua"), EntryMask("other/SETUP.LUA"));
  EXPECT_EQ(EntryMask("setup.lua"), EntryMask("/x/setup.lua"));
  EXPECT_NE(EntryMask("/a/setup.lua"), EntryMask("/a/setup2.lua"));
  // Starts non-empty so that the check below shows a failed call clearing the output.
  std::vector<std::uint8_t> out{9};
  EXPECT_FALSE(DescrambleEntry(std::vector<std::uint8_t>{0x1C}, "a.lua", out));
  EXPECT_TRUE(out.empty());
}

// Lengths 0 to 40 meet every remainder of the word size, with and without whole words before it.
// The two paths differ in folder and case but must give the same mask.
TEST(ScrambledFiles, EntryRoundTripOfEveryLengthAroundTheWordSize) {
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + (i * 5) % 26));
    const auto scrambled = test::ScrambleEntry(text, "/x/Init.lua");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(DescrambleEntry(scrambled, "/y/init.LUA", out)) << length;
    EXPECT_EQ(std::string(out.begin(), out.end()), text) << length;
  }
}

// data.bin is scrambled too, yet must come back as stored because its name is not a Lua one;
// plain.lua is not scrambled and must pass through unchanged.
TEST(ScrambledFiles, PackageUnscramblesItsLuaEntriesOnly) {
  test::FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/s/init.lua", test::ScrambleEntry("print('hi')", "/Assets/s/init.lua"));
  fpkd.Add("/Assets/s/data.bin", test::ScrambleEntry("raw", "/Assets/s/data.bin"), true);
  fpkd.Add("/Assets/s/plain.lua", test::ToBytes("x = 1"));
  std::string error;
  auto package = ZelkPackage::Parse("/Assets/s.fpkd", fpkd.Build(), &error, nullptr);
  ASSERT_NE(package, nullptr) << error;
  EXPECT_EQ(package->ReadEntry("/Assets/s/init.lua"), test::ToBytes("print('hi')"));
  EXPECT_EQ(package->ReadEntry("/Assets/s/data.bin"), test::ScrambleEntry("raw", "/Assets/s/data.bin"));
  EXPECT_EQ(package->ReadEntry("/Assets/s/plain.lua"), test::ToBytes("x = 1"));
}

}  // namespace
}  // namespace hv
