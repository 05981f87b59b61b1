// The Archive's keys.
#include <gtest/gtest.h>

#include <string>

#include <set>
#include <string>

#include "game/extras/archive_keys.h"

namespace hv::game {
namespace {

TEST(ArchiveKeys, KeysAreExplicitOrDerived) {
  ASSERT_EQ(ArchiveEntries().size(), 108u);
  EXPECT_EQ(FindArchiveEntry("door"), &ArchiveEntries()[49]);
  EXPECT_EQ(FindArchiveEntry("Door"), nullptr);
  EXPECT_EQ(FindArchiveEntry(""), nullptr);
  for (const char* id : {"door", "noise", "noise_normal", "coffee_nerith", "crash_1", "crash_7"})
    ASSERT_NE(FindArchiveEntry(id), nullptr) << id;
  EXPECT_EQ(ArchiveEntryKey(*FindArchiveEntry("door")), "demo:gc_p00_010");
  EXPECT_EQ(ArchiveEntryKey(*FindArchiveEntry("noise")), "noise");
  EXPECT_EQ(ArchiveEntryKey(*FindArchiveEntry("noise_normal")), "noise");
  EXPECT_EQ(ArchiveEntryKey(*FindArchiveEntry("coffee_nerith")), "nerith_date");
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
  EXPECT_TRUE(ArchiveEntries()[19].open);  // crash_7
  EXPECT_FALSE(ArchiveEntries()[13].open);  // crash_1
  EXPECT_EQ(ArchiveEntries()[19].id, "crash_7");
}

}  // namespace
}  // namespace hv::game
