#include "audio/banks/sal3_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/audio/sal3_writer.h"

namespace hv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(Sal3TableTest, ReadsRecords) {
  const Bytes bytes = test::WriteSal3({{0x1122334455667788, "LABL", {9, 8, 7}, "first_label"},
                                       {42, "AB", {}, "second"}});
  std::vector<Sal3Entry> entries(3);
  ASSERT_TRUE(ReadSal3Table(bytes, entries, nullptr));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, 0x1122334455667788u);
  EXPECT_EQ(entries[0].tag, "LABL");
  EXPECT_EQ(entries[0].payload, (Bytes{9, 8, 7}));
  EXPECT_EQ(entries[0].text, "first_label");
  EXPECT_EQ(entries[1].tag, "AB");
  EXPECT_EQ(entries[1].text, "second");
}

TEST(Sal3TableTest, HandBuiltTable) {
  // One entry: key 5, record at 24: 4 unread, "TAG\0", L = 1, payload 0xAA,
  // 6 unread bytes, then "hi" running to the end of the table (no NUL).
  const Bytes bytes = {'S', 'A', 'L', '3', 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0,
                       0,   0,   0,   0,   'T', 'A', 'G', 0, 1, 0, 0, 0, 0xAA, 0, 0, 0, 0, 0, 0, 'h', 'i'};
  std::vector<Sal3Entry> entries;
  ASSERT_TRUE(ReadSal3Table(bytes, entries, nullptr));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, 5u);
  EXPECT_EQ(entries[0].tag, "TAG");
  EXPECT_EQ(entries[0].payload, Bytes{0xAA});
  EXPECT_EQ(entries[0].text, "hi");
}

TEST(Sal3TableTest, Failures) {
  Bytes shortIndex = test::WriteSal3({});
  shortIndex[4] = 1;
  // 16 x n + 8 wraps to 8 in 32 bits: the bound is computed in 64.
  Bytes wrappingCount = test::WriteSal3({});
  wrappingCount[7] = 0x10;
  Bytes wrongMagic = test::WriteSal3({});
  wrongMagic[0] = 's';
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes{'S', 'A', 'L', '3', 0, 0, 0}, "not a SAL3 table"},
      {wrongMagic, "not a SAL3 table"},
      {shortIndex, "SAL3 index runs past the table"},
      {wrappingCount, "SAL3 index runs past the table"},
  };
  for (const auto& [bytes, message] : cases) {
    std::vector<Sal3Entry> entries(1);
    std::string error;
    EXPECT_FALSE(ReadSal3Table(bytes, entries, &error));
    EXPECT_EQ(error, message);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ReadSal3Table(bytes, entries, nullptr));
  }
  std::vector<Sal3Entry> entries(1);
  EXPECT_TRUE(ReadSal3Table(test::WriteSal3({}), entries, nullptr));
  EXPECT_TRUE(entries.empty());
}

TEST(Sal3TableTest, SkipsRecordsOutsideTheTable) {
  Bytes bytes = test::WriteSal3({{1, "A", {}, "one"}, {2, "B", {}, "two"}, {3, "C", {}, "three"}, {4, "D", {}, ""}});
  // Entry 0 far outside (an offset that wraps when 12 is added), entry 2 with
  // a payload length reaching past the end.
  PutU64(bytes, 16, ~std::uint64_t{0} - 4);
  const std::size_t record2 = bytes[16 + 32] | (bytes[16 + 33] << 8);
  bytes[record2 + 8] = bytes[record2 + 9] = bytes[record2 + 10] = bytes[record2 + 11] = 0xFF;
  // Entry 3's text starts at the last byte (its NUL): kept, empty. Cut that
  // byte and the text would start exactly at the end: skipped.
  std::vector<Sal3Entry> entries;
  ASSERT_TRUE(ReadSal3Table(bytes, entries, nullptr));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "two");
  EXPECT_EQ(entries[1].key, 4u);
  bytes.pop_back();
  ASSERT_TRUE(ReadSal3Table(bytes, entries, nullptr));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "two");
}

}  // namespace
}  // namespace hv::audio
