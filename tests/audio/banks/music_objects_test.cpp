// Music segments, tracks and random/sequence containers: marker names, the
// track fields that depend on counts, and play-list trees with their depth
// limit.
#include "audio/banks/music_objects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"
#include "support/audio/hirc_writer.h"

namespace {

using namespace hv::audio;
using namespace hv::test::audio;

// Measures the default music head by writing one, so that size checks further down follow the
// writer instead of repeating a number.
std::size_t MusicHeadSize() {
  ByteWriter w;
  WriteMusicNodeParams(w, {}, false);
  return w.bytes.size();
}

TEST(MusicSegmentObject, MarkerNamesLoseTrailingZeros) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> stored;
    std::string expected;
  };
  // Only zeros at the end are dropped: the one between a and b stays. That expected string needs
  // its explicit length of 3, because building it from the bare literal would stop at the inner
  // zero.
  const Case cases[] = {
      {"length 0", {}, ""},
      {"two letters and two zeros", {'a', 'b', 0, 0}, "ab"},
      {"four zeros", {0, 0, 0, 0}, ""},
      {"a zero inside", {'a', 0, 'b'}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteWriter w;
    WriteMusicNodeParams(w, {}, false);
    w.F64(1000.0);  // duration
    w.U32(1);
    const std::size_t markerAt = w.Tell();
    w.U32(0x3A);
    w.F64(250.0);
    w.U32(static_cast<std::uint32_t>(c.stored.size()));
    w.Bytes(c.stored);
    // The fixed part of a marker is a 4-byte id, an 8-byte position and a 4-byte name length, 16
    // bytes before the name itself.
    EXPECT_EQ(w.Tell() - markerAt, 16 + c.stored.size());
    const auto p = ParseObjects({{10, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& s = Only<MusicSegmentObject>(*p);
    EXPECT_EQ(s.duration, 1000.0);
    ASSERT_EQ(s.markers.size(), 1u);
    EXPECT_EQ(s.markers[0].id, 0x3Au);
    EXPECT_EQ(s.markers[0].position, 250.0);
    EXPECT_EQ(s.markers[0].name, c.expected);
  }
}

// The length says 5 but four bytes follow. The error names the start of the name, not the end of
// the body, so the name is taken as one block. nameAt counts from the body's start, and
// FirstObjectFields shifts it to an offset in the bank.
TEST(MusicSegmentObject, NameLongerThanTheBodyFailsAtItsStart) {
  ByteWriter w;
  WriteMusicNodeParams(w, {}, false);
  w.F64(0.0);
  w.U32(1);
  w.U32(1);
  w.F64(0.0);
  w.U32(5);
  const std::size_t nameAt = w.Tell();
  w.Bytes(std::vector<std::uint8_t>{'a', 'b', 'c', 'd'});
  const auto p = ParseObjects({{10, 9, w.bytes}}, false);
  EXPECT_EQ(p->error, fmt::format("snd: MusicSegment 9: read past end at 0x{:X}", FirstObjectFields(*p) + nameAt));
}

TEST(MusicTrackObject, SubTrackCountOnlyWithAPlayList) {
  // No sources, P clips, no automation, the smallest node block, type, look-ahead.
  for (std::uint32_t clips : {0u, 1u}) {
    SCOPED_TRACE(clips);
    ByteWriter w;
    w.U32(0);
    w.U32(clips);
    // The sub-track count belongs to the play list and is absent when there are no clips. A reader
    // that took it regardless would swallow the automation count, and the fields after it would
    // shift by four bytes.
    if (clips) {
      w.U32(2);      // track index
      w.U32(0xB01);  // source id
      for (double v : {10.0, 20.0, 30.0, 40.0}) w.F64(v);
      w.U32(3);  // sub-track count
    }
    w.U32(0);  // clip automation
    WriteNodeBaseParams(w, {}, false);
    w.U32(2);  // track type
    w.I32(-50);
    // One clip takes 40 bytes, two u32 and four doubles, and brings the 4-byte sub-track count
    // with it. The smallest node block is 38 bytes. The body is therefore 58 bytes without a clip
    // and 102 with one.
    EXPECT_EQ(w.bytes.size(), 4u + 4 + (clips ? 40 + 4 : 0) + 4 + 38 + 4 + 4);
    const auto p = ParseObjects({{11, 9, w.bytes}}, false);
    ASSERT_TRUE(p->ok) << p->error;
    const auto& t = Only<MusicTrackObject>(*p);
    EXPECT_EQ(t.subTrackCount, clips ? 3u : 0u);
    ASSERT_EQ(t.playlist.size(), clips);
    if (clips) {
      EXPECT_EQ(t.playlist[0].trackIndex, 2u);
      EXPECT_EQ(t.playlist[0].sourceDuration, 40.0);
    }
    EXPECT_EQ(t.trackType, 2u);
    EXPECT_EQ(t.lookAheadTime, -50);
  }
}

TEST(MusicTrackObject, ClipAutomationOfNoPointsTakesTwelveBytes) {
  MusicTrackObject track;
  ByteWriter without;
  WriteMusicTrack(without, track, false);
  track.clipAutomation = {{4, 2, {}}};
  ByteWriter with;
  WriteMusicTrack(with, track, false);
  // The two bodies differ only by the one automation entry, so the difference in size is the
  // entry's fixed part. Its empty point list adds nothing.
  EXPECT_EQ(with.bytes.size(), without.bytes.size() + 12);
  const auto p = ParseObjects({{11, 9, with.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& t = Only<MusicTrackObject>(*p);
  ASSERT_EQ(t.clipAutomation.size(), 1u);
  EXPECT_EQ(t.clipAutomation[0].clipIndex, 4u);
  EXPECT_EQ(t.clipAutomation[0].automationType, 2u);
  EXPECT_TRUE(t.clipAutomation[0].points.empty());
}

// An item laid out by hand.
void Item(ByteWriter& w, std::uint32_t segment, std::uint32_t id, std::uint32_t children, std::int32_t type) {
  // The nine fields come to 4 * 4 + 2 + 4 + 2 + 1 + 1 = 26 bytes, a size the tests below rely on.
  // Changing a field here changes their totals.
  w.U32(segment);
  w.U32(id);
  w.U32(children);
  w.I32(type);
  // Stored as 0xFFFE, and expected back as -2, so the loop count has to be read as signed.
  w.U16(static_cast<std::uint16_t>(-2));  // loop count
  w.U32(500);                             // weight
  w.U16(3);                               // avoid-repeat count
  w.U8(1);                                // use weight
  w.U8(0);                                // shuffle
}

TEST(PlaylistItem, RootWithTwoLeavesInFileOrder) {
  ByteWriter w;
  // Children follow their parent directly, without offsets. The root's child count of 2 is what
  // makes the reader take the next two items as its leaves: 3 * 26 = 78 bytes.
  Item(w, 0, 0xD00, 2, 3);
  Item(w, 0xC1, 0xD01, 0, 0);
  Item(w, 0xC2, 0xD02, 0, 1);
  EXPECT_EQ(w.bytes.size(), 78u);
  std::uint64_t consumed = 0;
  const PlaylistItem root = ReadBlock(
      w.bytes, [](BankCursor& c) { return ReadPlaylistItem(c, 0); }, &consumed);
  EXPECT_EQ(consumed, 78u);
  EXPECT_EQ(root.itemId, 0xD00u);
  EXPECT_EQ(root.type, 3);
  EXPECT_EQ(root.loopCount, -2);
  EXPECT_EQ(root.weight, 500u);
  EXPECT_EQ(root.avoidRepeatCount, 3);
  EXPECT_TRUE(root.useWeight);
  EXPECT_FALSE(root.shuffle);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].segmentId, 0xC1u);
  EXPECT_EQ(root.children[1].segmentId, 0xC2u);
  EXPECT_EQ(root.children[1].type, 1);
}

std::vector<std::uint8_t> Chain(int items) {
  ByteWriter w;
  // Every item but the last announces one child, so the item number is also its depth. Chain(3)
  // writes the child counts 1, 1, 0.
  for (int i = 0; i < items; ++i) Item(w, 0xC0 + i, i, i + 1 < items ? 1 : 0, 0);
  return w.bytes;
}

// Reading starts at depth 0, so 65 chained items occupy depths 0 to 64 and are accepted. A 66th
// would stand at depth 65 and is refused with an error of its own, although its bytes are all
// there.
TEST(PlaylistItem, SixtyFiveLevelsAndNoMore) {
  std::uint64_t consumed = 0;
  const auto bytes = Chain(65);
  PlaylistItem item = ReadBlock(
      bytes, [](BankCursor& c) { return ReadPlaylistItem(c, 0); }, &consumed);
  EXPECT_EQ(consumed, bytes.size());
  int levels = 1;
  // The count starts at 1 for the root and grows by one for each step down to the item without
  // children.
  for (const PlaylistItem* i = &item; !i->children.empty(); i = &i->children[0]) ++levels;
  EXPECT_EQ(levels, 65);

  EXPECT_EQ(BlockError(Chain(66), [](BankCursor& c) { return ReadPlaylistItem(c, 0); }), "music playlist too deep");
}

TEST(MusicRanSeqObject, ItemCountDoesNotBoundTheTree) {
  MusicRanSeqObject o;
  // The stored item count says 10 while the body holds a single item. The reader hands the number
  // back as it is and lets the child counts alone decide how many items to read.
  o.playlistItemCount = 10;
  o.root.itemId = 0xD00;
  o.root.type = 0;
  ByteWriter w;
  WriteMusicRanSeq(w, o, false);
  // Music head, rule count, item count, one item.
  EXPECT_EQ(w.bytes.size(), MusicHeadSize() + 4 + 4 + 26);
  const auto p = ParseObjects({{13, 9, w.bytes}}, false);
  ASSERT_TRUE(p->ok) << p->error;
  const auto& r = Only<MusicRanSeqObject>(*p);
  EXPECT_EQ(r.playlistItemCount, 10u);
  EXPECT_EQ(r.root.itemId, 0xD00u);
  EXPECT_TRUE(r.root.children.empty());
}

TEST(MusicRanSeqObject, TooDeepAPlayListFailsTheBank) {
  ByteWriter w;
  WriteMusicNodeParams(w, {}, false);
  w.U32(0);  // rules
  w.U32(66);
  // The same chain that fails when read directly now sits in a whole object, where the message
  // gains the type name and the object id in front.
  w.Bytes(Chain(66));
  const auto p = ParseObjects({{13, 9, w.bytes}}, false);
  EXPECT_EQ(p->error, "snd: MusicRanSeqCntr 9: music playlist too deep");
}

TEST(MusicRanSeqObject, DamagedChildCountFailsAtTheFirstMissingItem) {
  ByteWriter w;
  WriteMusicNodeParams(w, {}, false);
  w.U32(0);
  w.U32(1);
  // The root claims 2^32 - 1 children and the body ends right after it. Children are read one at a
  // time, so the first missing one stops the reading at the end of the body, whatever the count
  // says.
  Item(w, 0, 0xD00, 0xFFFFFFFFu, 0);
  const auto p = ParseObjects({{13, 9, w.bytes}}, false);
  EXPECT_EQ(p->error,
            fmt::format("snd: MusicRanSeqCntr 9: read past end at 0x{:X}", FirstObjectFields(*p) + w.bytes.size()));
}

}  // namespace
