// The Archive's and the loop browser's unlocks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "game/extras/archive_keys.h"
#include "game/session/game.h"
#include "support/common/log_capture.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// These tests drive one Game through its mark and unlock calls, then read back what the calls
// leave in loopReachedBits, archiveReached and the two unlock counters. Floor marks feed both the
// loop entries and the archive keys, and IsArchiveUnlocked turns the stored keys and the finished
// flag into an open or closed entry. Order matters in many tests, since keys and counts build up
// within a test. The lookup here throws on an unknown id, so a misspelled one fails with its name
// instead of dereferencing null.
const ArchiveEntry& Entry(std::string_view id) {
  const ArchiveEntry* entry = FindArchiveEntry(id);
  if (entry == nullptr) throw std::runtime_error("no entry " + std::string(id));
  return *entry;
}

class UnlocksTest : public ::testing::Test {
 protected:
  // With the locks off every entry counts as open, so the checks for closed entries need this set
  // first.
  void SetUp() override { game.config.releaseLocks = true; }
  int Changes() const { return game.loopUnlockCount + game.archiveUnlockCount; }

  // Declared before the game, which is constructed from it and must be destroyed first.
  Vfs vfs;
  Game game{vfs, nullptr};
};

TEST_F(UnlocksTest, WithoutLocksEveryEntryIsOpen) {
  game.config.releaseLocks = false;
  for (const ArchiveEntry& e : ArchiveEntries()) EXPECT_TRUE(game.IsArchiveUnlocked(e)) << e.id;
}

TEST_F(UnlocksTest, BeforeTheFirstFinishOnlyTheDateCanOpen) {
  for (const ArchiveEntry& e : ArchiveEntries()) EXPECT_FALSE(game.IsArchiveUnlocked(e)) << e.id;
  game.MarkArchiveReached("nerith_date");
  // This key is stored at once but opens nothing yet; its entry, peephole_mask, opens only after
  // the finish below.
  game.MarkArchiveReached("overlay");
  for (const ArchiveEntry& e : ArchiveEntries()) EXPECT_EQ(game.IsArchiveUnlocked(e), e.id == "coffee_nerith") << e.id;
  game.MarkLoopBrowserFinished();
  EXPECT_TRUE(game.IsArchiveUnlocked(Entry("peephole_mask")));  // "overlay" reached
  EXPECT_TRUE(game.IsArchiveUnlocked(Entry("crash_7")));        // open
  EXPECT_FALSE(game.IsArchiveUnlocked(Entry("crash_1")));
}

TEST_F(UnlocksTest, FloorsMarkTheirEntryByPass) {
  test::LogCapture log;
  game.MarkFloorReached("f050", 1);
  EXPECT_EQ(game.loopEntryInPlay, 7);
  EXPECT_EQ(game.loopReachedBits, 1u << 7);
  EXPECT_TRUE(game.archiveReached.count("floor:f050"));
  EXPECT_TRUE(log.Contains("archive: floor:f050 reached in play"));
  EXPECT_TRUE(log.Contains("loop browser: f050 reached in play, its entry unlocks"));
  // The pass picks the entry: f050 is entry 7 on pass 1 and 8 on pass 2, while both passes share
  // one archive key. That makes two loop changes and one archive change, 3 in all.
  game.MarkFloorReached("f050", 2);
  EXPECT_EQ(game.loopEntryInPlay, 8);
  EXPECT_EQ(game.loopReachedBits, (1u << 7) | (1u << 8));
  EXPECT_EQ(game.loopUnlockCount, 2);
  EXPECT_EQ(game.archiveUnlockCount, 1);  // the key once
  game.MarkFloorReached("f999", 1);       // not an archive key, no entry
  // A floor without an entry clears the entry in play instead of leaving the 8 from the call
  // before.
  EXPECT_EQ(game.loopEntryInPlay, -1);
  EXPECT_EQ(Changes(), 3);
}

TEST_F(UnlocksTest, APickMarksFloorKeysButNoEntry) {
  game.savesSuspended = true;
  game.MarkFloorReached("f010", 1);
  EXPECT_TRUE(game.archiveReached.count("floor:f010"));
  EXPECT_EQ(game.loopEntryInPlay, 1);
  EXPECT_EQ(game.loopReachedBits, 0u);
  game.savesSuspended = false;
  // A pending entry holds back the loop bit just as suspended saves do.
  game.entryPending = true;
  game.MarkFloorReached("f005", 1);
  EXPECT_EQ(game.loopReachedBits, 0u);
}

TEST_F(UnlocksTest, EveryChangeMovesACounter) {
  int before = Changes();
  // Each call also resets the baseline, so it must follow exactly one change; a step of two would
  // return false.
  const auto moved = [&] {
    const bool m = Changes() == before + 1;
    before = Changes();
    return m;
  };
  game.MarkLoopReached(16);
  EXPECT_TRUE(moved());
  game.MarkLoopReached(16);
  // 18 and -1 lie outside the accepted entries and are ignored, like the repeated 16.
  game.MarkLoopReached(18);
  game.MarkLoopReached(-1);
  EXPECT_EQ(Changes(), before);
  game.UnlockSurvivalEntry("test");
  EXPECT_TRUE(moved());
  game.UnlockSurvivalEntry("again");
  EXPECT_EQ(Changes(), before);
  game.MarkLoopBrowserFinished();  // entry 17 and the flag
  EXPECT_EQ(Changes(), before + 2);
  before = Changes();
  // The survival unlock moved a counter but left no bit here.
  EXPECT_EQ(game.loopReachedBits, (1u << 16) | (1u << 17));
  game.MarkArchiveReached("demo:gc_p00_010");
  EXPECT_TRUE(moved());
  game.MarkArchiveReached("demo:gc_p00_010");
  game.MarkArchiveReached("not a key");
  EXPECT_EQ(Changes(), before);
  game.theaterSession = true;
  game.MarkArchiveReached("overlay");
  EXPECT_EQ(game.archiveReached.count("overlay"), 0u);
}

TEST_F(UnlocksTest, TheCompletedPhotoNeedsAllSixPieces) {
  game.MarkLoopBrowserFinished();
  for (const char* piece : {"photo:PhotoNerith", "photo:PhotoTree", "photo:PhotoGap", "photo:PhotoBath",
                            "photo:PhotoStair"})
    game.MarkArchiveReached(piece);
  EXPECT_FALSE(game.IsArchiveUnlocked(Entry("photo_complete")));
  game.MarkArchiveReached("photo:complete");
  EXPECT_TRUE(game.IsArchiveUnlocked(Entry("photo_complete")));
  // Removing the key that opens the entry by itself leaves five pieces, so the sixth has to
  // complete the photo.
  game.archiveReached.erase("photo:complete");
  game.MarkArchiveReached("photo:PhotoOption");
  EXPECT_TRUE(game.IsArchiveUnlocked(Entry("photo_complete")));
}

TEST_F(UnlocksTest, RetroactiveUnlock) {
  EXPECT_TRUE(game.RetroactiveArchiveUnlock(0).empty());
  // Inserted directly, so no counter moves: 53 keys less this one leaves 52 to grant, and the
  // count of 1 below stands for the whole batch.
  game.archiveReached.insert("overlay");
  test::LogCapture log;
  const std::vector<std::string> granted = game.RetroactiveArchiveUnlock(6);
  EXPECT_EQ(granted.size(), 52u);
  EXPECT_TRUE(std::is_sorted(granted.begin(), granted.end()));
  EXPECT_EQ(game.archiveUnlockCount, 1);
  EXPECT_TRUE(log.Contains("archive: retroactive unlock for a profile finished 6 time(s) (Game+ tier 4): 52 of 53 "
                           "keys every finished game reaches granted: demo:gc_p00_010, "));
  test::LogCapture again;
  // With nothing left to grant, the counter stays put and the log line ends without a key list.
  EXPECT_TRUE(game.RetroactiveArchiveUnlock(1).empty());
  EXPECT_TRUE(again.Contains("(Game+ tier 1): 0 of 53 keys every finished game reaches granted"));
  EXPECT_FALSE(again.Contains("granted:"));
  EXPECT_EQ(game.archiveUnlockCount, 1);
}

TEST_F(UnlocksTest, TheNightIsUnlockedFourWays) {
  EXPECT_FALSE(game.SurvivalNightUnlocked());
  game.finishes = 5;
  EXPECT_TRUE(game.SurvivalNightUnlocked());
  game.finishes = 4;
  game.survivalBest = 1;
  EXPECT_TRUE(game.SurvivalNightUnlocked());
  // Cleared so that the last check rests on the active night, not on the stored best.
  game.survivalBest = 0;
  game.EnsureSurvivalNight()->active = true;
  EXPECT_TRUE(game.SurvivalNightUnlocked());
}

}  // namespace
}  // namespace hv::game
