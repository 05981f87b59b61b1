// The tick blend record: the blend mode switch, the draw keys that match a
// draw to its state before the last tick, and the captured draws with their
// own copies of the bone matrices.
#include "game/blend/tick_blend.h"

#include <gtest/gtest.h>

#include <set>

namespace hv {
namespace {

TEST(TickBlendTest, BlendModeFromItsSwitch) {
  struct Case {
    const char* value;
    int mode;
  };
  const Case cases[] = {{nullptr, 2}, {"camera", 1}, {"0", 0}, {"0ff", 0}, {"", 2},
                        {"1", 2},     {"Camera", 2}, {"camera ", 2}, {"no", 2}};
  for (const Case& c : cases) EXPECT_EQ(ParseTickBlendMode(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

TEST(TickBlendTest, DrawKeysFollowTheIdentityRule) {
  EXPECT_EQ(DrawKeyBase(1, 0), 0x1000u);
  EXPECT_EQ(DrawKeyBase(0xFFF0000000000001ull, 0), 0x1000u);  // the shift wraps
  // Hand-computed from the two multipliers: 2 * 0x9E37... ^ 3 * 0xC2B2...
  EXPECT_EQ(DrawKeyBase(3, 2), (0x9E3779B97F4A7C15ull * 2) ^ (0xC2B2AE3D27D4EB4Full * 3));
  EXPECT_EQ(DrawKeyBase(3, 2), 0x3C6EF372FE94F82Aull ^ 0x48180AB7777EC1EDull);

  // Three equal draws get three keys, each one step below the one before.
  DrawKeyCounter keys;
  const std::uint64_t a = keys.Next(1, 0), b = keys.Next(1, 0), c = keys.Next(1, 0);
  EXPECT_EQ(a, 0x1000u);
  EXPECT_EQ(b, 0x1000u - 0x2917014799A6026Dull);
  EXPECT_EQ(c, 0x1000u - 2 * 0x2917014799A6026Dull);
  EXPECT_EQ(std::set<std::uint64_t>({a, b, c}).size(), 3u);
  // Another identity in between does not move the count of the first.
  EXPECT_EQ(keys.Next(2, 0), 0x2000u);
  keys.Reset();
  EXPECT_EQ(keys.Next(1, 0), 0x1000u);
}

TEST(TickBlendTest, CaptureCopiesBonesAndKeysEveryIdentifiedDraw) {
  std::vector<glm::mat4> liveBones(5, glm::mat4(2.0f));
  std::vector<DrawItem> list(4);
  list[0].modelKey = 7;
  list[0].bones = liveBones.data();
  list[0].boneCount = 3;
  list[1].modelKey = 7;  // a second instance of the same model
  list[1].bones = liveBones.data() + 3;
  list[1].boneCount = 2;
  list[2].modelKey = 0;  // no identity: kept, never keyed
  list[3].modelKey = 9;
  list[3].secondKey = 4;

  game::TickBlend blend;
  blend.CaptureDraws(list);
  ASSERT_EQ(blend.draws.size(), 4u);
  ASSERT_EQ(blend.bones.size(), 5u);
  EXPECT_EQ(blend.draws[0].bones, blend.bones.data());
  EXPECT_EQ(blend.draws[1].bones, blend.bones.data() + 3);
  liveBones.assign(5, glm::mat4(0.0f));  // the game's own matrices move on
  EXPECT_EQ(blend.draws[1].bones[1], glm::mat4(2.0f));

  DrawKeyCounter keys;
  const std::uint64_t first = keys.Next(7, 0), second = keys.Next(7, 0);
  EXPECT_EQ(blend.keyIndex.size(), 3u);
  ASSERT_NE(blend.keyIndex.Find(first), nullptr);
  ASSERT_NE(blend.keyIndex.Find(second), nullptr);
  ASSERT_NE(blend.keyIndex.Find(DrawKeyBase(9, 4)), nullptr);
  EXPECT_EQ(*blend.keyIndex.Find(first), 0u);
  EXPECT_EQ(*blend.keyIndex.Find(second), 1u);
  EXPECT_EQ(*blend.keyIndex.Find(DrawKeyBase(9, 4)), 3u);
  EXPECT_EQ(blend.keyIndex.Find(DrawKeyBase(0, 0)), nullptr);
  EXPECT_TRUE(blend.captured);

  // A new capture replaces the old one whole.
  blend.CaptureDraws({});
  EXPECT_TRUE(blend.draws.empty());
  EXPECT_TRUE(blend.bones.empty());
  EXPECT_TRUE(blend.keyIndex.empty());
}

TEST(TickBlendTest, KeyMapHoldsEveryKeyThroughGrowthAndReset) {
  DrawKeyMap map;
  EXPECT_EQ(map.Find(1), nullptr);
  // Keys that differ only in their high bits, and key 0, which is a key too.
  std::vector<std::uint64_t> keys = {0};
  for (std::uint64_t i = 1; i <= 300; ++i) keys.push_back(i << 52);
  for (std::uint64_t i = 1; i <= 300; ++i) keys.push_back(i * 0x1000);
  for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<std::uint32_t>(i);
  EXPECT_EQ(map.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t* v = map.Find(keys[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(map.Find(7), nullptr);
  map[keys[5]] += 10;
  EXPECT_EQ(*map.Find(keys[5]), 15u);
  EXPECT_EQ(map.size(), keys.size());

  map.Reset(4);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.Find(keys[5]), nullptr);
  map[keys[5]] = 2;
  EXPECT_EQ(*map.Find(keys[5]), 2u);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace hv
