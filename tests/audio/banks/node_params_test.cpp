// Node parameter blocks from hand-laid bytes: property words by id, source
// data by stream type and plugin kind, damaged counts.
#include "audio/banks/node_params.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"

namespace {

using namespace hv::audio;
using hv::test::audio::BlockError;
using hv::test::audio::ByteWriter;
using hv::test::audio::ReadBlock;

TEST(NodeProps, IntegerIdsAreConvertedByValueOthersTakenAsBits) {
  ByteWriter w;
  // The count comes first, then all the ids, then all the values in the same order. Ids 7 and 44
  // hold integers, so the word 2 becomes 2.0. Taken as float bits it would be a tiny subnormal.
  w.U8(3);
  w.U8(7);
  w.U8(0);
  w.U8(44);
  w.I32(2);
  w.F32(1.0f);
  w.I32(4);
  const auto props = ReadBlock(w.bytes, [](BankCursor& c) { return ReadProps(c); });
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].id, 7);
  EXPECT_EQ(props[0].value, 2.0f);
  EXPECT_EQ(props[1].id, 0);
  EXPECT_EQ(props[1].value, 1.0f);
  EXPECT_EQ(props[2].id, 44);
  EXPECT_EQ(props[2].value, 4.0f);
}

TEST(NodeProps, AllBitsSetIsMinusOneOrANaN) {
  // The integer is signed: all bits set gives -1, not 4294967295.
  EXPECT_EQ(PropValueFromBits(7, 0xFFFFFFFFu), -1.0f);
  const float nan = PropValueFromBits(0, 0xFFFFFFFFu);
  EXPECT_TRUE(std::isnan(nan));
  // The bits are compared because a NaN equals nothing, and this also shows that its payload
  // survives.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan), 0xFFFFFFFFu);
  EXPECT_EQ(PropValueFromBits(45, 0x40400000u), 3.0f);  // 45 and above are floats
}

TEST(NodeProps, RangesConvertMinimumAndMaximum) {
  // The ids again come first, but the values follow in pairs, minimum then maximum of one entry
  // before the next. Id 15 converts its words as integers and id 3 takes them as float bits.
  ByteWriter w;
  w.U8(2);
  w.U8(15);
  w.U8(3);
  w.I32(-100);
  w.I32(250);
  w.F32(0.5f);
  w.F32(1.5f);
  const auto ranges = ReadBlock(w.bytes, [](BankCursor& c) { return ReadPropRanges(c); });
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].min, -100.0f);
  EXPECT_EQ(ranges[0].max, 250.0f);
  EXPECT_EQ(ranges[1].id, 3);
  EXPECT_EQ(ranges[1].max, 1.5f);
}

TEST(NodeSource, StreamedSourceHasNoOffsetOrSize) {
  ByteWriter w;
  // Plugin, stream type, source id and file id. Stream type 1 leaves out the offset and size words
  // that type 0 has, so the block is 4 * 4 bytes plus the flags byte, 17 in all.
  for (std::uint32_t v : {0x00040001u, 1u, 0x5150u, 0x5151u}) w.U32(v);
  // 0xFA ends in the bits 010, so only the middle one of the three flags is set. The higher bits
  // are ignored.
  w.U8(0xFA);     // bit 1 set among the three kept
  w.U32(0xDEAD);  // not part of the block
  std::uint64_t consumed = 0;
  const SourceData s = ReadBlock(
      w.bytes, [](BankCursor& c) { return ReadSourceData(c); }, &consumed);
  EXPECT_EQ(consumed, 17u);
  EXPECT_EQ(s.sourceId, 0x5150u);
  EXPECT_EQ(s.fileId, 0x5151u);
  EXPECT_EQ(s.fileOffset, 0u);
  EXPECT_EQ(s.inMemorySize, 0u);
  EXPECT_FALSE(s.sourceFlag0);
  EXPECT_TRUE(s.sourceFlag1);
  EXPECT_FALSE(s.sourceFlag2);
  EXPECT_TRUE(s.pluginParams.empty());
}

TEST(NodeSource, ParameterBytesOnlyForKindsTwoAndFive) {
  struct Case {
    std::uint32_t plugin;
    std::size_t params;  // expected parameter bytes
  };
  // The kind is the low four bits of the plugin word: 0x12 counts as 2 and 0x25 as 5, while 3 has
  // no parameters and leaves the size word and the six bytes unread.
  for (Case c :
       {Case{0x00000002, 6}, Case{0x00650005, 6}, Case{0x00000012, 6}, Case{0x00000003, 0}, Case{0x00000025, 6}}) {
    ByteWriter w;
    for (std::uint32_t v : {c.plugin, 0u, 1u, 2u, 3u, 4u}) w.U32(v);
    w.U8(0);
    w.U32(6);
    for (std::uint8_t b = 1; b <= 6; ++b) w.U8(b);
    const SourceData s = ReadBlock(w.bytes, [](BankCursor& c) { return ReadSourceData(c); });
    EXPECT_EQ(s.fileOffset, 3u);
    EXPECT_EQ(s.inMemorySize, 4u);
    EXPECT_EQ(s.pluginParams.size(), c.params) << std::hex << c.plugin;
  }
}

TEST(NodeSource, ParameterBlockFailsAsAWholeAtItsStart) {
  ByteWriter w;
  for (std::uint32_t v : {5u, 0u, 1u, 2u, 3u, 4u}) w.U32(v);
  w.U8(0);
  w.U32(0xFFFFFFF0u);
  w.Zeros(10);
  // Six words, the flags byte and the size word put the parameters at 24 + 1 + 4 = 29, or 0x1D.
  // Ten bytes do follow, yet the error names the start, since the block is taken whole or not at
  // all.
  EXPECT_EQ(BlockError(w.bytes, [](BankCursor& c) { ReadSourceData(c); }), "read past end at 0x1D");
}

TEST(NodeBlock, DamagedCountsFailWithTheReadError) {
  // A node block whose state group count (a u32 after the 38-byte block's
  // first 32 bytes) or binding count claims far more than follows.
  ByteWriter w;
  hv::test::audio::WriteNodeBaseParams(w, {}, false);
  // Each damage is done to its own copy, so that the second case is not stopped by the first one's
  // count.
  auto groups = w.bytes;
  for (std::size_t i = 32; i < 36; ++i) groups[i] = 0xFF;
  // The groups would start at 36, where only the two bytes of the binding count remain, too few
  // for a group's first u32.
  EXPECT_EQ(BlockError(groups, [](BankCursor& c) { ReadNodeBaseParams(c, false); }), "read past end at 0x24");
  auto rtpcs = w.bytes;
  rtpcs[36] = rtpcs[37] = 0xFF;
  // The binding count is the last field of the 38-byte block, so the first binding already fails
  // at the end, 0x26.
  EXPECT_EQ(BlockError(rtpcs, [](BankCursor& c) { ReadNodeBaseParams(c, false); }), "read past end at 0x26");
  ByteWriter ids;
  ids.U32(0xFFFFFFFFu);
  ids.U32(1);
  // One id follows the count and is read. The second is missing at offset 8.
  EXPECT_EQ(BlockError(ids.bytes, [](BankCursor& c) { ReadIdList(c); }), "read past end at 0x8");
}

}  // namespace
