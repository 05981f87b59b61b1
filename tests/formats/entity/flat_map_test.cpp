#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/entity/flat_map.h"

namespace hv::zelk2::detail {
namespace {

// Keys whose hashes share their low bits collide in the probe table; with
// identity hashing they also share the 32 bits kept in the slots.
struct SameSlotHash {
  std::uint64_t operator()(std::uint64_t code) const { return code & 0xFF000000FFFFFFFFULL; }
};

TEST(FlatMap, GrowsKeepsEveryKeyAndAnswersMisses) {
  FlatMap<std::uint64_t, std::uint32_t, CodeHash> map;
  for (std::uint32_t i = 0; i < 5000; ++i) EXPECT_TRUE(map.insert_or_assign(0x1000 + 16ull * i, i));
  EXPECT_EQ(map.size(), 5000u);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const std::uint32_t* v = map.find(0x1000 + 16ull * i);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(map.find(0x1008), nullptr);
  EXPECT_EQ(map.find(0), nullptr);
}

TEST(FlatMap, AssignReplacesAndEmplaceKeepsTheFirst) {
  FlatMap<std::string_view, std::uint32_t, TextHash> map;
  map.reserve(4);
  EXPECT_TRUE(map.insert_or_assign("a|b", 1));
  EXPECT_FALSE(map.insert_or_assign("a|b", 2));
  EXPECT_TRUE(map.try_emplace("b", 3));
  EXPECT_FALSE(map.try_emplace("b", 4));
  EXPECT_EQ(*map.find("a|b"), 2u);
  EXPECT_EQ(*map.find("b"), 3u);
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(map.size(), 2u);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("b"), nullptr);
}

TEST(FlatMap, KeysThatShareSlotAndHashBitsStayApart) {
  FlatMap<std::uint64_t, std::uint32_t, SameSlotHash> map;
  // Differ only in bits the hash drops: same probe start, same slot bits.
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < 40; ++i) keys.push_back(0x42 | (i << 32));
  for (std::uint32_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(map.insert_or_assign(keys[i], i));
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t* v = map.find(keys[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(map.find(0x42 | (40ull << 32)), nullptr);
}

}  // namespace
}  // namespace hv::zelk2::detail
