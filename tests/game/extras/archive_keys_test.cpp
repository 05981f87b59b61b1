// The Archive's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/extras/archive_keys.h"

namespace hv::game {
namespace {

const ArchiveEntry& Entry(std::string_view id) {
  for (const ArchiveEntry& e : ArchiveEntries())
    if (e.id == id) return e;
  static const ArchiveEntry none{};
  ADD_FAILURE() << "no entry " << id;
  return none;
}

TEST(ArchiveKeys, KeysAreExplicitOrDerived) {
  ASSERT_EQ(ArchiveEntries().size(), 108u);
  EXPECT_EQ(ArchiveEntries()[49].id, "door");
  EXPECT_EQ(ArchiveEntryKey(Entry("door")), "demo:gc_p00_010");
  EXPECT_EQ(ArchiveEntryKey(Entry("noise")), "noise");
  EXPECT_EQ(ArchiveEntryKey(Entry("noise_normal")), "noise");
  EXPECT_EQ(ArchiveEntryKey(Entry("coffee_nerith")), "nerith_date");
  EXPECT_TRUE(IsArchiveKey("overlay"));
  EXPECT_TRUE(IsArchiveKey("photo:complete"));
  EXPECT_FALSE(IsArchiveKey("gc_p00_010"));
  EXPECT_FALSE(IsArchiveKey(""));
}

TEST(ArchiveKeys, EveryFinishedGameKeyIsAnArchiveKey) {
  ASSERT_EQ(FinishedGameKeys().size(), 53u);
  EXPECT_EQ(FinishedGameKeys().front(), "demo:gc_p02_500");
  EXPECT_EQ(FinishedGameKeys().back(), "event:Play_bgm_corridor_f110");
  std::set<std::string_view> unique(FinishedGameKeys().begin(), FinishedGameKeys().end());
  EXPECT_EQ(unique.size(), 53u);
  for (std::string_view key : FinishedGameKeys()) EXPECT_TRUE(IsArchiveKey(key)) << key;
}

TEST(ArchiveKeys, OnlyTheUnusedContentIsOpen) {
  int open = 0;
  for (const ArchiveEntry& e : ArchiveEntries()) open += e.open ? 1 : 0;
  EXPECT_EQ(open, 9);
  EXPECT_TRUE(Entry("crash_7").open);
  EXPECT_FALSE(Entry("crash_1").open);
}

}  // namespace
}  // namespace hv::game
