// Positioning, state groups and RTPC curves from hand-laid bytes.
#include "audio/banks/positioning.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"

namespace {

using namespace hv::audio;
using hv::test::audio::BlockError;
using hv::test::audio::ByteWriter;
using hv::test::audio::ReadBlock;

// Override, no 2D, 3D, the given type, attenuation 0xA7, spatialised.
ByteWriter ThreeD(std::uint32_t type) {
  // These fields come to 12 bytes, and what follows them depends on the type. The callers append
  // that part themselves.
  ByteWriter w;
  w.U8(0x01);
  w.U8(0);
  w.U8(1);
  w.U32(type);
  w.U32(0xA7);
  w.U8(1);
  return w;
}

TEST(Positioning, WithoutOverrideOnlyTheFlagsByte) {
  // Bit 0 of the first byte, the override, is clear and bit 1 is set. Reading stops there, so the
  // two bytes after it, which would otherwise switch on 2D and 3D, have no effect.
  const std::vector<std::uint8_t> bytes = {0x02, 0x01, 0x01};
  std::uint64_t consumed = 0;
  const auto p = ReadBlock(
      bytes, [](BankCursor& c) { return ReadPositioning(c); }, &consumed);
  EXPECT_EQ(consumed, 1u);
  EXPECT_FALSE(p.overrideParent);
  EXPECT_TRUE(p.secondFlag);
  EXPECT_FALSE(p.has2D);
}

TEST(Positioning, TypeWithLowBitsOneIsGameDefined) {
  // 5 is 101 in binary, and its low two bits are 01. The higher bit does not change the layout but
  // is kept in positioningType.
  ByteWriter w = ThreeD(5);
  w.U8(2);  // dynamic
  // Not part of the block. A game-defined type adds just the dynamic byte to the 12 shared ones,
  // so 13 are consumed and this word is left.
  w.U32(0xEEEEEEEE);
  std::uint64_t consumed = 0;
  const auto p = ReadBlock(
      w.bytes, [](BankCursor& c) { return ReadPositioning(c); }, &consumed);
  EXPECT_EQ(consumed, 13u);
  EXPECT_TRUE(p.has3D);
  EXPECT_EQ(p.positioningType, 5u);
  EXPECT_EQ(p.attenuationId, 0xA7u);
  EXPECT_TRUE(p.spatialized);
  EXPECT_TRUE(p.dynamic);
  EXPECT_TRUE(p.vertices.empty());
}

TEST(Positioning, OtherTypesReadThePathLayout) {
  // None of these has low two bits equal to 1. 3 shows that bit 0 alone is not enough, and 0x100
  // that bits further up play no part.
  for (std::uint32_t type : {0u, 2u, 3u, 0x100u}) {
    SCOPED_TRACE(type);
    ByteWriter w = ThreeD(type);
    w.U32(4);  // path mode
    w.U8(1);
    w.U32(250);
    w.U8(0);
    w.U32(1);  // one vertex
    w.F32(1);
    w.F32(2);
    w.F32(3);
    w.I32(-40);
    w.U32(2);  // two paths: both items, then both ranges
    w.U32(0);
    w.U32(1);
    w.U32(1);
    w.U32(0);
    w.F32(10);
    w.F32(20);
    w.F32(30);
    w.F32(40);
    std::uint64_t consumed = 0;
    const auto p = ReadBlock(
        w.bytes, [](BankCursor& c) { return ReadPositioning(c); }, &consumed);
    EXPECT_EQ(consumed, w.bytes.size());
    EXPECT_FALSE(p.dynamic);
    EXPECT_EQ(p.pathMode, 4u);
    EXPECT_TRUE(p.looping);
    EXPECT_EQ(p.transitionTime, 250u);
    ASSERT_EQ(p.vertices.size(), 1u);
    EXPECT_EQ(p.vertices[0].duration, -40);
    ASSERT_EQ(p.paths.size(), 2u);
    EXPECT_EQ(p.paths[1].firstVertex, 1u);
    EXPECT_EQ(p.paths[1].vertexCount, 0u);
    ASSERT_EQ(p.pathRanges.size(), 2u);
    // The ranges start only after both path items. Read in turns, one item and then its range, the
    // first range would hold the bits of the second item's integers instead of 10 and 20.
    EXPECT_EQ(p.pathRanges[0].xRange, 10.0f);
    EXPECT_EQ(p.pathRanges[0].yRange, 20.0f);
    EXPECT_EQ(p.pathRanges[1].xRange, 30.0f);
  }
}

TEST(Positioning, BufferEndingInsideTheThirdVertexNamesItsFirstMissingField) {
  ByteWriter w = ThreeD(0);
  w.U32(0);
  w.U8(0);
  w.U32(0);
  w.U8(0);
  w.U32(3);
  // A vertex is three floats and an i32, 16 bytes. Two whole vertices and the third one's x put
  // the missing y at firstVertex + 36.
  const std::size_t firstVertex = w.Tell();
  for (int i = 0; i < 2; ++i) {
    w.F32(1);
    w.F32(2);
    w.F32(3);
    w.I32(4);
  }
  w.F32(5);  // the third vertex's x; its y is missing
  // One stray byte where four are needed. The error still gives the start of y, not the end of the
  // buffer.
  w.U8(0);
  EXPECT_EQ(BlockError(w.bytes, [](BankCursor& c) { ReadPositioning(c); }),
            fmt::format("read past end at 0x{:X}", firstVertex + 2 * 16 + 4));

  // A vertex count far beyond the bytes fails the same way.
  w.bytes.resize(firstVertex);
  // The vertex count is the word just before the first vertex. With the vertices cut off above,
  // the very first one is missing.
  w.PatchU32(firstVertex - 4, 0xFFFFFFFFu);
  EXPECT_EQ(BlockError(w.bytes, [](BankCursor& c) { ReadPositioning(c); }),
            fmt::format("read past end at 0x{:X}", firstVertex));
}

TEST(StateGroups, GroupsAndTheirStates) {
  ByteWriter w;
  w.U32(2);
  w.U32(0x51);
  // The sync type is one byte and the state count two, so a group's fixed part is 7 bytes. The
  // states follow as pairs of 4-byte ids, a state and its object.
  w.U8(3);
  w.U16(2);
  for (std::uint32_t v : {1u, 0x101u, 2u, 0x102u}) w.U32(v);
  w.U32(0x52);
  w.U8(0);
  w.U16(0);
  std::uint64_t consumed = 0;
  const auto groups = ReadBlock(
      w.bytes, [](BankCursor& c) { return ReadStateGroups(c); }, &consumed);
  EXPECT_EQ(consumed, w.bytes.size());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].syncType, 3);
  ASSERT_EQ(groups[0].states.size(), 2u);
  EXPECT_EQ(groups[0].states[1].stateObjectId, 0x102u);
  EXPECT_TRUE(groups[1].states.empty());

  // A state count beyond the bytes.
  w.PatchU16(9, 0xFFFF);
  // The first group's count is at 4 + 4 + 1 = 9 and its states start at 11. With the count
  // damaged, the second group's bytes are read as a third state: its first id fits at 27, but the
  // second needs four bytes at 31, or 0x1F, and the buffer ends at 34.
  EXPECT_EQ(BlockError(w.bytes, [](BankCursor& c) { ReadStateGroups(c); }), "read past end at 0x1F");
}

TEST(Rtpcs, BindingsWithTheirCurves) {
  ByteWriter w;
  w.U16(1);
  w.U32(0x81);
  w.U32(6);
  w.U32(0x91);
  w.U8(2);
  w.U16(2);
  // A point is x, y and its interpolation, so these words make the points (0, -96, 0) and (100, 0,
  // 9).
  for (float v : {0.0f, -96.0f}) w.F32(v);
  w.U32(0);  // a stored shape 0 stays 0
  for (float v : {100.0f, 0.0f}) w.F32(v);
  w.U32(9);
  const auto bindings = ReadBlock(w.bytes, [](BankCursor& c) { return ReadRtpcs(c); });
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].parameterId, 6u);
  EXPECT_EQ(bindings[0].scaling, 2);
  ASSERT_EQ(bindings[0].points.size(), 2u);
  EXPECT_EQ(bindings[0].points[0].y, -96.0f);
  EXPECT_EQ(bindings[0].points[0].interpolation, 0u);
  EXPECT_EQ(bindings[0].points[1].x, 100.0f);
  EXPECT_EQ(bindings[0].points[1].interpolation, 9u);
}

TEST(GraphPoints, CountZeroReadsNothing) {
  const std::vector<std::uint8_t> none;
  // Starts at 1 so that the 0 expected below has to come from the read.
  std::uint64_t consumed = 1;
  const auto points = ReadBlock(
      none, [](BankCursor& c) { return ReadGraphPoints(c, 0); }, &consumed);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(consumed, 0u);
  const std::vector<std::uint8_t> eleven(11, 0);
  // Eleven bytes hold x and y of one point but only three bytes of its interpolation, which starts
  // at 8. The huge count does not matter, because the first point already fails.
  EXPECT_EQ(BlockError(eleven, [](BankCursor& c) { ReadGraphPoints(c, 0xFFFFFFFFu); }), "read past end at 0x8");
}

}  // namespace
