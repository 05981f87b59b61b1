/*
 * Checks a reader that walks over a fixed range of a byte buffer in little-endian order and throws
 * when a read does not fit. The tests build a cursor from a buffer and its begin and end offsets;
 * positions count from the start of the buffer, not of the range. ErrorOf turns the thrown
 * BankError into text to compare.
 */
#include "audio/banks/bank_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hv::audio::BankCursor;
using hv::audio::BankError;

// An empty result means that nothing was thrown. The lambdas passed in must capture nothing, or
// they would not convert to a function pointer.
std::string ErrorOf(BankCursor& c, void (*read)(BankCursor&)) {
  try {
    read(c);
  } catch (const BankError& e) {
    return e.what();
  }
  return {};
}

TEST(BankCursor, ReadsLittleEndianWithinItsRange) {
  const std::vector<std::uint8_t> bytes = {0xEE, 0x01, 0x34, 0x12, 0x78, 0x56, 0x34,
                                           0x12, 0x00, 0x00, 0x80, 0x3F, 0xEE};
  // Offsets 1 to 11 are readable; the 0xEE bytes on both sides lie outside.
  BankCursor c(bytes.data(), 1, 12);
  EXPECT_EQ(c.ReadU8(), 0x01);
  EXPECT_EQ(c.ReadU16(), 0x1234);
  EXPECT_EQ(c.ReadU32(), 0x12345678u);
  EXPECT_EQ(c.ReadF32(), 1.0f);
  EXPECT_EQ(c.Position(), 12u);
  EXPECT_EQ(c.Remaining(), 0u);
}

TEST(BankCursor, ReadThatDoesNotFitNamesItsStartAndDoesNotAdvance) {
  std::vector<std::uint8_t> bytes(0x200, 0);
  BankCursor c(bytes.data(), 0x1AB, 0x1AE);  // 3 bytes left
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadU32(); }), "read past end at 0x1AB");
  EXPECT_EQ(c.Position(), 0x1ABu);
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadF64(); }), "read past end at 0x1AB");
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadBytes(4); }), "read past end at 0x1AB");
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.Skip(4); }), "read past end at 0x1AB");
  EXPECT_EQ(c.Position(), 0x1ABu);
  // Two of the three bytes go, so another two-byte read fails at 0x1AD with one byte left.
  c.ReadU16();
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadU16(); }), "read past end at 0x1AD");
  EXPECT_EQ(c.Position(), 0x1ADu);
  c.ReadU8();
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadU8(); }), "read past end at 0x1AE");
}

TEST(BankCursor, ReadBytesOfZeroDoesNotAdvanceEvenAtTheEnd) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  BankCursor c(bytes.data(), 3, 3);
  EXPECT_TRUE(c.ReadBytes(0).empty());
  EXPECT_EQ(c.Position(), 3u);
  BankCursor d(bytes.data(), 1, 3);
  EXPECT_EQ(d.ReadBytes(2), (std::vector<std::uint8_t>{2, 3}));
  EXPECT_EQ(d.Position(), 3u);
}

TEST(BankCursor, HugeByteRunFailsBeforeAllocating) {
  const std::vector<std::uint8_t> bytes(8, 0);
  BankCursor c(bytes.data(), 0, 8);
  EXPECT_EQ(ErrorOf(c, [](BankCursor& k) { k.ReadBytes(0xFFFFFFFFull); }), "read past end at 0x0");
}

TEST(BankCursor, FittingCountIsBoundByTheBytesLeft) {
  const std::vector<std::uint8_t> bytes(100, 0);
  BankCursor c(bytes.data(), 4, 100);
  EXPECT_EQ(c.FittingCount(3, 12), 3u);
  // 96 bytes are left, so 96 / 12 = 8 caps the huge count, and not even one element of 97 bytes
  // fits.
  EXPECT_EQ(c.FittingCount(0xFFFFFFFFu, 12), 8u);
  EXPECT_EQ(c.FittingCount(0xFFFFFFFFu, 97), 0u);
}

}  // namespace
