// UI animation files: the tree walk with its limits, unit blocks, tracks and
// their bit streams, the format's own 16-bit components, and sampling.
#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/demo/track_keys.h"
#include "formats/ui/uia.h"
#include "support/ui/ui_writers.h"

namespace hv::ui {
namespace {

using test::ui::UiaBlockSpec;
using test::ui::UiaKeySpec;
using test::ui::UiaNodeSpec;
using test::ui::UiaTrackSpec;
using test::ui::UiaUnitSpec;
using test::ui::WriteUia;

// The defaults describe four components of 32 bits each. The first number of a key is the step in
// frames from the key before it, not an absolute time.
UiaTrackSpec Track(std::vector<UiaKeySpec> keys, std::uint8_t type = 4, std::uint8_t width = 32) {
  UiaTrackSpec t;
  t.typeByte = type;
  t.width = width;
  t.keys = std::move(keys);
  return t;
}

// The unit count is left for the writer to fill in; the test of bad unit blocks overwrites it
// afterwards.
UiaNodeSpec NodeWithBlock(std::uint32_t key, std::uint32_t frames, std::vector<UiaUnitSpec> units) {
  UiaNodeSpec node;
  node.key = key;
  node.block = UiaBlockSpec{frames, std::move(units), std::nullopt};
  return node;
}

// EXPECT_FALSE does not end the function, so a file that loads against expectation still returns
// its error text, and the caller's comparison reports a second failure.
std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  UiaAnimation animation;
  std::string error;
  EXPECT_FALSE(animation.Load(ByteSpan(bytes), &error));
  return error;
}

TEST(UiaAnimation, RefusesWhatIsNoAnimation) {
  const std::vector<std::uint8_t> good = WriteUia({UiaNodeSpec{}}).bytes;
  std::vector<std::uint8_t> badMagic = good;
  // Flipping a single bit of the first byte is enough to be refused, with the same message as a
  // file cut to 15 bytes.
  badMagic[0] ^= 1;
  EXPECT_EQ(LoadError(std::vector<std::uint8_t>(good.begin(), good.begin() + 15)), "not a UIA file");
  EXPECT_EQ(LoadError(badMagic), "not a UIA file");
}

TEST(UiaAnimation, ReadsGroupsInVisitingOrder) {
  // Roots A, B; A's children C, D; B's child E. Visiting: A, B, E, C, D.
  const UiaUnitSpec unit{0xA34AEDBA, 0, {Track({{0, {1, 2, 3, 4}}, {10, {5, 6, 7, 8}}})}};
  // The three frame counts differ, so the check below can tell which one ends up in the animation.
  UiaNodeSpec a = NodeWithBlock(0xA, 20, {unit});
  UiaNodeSpec b = NodeWithBlock(0xB, 30, {unit});
  a.children = {NodeWithBlock(0xC, 10, {unit}), NodeWithBlock(0xD, 10, {unit})};
  b.children = {NodeWithBlock(0xE, 10, {unit})};
  UiaNodeSpec silent;  // no unit block: no group
  silent.key = 0xF;
  b.children.push_back(silent);

  UiaAnimation animation;
  std::string error;
  ASSERT_TRUE(animation.Load(ByteSpan(WriteUia({a, b}).bytes), &error)) << error;
  // The largest frame count of the blocks wins: of 20, 30 and 10 the result is 30, neither the
  // first block's nor the last one's.
  EXPECT_EQ(animation.frameCount, 30);
  std::vector<std::uint32_t> keys;
  for (const UiaGroup& g : animation.groups) keys.push_back(g.key);
  // The order fits a walk that goes on to a node's sibling before its children: A leads to B, B
  // has no sibling left and gives E, and only then do A's children C and D follow. The node 0xF is
  // visited but adds no group.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{0xA, 0xB, 0xE, 0xC, 0xD}));
  const UiaTrack& track = animation.groups[0].tracks.at(0);
  EXPECT_EQ(track.key, 0xA34AEDBAu);
  EXPECT_EQ(track.components, 4u);
  EXPECT_EQ(track.times, (std::vector<std::int32_t>{0, 10}));
  EXPECT_EQ(track.values, (std::vector<glm::vec4>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// The nodes carry no unit blocks, so the outcome depends on their number alone. Node 4096, counted
// from zero, is the first one too many, and the error names its offset.
TEST(UiaAnimation, VisitsAtMost4096Nodes) {
  for (const std::size_t count : {4096u, 4097u}) {
    std::vector<UiaNodeSpec> roots(count);
    const test::ui::UiaWritten w = WriteUia(roots);
    UiaAnimation animation;
    std::string error;
    EXPECT_EQ(animation.Load(ByteSpan(w.bytes), &error), count == 4096) << count;
    if (count == 4097) {
      EXPECT_EQ(error, fmt::format("UIA tree out of range at {:#x}", w.nodes[4096]));
    }
  }
}

// The root takes no descent, so a chain of 33 nodes needs 32 and still loads, while one of 34
// needs 33 and is refused.
TEST(UiaAnimation, DescendsAtMost32Levels) {
  for (const int levels : {33, 34}) {
    UiaNodeSpec root;
    UiaNodeSpec* tip = &root;
    for (int i = 1; i < levels; ++i) {
      // Each child list is resized once, before the pointer into it is taken, so `tip` stays valid
      // while the chain grows.
      tip->children.resize(1);
      tip = &tip->children[0];
    }
    // Only the deepest node has a block, so the single group found below proves that the walk
    // reached the end of the chain.
    tip->block = UiaBlockSpec{5, {{1, 0, {Track({{0, {1, 1, 1, 1}}})}}}, std::nullopt};
    const test::ui::UiaWritten w = WriteUia({root});
    UiaAnimation animation;
    std::string error;
    EXPECT_EQ(animation.Load(ByteSpan(w.bytes), &error), levels == 33) << levels;
    if (levels == 34) {
      EXPECT_EQ(error, fmt::format("UIA tree out of range at {:#x}", w.nodes.back()));
    } else {
      EXPECT_EQ(animation.groups.size(), 1u);
    }
  }
}

TEST(UiaAnimation, RefusesBadUnitBlocksAndKeepsWhatCameBefore) {
  const UiaUnitSpec unit{1, 0, {Track({{0, {1, 1, 1, 1}}})}};
  for (const std::uint32_t count : {0u, 4097u}) {
    UiaNodeSpec bad = NodeWithBlock(0xBAD, 50, {unit});
    // Zero units and 4097 units are both refused; the block itself still holds one good unit, so
    // the count alone is at fault.
    bad.block->unitCount = count;
    const test::ui::UiaWritten w = WriteUia({NodeWithBlock(0x600D, 10, {unit}), bad});
    UiaAnimation animation;
    std::string error;
    EXPECT_FALSE(animation.Load(ByteSpan(w.bytes), &error));
    EXPECT_EQ(error, fmt::format("UIA units out of range at {:#x}", w.nodes[1])) << count;
    // A failed Load leaves the groups read so far in the animation, so callers must go by the
    // return value and not by whether groups are present.
    ASSERT_EQ(animation.groups.size(), 1u);
    EXPECT_EQ(animation.groups[0].key, 0x600Du);
  }
  // A node whose tree entry or sibling lies past the end.
  test::ui::UiaWritten w = WriteUia({UiaNodeSpec{}, UiaNodeSpec{}});
  const std::int32_t far = 0x7FFFFFF0;
  // This field counts from the node that holds it, so the expected offset is the node's own plus
  // `far`. It has to be tested before the next patch, which stops the walk before it reaches any
  // node.
  std::memcpy(w.bytes.data() + w.nodes[0] + 32, &far, 4);
  EXPECT_EQ(LoadError(w.bytes), fmt::format("UIA tree out of range at {:#x}", w.nodes[0] + far));
  // The header's offset counts from the start of the file, so here the error shows `far` alone.
  std::memcpy(w.bytes.data() + 4, &far, 4);
  EXPECT_EQ(LoadError(w.bytes), fmt::format("UIA tree out of range at {:#x}", far));
}

TEST(UiaAnimation, ComponentTypesAndWidths) {
  struct Case {
    std::uint8_t type;
    std::uint8_t width;
    int components;  // 0: the track is skipped
  };
  // Types 1 to 4 give as many components as their number, and type 6 gives three. 0x16 reads like
  // 6, so the added bit 0x10 changes nothing here. Types 0, 5 and 7 and the widths 8 and 24 make
  // no track.
  for (const Case& c : {Case{1, 32, 1}, Case{2, 32, 2}, Case{3, 16, 3}, Case{4, 16, 4}, Case{6, 32, 3},
                        Case{0x16, 32, 3}, Case{5, 32, 0}, Case{0, 32, 0}, Case{7, 32, 0}, Case{4, 8, 0},
                        Case{4, 24, 0}}) {
    const UiaUnitSpec unit{7, 0, {Track({{0, {1, 2, 3, 4}}}, c.type, c.width)}};
    UiaAnimation animation;
    std::string error;
    // A track that can't be decoded is no error: Load succeeds and the group stays, with an empty
    // track list.
    ASSERT_TRUE(animation.Load(ByteSpan(WriteUia({NodeWithBlock(1, 5, {unit})}).bytes), &error)) << error;
    ASSERT_EQ(animation.groups.size(), 1u);
    if (c.components == 0) {
      EXPECT_TRUE(animation.groups[0].tracks.empty()) << int(c.type) << " " << int(c.width);
      continue;
    }
    ASSERT_EQ(animation.groups[0].tracks.size(), 1u);
    const UiaTrack& track = animation.groups[0].tracks[0];
    EXPECT_EQ(track.components, static_cast<std::uint32_t>(c.components));
    // Components the track lacks read as 0: type 2 yields {1, 2, 0, 0} although the key was given
    // four values.
    glm::vec4 expected(0.0f);
    for (int i = 0; i < c.components; ++i) expected[i] = static_cast<float>(i + 1);
    EXPECT_EQ(track.values.at(0), expected) << int(c.type) << " " << int(c.width);
  }
  UiaTrackSpec unused = Track({{0, {1, 1, 1, 1}}});
  // Type and width are valid here, so it is the unused mark alone that drops the track.
  unused.unused = true;
  UiaAnimation animation;
  ASSERT_TRUE(animation.Load(ByteSpan(WriteUia({NodeWithBlock(1, 5, {{7, 0, {unused}}})}).bytes)));
  EXPECT_TRUE(animation.groups.at(0).tracks.empty());
}

TEST(UiaAnimation, WhereTracksEnd) {
  // One key at 0 and three steps of 4 put the keys at 0, 4, 8 and 12.
  const std::vector<UiaKeySpec> keys = {{0, {1, 0, 0, 0}}, {4, {2, 0, 0, 0}}, {4, {3, 0, 0, 0}}, {4, {4, 0, 0, 0}}};
  struct Case {
    const char* what;
    std::uint8_t flags;
    std::uint32_t frames;
    bool zeroEnd;
    std::vector<std::int32_t> times;
  };
  // The frame count is checked after a key is taken, so the first key at or past it is still kept:
  // with 6 frames the key at 8 stays and the one at 12 is dropped. Flag 4 keeps the first key
  // only. Without a closing zero delta the end of the file closes the track.
  for (const Case& c : {Case{"zero delta", 0, 100, true, {0, 4, 8, 12}},
                        Case{"constant unit", 4, 100, true, {0}},
                        Case{"frame count reached", 0, 8, true, {0, 4, 8}},
                        Case{"frame count passed", 0, 6, true, {0, 4, 8}},
                        Case{"file end", 0, 100, false, {0, 4, 8, 12}}}) {
    UiaTrackSpec track = Track(keys, 1, 32);
    track.endWithZeroDelta = c.zeroEnd;
    UiaAnimation animation;
    ASSERT_TRUE(animation.Load(ByteSpan(WriteUia({NodeWithBlock(1, c.frames, {{9, c.flags, {track}}})}).bytes)))
        << c.what;
    EXPECT_EQ(animation.groups.at(0).tracks.at(0).times, c.times) << c.what;
  }
  // A delta whose value would run past the end ends the track too.
  UiaTrackSpec track = Track(keys, 1, 32);
  track.endWithZeroDelta = false;
  std::vector<std::uint8_t> bytes = WriteUia({NodeWithBlock(1, 100, {{9, 0, {track}}})}).bytes;
  // The last delta of 4 is still whole but its value is a byte short, so the key at 12 is dropped
  // and Load still succeeds.
  bytes.pop_back();
  UiaAnimation animation;
  ASSERT_TRUE(animation.Load(ByteSpan(bytes)));
  EXPECT_EQ(animation.groups.at(0).tracks.at(0).times, (std::vector<std::int32_t>{0, 4, 8}));
}

TEST(UiaAnimation, RefusesAFirstValuePastTheEnd) {
  std::vector<std::uint8_t> bytes = WriteUia({NodeWithBlock(1, 100, {{9, 0, {Track({{0, {1, 2, 3, 4}}})}}})}).bytes;
  // A later key cut short just ends its track, but a track needs its first value, so here the
  // whole load fails.
  bytes.resize(bytes.size() - 2);  // the zero delta and one byte of the value
  // rfind with position 0 matches only at the start, so this compares the prefix and leaves the
  // offset open.
  EXPECT_EQ(LoadError(bytes).rfind("UIA units out of range at 0x", 0), 0u);
}

// The 16-bit rule of this format: half precision times 128, exponent 0 kept
// as a zero exponent (scaled too), no infinities.
TEST(UiaAnimation, HalfFloatRule) {
  struct Case {
    std::uint16_t bits;
    float value;
  };
  // 0x3C00 is 1.0 in half precision and becomes 128; 0x3E00 is 1.5 and becomes 192. 0x7C00 would
  // be infinity in standard halves, but here its exponent counts like any other: 65536 times 128
  // is 8388608.
  for (const Case& c : {Case{0x3C00, 128.0f}, Case{0xBC00, -128.0f}, Case{0x0000, 0.0f}, Case{0x3800, 64.0f},
                        Case{0x4000, 256.0f}, Case{0x3E00, 192.0f}, Case{0x7C00, 8388608.0f},
                        Case{0x03FF, std::bit_cast<float>(0x3FFu << 13) * 128.0f}}) {
    EXPECT_EQ(UiaHalfToFloat(c.bits), c.value) << std::hex << c.bits;
  }
  // Negative zero compares equal to zero, so only the sign bit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(UiaHalfToFloat(0x8000)));
  // The cutscene key rule leaves zero-exponent values unscaled; this one
  // scales them. Mixing the two would change these values.
  EXPECT_NE(UiaHalfToFloat(0x03FF), UnpackFloat16(0x03FF));

  // Each value divided by 128 fits a half exactly, such as 128 stored as 1.0 and 1024 as 8.0, so
  // the comparison can be exact.
  const UiaUnitSpec unit{1, 0, {Track({{0, {128, -64, 0.5f, 1024}}, {2, {-0.25f, 3, 7, 9}}}, 4, 16)}};
  UiaAnimation animation;
  ASSERT_TRUE(animation.Load(ByteSpan(WriteUia({NodeWithBlock(1, 5, {unit})}).bytes)));
  EXPECT_EQ(animation.groups.at(0).tracks.at(0).values,
            (std::vector<glm::vec4>{{128, -64, 0.5f, 1024}, {-0.25f, 3, 7, 9}}));
}

TEST(UiaTrack, Sampling) {
  UiaTrack empty;
  // A track without keys gives zero in all components instead of reading a missing key.
  EXPECT_EQ(empty.Sample(3.0f), glm::vec4(0.0f));
  UiaTrack one;
  one.times = {5};
  one.values = {{1, 2, 3, 4}};
  EXPECT_EQ(one.Sample(-1.0f), glm::vec4(1, 2, 3, 4));
  EXPECT_EQ(one.Sample(50.0f), glm::vec4(1, 2, 3, 4));

  UiaTrack track;
  track.times = {0, 10, 20};
  track.values = {{0, 0, 0, 0}, {10, 20, 30, 40}, {20, 0, 30, -40}};
  struct Case {
    float frame;
    glm::vec4 value;
  };
  // Between two keys each component is interpolated linearly: frame 15 lies halfway from 10 to 20,
  // so y is (20 + 0) / 2 = 10 and w is (40 - 40) / 2 = 0. Frames outside the keys take the nearest
  // key's value.
  for (const Case& c : {Case{-5.0f, {0, 0, 0, 0}}, Case{0.0f, {0, 0, 0, 0}}, Case{10.0f, {10, 20, 30, 40}},
                        Case{15.0f, {15, 10, 30, 0}}, Case{5.0f, {5, 10, 15, 20}}, Case{20.0f, {20, 0, 30, -40}},
                        Case{99.0f, {20, 0, 30, -40}}}) {
    EXPECT_EQ(track.Sample(c.frame), c.value) << c.frame;
  }
}

// Many tree nodes pointing at one unit block would decode its keys once each.
TEST(UiaAnimation, RefusesNodesThatShareKeysBeyondTheFileSize) {
  // The 5000 steps of 1 stay below the block's 10000 frames, so no decode ends early. With 4000
  // nodes sharing the block, 20 million keys would be decoded from 5000 stored ones; 4000 also
  // stays under the limit of 4096 nodes.
  std::vector<UiaKeySpec> keys(5000, UiaKeySpec{1, {1, 0, 0, 0}});
  std::vector<UiaNodeSpec> roots(4000);
  roots[0] = NodeWithBlock(1, 10000, {{9, 0, {Track(keys, 1, 16)}}});
  test::ui::UiaWritten w = WriteUia(roots);
  UiaAnimation animation;
  // The unpatched file must load, so that the refusal below can only come from the sharing.
  ASSERT_TRUE(animation.Load(ByteSpan(w.bytes)));
  std::int32_t block = 0;
  std::memcpy(&block, w.bytes.data() + w.nodes[0] + 12, 4);
  for (std::size_t i = 1; i < w.nodes.size(); ++i) {
    const std::uint32_t has = 1;
    // Block offsets count from their own node, so each node needs a different number to reach the
    // same block. With nodes at 16 and 64 and an offset of 1000 in the first, the block lies at
    // 1016 and the second node needs 952.
    const auto offset = static_cast<std::int32_t>(w.nodes[0] + block - w.nodes[i]);
    std::memcpy(w.bytes.data() + w.nodes[i] + 8, &has, 4);
    std::memcpy(w.bytes.data() + w.nodes[i] + 12, &offset, 4);
  }
  EXPECT_EQ(LoadError(w.bytes).rfind("UIA units out of range at 0x", 0), 0u);
}

}  // namespace
}  // namespace hv::ui
