// The Archive's lookups: entries by id, keys, the key set (also when many
// threads ask first at once), the finished game's keys and the sections.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/extras/archive_keys.h"
#include "platform/threads.h"

namespace hv::game {
namespace {

TEST(ArchiveKeys, FindArchiveEntryComparesTheWholeId) {
  ASSERT_EQ(ArchiveEntries().size(), 108u);
  const struct {
    std::string_view id;
    int row;  // -1: none
  } cases[] = {
      {"door", 49}, {"sub01", 0}, {"coffee_nerith", 107}, {"Door", -1}, {"", -1}, {"doo", -1}, {"door ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindArchiveEntry(c.id), c.row < 0 ? nullptr : &ArchiveEntries()[static_cast<std::size_t>(c.row)]);
  }
}

TEST(ArchiveKeys, KeysAreExplicitOrDerived) {
  const struct {
    std::string_view id;
    std::string_view key;
  } cases[] = {
      {"door", "demo:gc_p00_010"},       // a cutscene without a key of its own
      {"nerith_catch", "demo:gc_p07_030"},
      {"noise", "noise"},                // an explicit key
      {"noise_normal", "noise"},         // shared with "noise"
      {"coffee_nerith", "nerith_date"},
      {"teaser", "finished"},            // a cutscene with a key of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const ArchiveEntry* entry = FindArchiveEntry(c.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ArchiveEntryKey(*entry), c.key);
    EXPECT_TRUE(IsArchiveKey(c.key));
  }
  // An entry made elsewhere without key or cutscene is reached by its id.
  EXPECT_EQ(ArchiveEntryKey(ArchiveEntry{.id = "own", .kind = ArchiveKind::Model, .asset = "Ocho"}), "own");

  EXPECT_TRUE(IsArchiveKey("overlay"));
  EXPECT_TRUE(IsArchiveKey("photo:complete"));
  EXPECT_FALSE(IsArchiveKey("gc_p00_010"));  // its key is "demo:gc_p00_010"
  EXPECT_FALSE(IsArchiveKey("door"));
  EXPECT_FALSE(IsArchiveKey("Overlay"));
  EXPECT_FALSE(IsArchiveKey(""));
}

TEST(ArchiveKeys, TheKeySetHoldsEveryEntrysKeyOnce) {
  std::set<std::string> keys;
  for (const ArchiveEntry& e : ArchiveEntries()) keys.insert(ArchiveEntryKey(e));
  EXPECT_EQ(ArchiveKeys().size(), keys.size());
  for (const std::string& key : keys) EXPECT_EQ(ArchiveKeys().count(key), 1u) << key;
}

TEST(ArchiveKeys, EightThreadsAskingFirstAtOnceShareOneKeySet) {
  // ctest runs each test in a process of its own: here the set is built by
  // whichever thread comes first, while the others ask.
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::array<const ArchiveKeySet*, kThreads> seen{};
  std::array<bool, kThreads> answers{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(StartThread([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      answers[static_cast<std::size_t>(i)] = IsArchiveKey(i % 2 == 0 ? "overlay" : "bug:qorv_bug_3");
      seen[static_cast<std::size_t>(i)] = &ArchiveKeys();
    }));
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(answers[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]) << i;
  }
  EXPECT_FALSE(seen[0]->empty());
}

TEST(ArchiveKeys, EveryFinishedGameKeyIsAnArchiveKey) {
  ASSERT_EQ(FinishedGameKeys().size(), 53u);
  EXPECT_EQ(FinishedGameKeys().front(), "demo:gc_p02_500");
  EXPECT_EQ(FinishedGameKeys()[44], "overlay");
  EXPECT_EQ(FinishedGameKeys().back(), "event:Play_bgm_corridor_f110");
  std::set<std::string_view> unique(FinishedGameKeys().begin(), FinishedGameKeys().end());
  EXPECT_EQ(unique.size(), 53u);
  for (std::string_view key : FinishedGameKeys()) EXPECT_TRUE(IsArchiveKey(key)) << key;
}

TEST(ArchiveKeys, BugPicturesAreMarkedUnderTheirEntrysKey) {
  EXPECT_EQ(BugPictureKey("qorv_bug_1"), "bug:qorv_bug_1");
  EXPECT_EQ(BugPictureKey(""), "bug:");
  // Each bug screen picture's key is its crash entry's.
  for (const ArchiveEntry& e : ArchiveEntries()) {
    if (e.kind != ArchiveKind::BugPicture) continue;
    EXPECT_EQ(BugPictureKey(ArchiveFileStem(e.asset)), ArchiveEntryKey(e)) << e.id;
  }
}

TEST(ArchiveSections, TitlesNotesAndCovers) {
  const struct {
    ArchiveSection section;
    std::string_view title, note, cover;
  } cases[] = {
      {ArchiveSection::Images, "pc_archive_images", "pc_note_archive_images", "sub01"},
      {ArchiveSection::Crash, "pc_archive_hall_crash", "pc_note_archive_crash_section", "crash_4"},
      {ArchiveSection::Radio, "pc_archive_hall_radio", "pc_note_archive_radio_section", "radio_news"},
      {ArchiveSection::Voices, "pc_archive_hall_voices", "pc_note_archive_voices_section", "phone"},
      {ArchiveSection::Photos, "pc_archive_photos", "pc_note_archive_photos", "photo_complete"},
      {ArchiveSection::Cutscenes, "pc_archive_cutscenes", "pc_note_archive_cutscenes", "door"},
      {ArchiveSection::Models, "pc_archive_models", "pc_note_archive_models", "nerith_stand"},
      {ArchiveSection::Music, "pc_archive_music", "pc_note_archive_music_section", "music_f110"},
      {ArchiveSection::UnusedContent, "pc_archive_unused", "pc_note_archive_unused_section", "bathtub_nerith"},
      {ArchiveSection::GamePlus, "pc_archive_hall_gameplus", "pc_note_archive_gameplus_section", "coffee_nerith"},
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kArchiveSectionCount));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.cover);
    EXPECT_EQ(static_cast<std::size_t>(c.section), i);
    EXPECT_EQ(ArchiveSectionTitle(c.section), c.title);
    EXPECT_EQ(ArchiveSectionNote(c.section), c.note);
    EXPECT_EQ(ArchiveSectionCover(c.section), c.cover);
    // The cover is an entry of its own section.
    const ArchiveEntry* cover = FindArchiveEntry(ArchiveSectionCover(c.section));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->section, c.section);
  }
  // A value outside the ten has nothing.
  const auto outside = static_cast<ArchiveSection>(kArchiveSectionCount);
  EXPECT_EQ(ArchiveSectionTitle(outside), "");
  EXPECT_EQ(ArchiveSectionNote(outside), "");
  EXPECT_EQ(ArchiveSectionCover(outside), "");
}

TEST(ArchiveSections, EachSectionsRowsAreTogetherInMenuOrder) {
  int last = 0;
  for (const ArchiveEntry& e : ArchiveEntries()) {
    EXPECT_GE(static_cast<int>(e.section), last) << e.id;
    last = static_cast<int>(e.section);
  }
  EXPECT_EQ(last, kArchiveSectionCount - 1);
}

}  // namespace
}  // namespace hv::game
