// Music head and transition rules from written and hand-patched bytes.
#include "audio/banks/music_params.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"

namespace {

using namespace hv::audio;
using hv::test::audio::BlockError;
using hv::test::audio::ByteWriter;
using hv::test::audio::ReadBlock;

TEST(MusicHead, GridPeriodIsTakenBitForBit) {
  // An ordinary number, a NaN with a payload and the smallest subnormal. The last two are the
  // values that a detour through arithmetic or a narrower type could alter.
  for (std::uint64_t bits : {0x4012345678ABCDEFull, 0x7FF8000000000123ull, 0x0000000000000001ull}) {
    MusicNodeParams m;
    m.gridPeriod = std::bit_cast<double>(bits);
    m.gridOffset = 3.25;
    ByteWriter w;
    hv::test::audio::WriteMusicNodeParams(w, m, false);
    MusicNodeParams read;
    ReadBlock(w.bytes, [&](BankCursor& c) {
      ReadMusicNodeParams(c, false, read);
      // The result is unused: the parameters are filled in through the reference, and the lambda
      // returns a value only for ReadBlock to pass on.
      return 0;
    });
    // Compared as integers because a NaN is unequal even to itself, so comparing the doubles would
    // fail for the second pattern.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.gridPeriod), bits);
    EXPECT_EQ(read.gridOffset, 3.25);
  }
}

TEST(MusicHead, DamagedStingerCountFailsAtTheFirstMissingStinger) {
  MusicNodeParams m;
  m.stingers.resize(1);
  ByteWriter w;
  hv::test::audio::WriteMusicNodeParams(w, m, false);
  // The single stinger is the last thing in the head and takes 24 bytes. Its 4-byte count stands
  // just before it, 28 bytes from the end. With the count damaged, the one real stinger is still
  // read and the second fails at the end of the buffer.
  const std::size_t countAt = w.bytes.size() - 24 - 4;
  w.PatchU32(countAt, 0xFFFFFFFFu);
  EXPECT_EQ(BlockError(w.bytes,
                       [](BankCursor& c) {
                         MusicNodeParams read;
                         ReadMusicNodeParams(c, false, read);
                       }),
            fmt::format("read past end at 0x{:X}", w.bytes.size()));
}

// One rule, one source and one destination, with a transition segment: the
// has-segment byte is at 4 + 61.
std::vector<std::uint8_t> OneRule(std::uint8_t hasSegment) {
  MusicTransitionRule r;
  r.sourceIds = {1};
  r.destinationIds = {2};
  r.sourceFade = {500, 0, -10};
  // Must be true while writing, so that the segment's 30 bytes are in the buffer whatever value
  // the has-segment byte is patched to afterwards.
  r.hasTransitionSegment = true;
  r.transitionSegment.segmentId = 0x5E6;
  r.transitionSegment.fadeOut = {20, 0, 0};
  ByteWriter w;
  hv::test::audio::WriteTransitionRules(w, {r});
  w.bytes[4 + 61] = hasSegment;
  return w.bytes;
}

TEST(TransitionRules, AnyNonZeroSegmentByteReadsASegment) {
  std::uint64_t consumed = 0;
  const auto rules = ReadBlock(
      OneRule(2), [](BankCursor& c) { return ReadTransitionRules(c); }, &consumed);
  // The rule count takes 4 bytes. The rule takes 62 up to and including the has-segment byte, and
  // 30 more for the segment.
  EXPECT_EQ(consumed, 4u + 92u);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(rules[0].hasTransitionSegment);
  EXPECT_EQ(rules[0].transitionSegment.segmentId, 0x5E6u);
  // A stored curve 0 stays 0; 4 is only the default of fades not in the file.
  EXPECT_EQ(rules[0].sourceFade.curve, 0u);
  EXPECT_EQ(rules[0].sourceFade.time, 500);
  EXPECT_EQ(rules[0].sourceFade.offset, -10);
  EXPECT_EQ(rules[0].transitionSegment.fadeOut.curve, 0u);
  EXPECT_EQ(rules[0].destinationFade.curve, 4u);  // written as the default 4
}

TEST(TransitionRules, SegmentByteZeroEndsTheRule) {
  const auto bytes = OneRule(0);
  std::uint64_t consumed = 0;
  const auto rules = ReadBlock(
      bytes, [](BankCursor& c) { return ReadTransitionRules(c); }, &consumed);
  // The 30 segment bytes are still in the buffer but stay unread, so the segment keeps its
  // defaults: id 0 instead of the written 0x5E6, and fade curve 4.
  EXPECT_EQ(consumed, 4u + 62u);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_FALSE(rules[0].hasTransitionSegment);
  EXPECT_EQ(rules[0].transitionSegment.segmentId, 0u);
  EXPECT_EQ(rules[0].transitionSegment.fadeIn.curve, 4u);
}

TEST(TransitionRules, DamagedCountsFailWithTheReadError) {
  auto rules = OneRule(2);
  // Bytes 0 to 3 are the rule count. The first rule is read whole, segment included, which ends
  // exactly at the buffer's end, where the second rule fails.
  rules[0] = rules[1] = rules[2] = rules[3] = 0xFF;
  EXPECT_EQ(BlockError(rules, [](BankCursor& c) { ReadTransitionRules(c); }),
            fmt::format("read past end at 0x{:X}", rules.size()));
  auto sources = OneRule(2);
  // Bytes 4 to 7 count the first rule's source ids. The 88 bytes after them are taken as 22 ids,
  // and the 23rd fails at the end.
  sources[4] = sources[5] = sources[6] = sources[7] = 0xFF;
  EXPECT_EQ(BlockError(sources, [](BankCursor& c) { ReadTransitionRules(c); }),
            fmt::format("read past end at 0x{:X}", sources.size()));
}

}  // namespace
