// The presence texts and their frames, the HV_TEST_SET_FG switch, and the
// progress write-back into hv.ini over a recording game double.
#include "app/loop/progress_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

std::string Localised(std::string_view key) { return "<" + std::string(key) + ">"; }

TEST(Presence, DueEverySixtiethFrame) {
  EXPECT_TRUE(PresenceDue(0));
  EXPECT_TRUE(PresenceDue(60));
  EXPECT_TRUE(PresenceDue(120));
  EXPECT_FALSE(PresenceDue(59));
  EXPECT_FALSE(PresenceDue(61));
}

TEST(Presence, Texts) {
  struct Case {
    const char* name;
    PresenceFacts facts;
    std::string details, state;
  };
  const Case cases[] = {
      {"title steps", {10, false, "f000", 3, false, 0}, "In the menus", ""},
      {"street walk in the title steps", {10, true, "f000", 3, false, 0}, "<pc_loop_street>", ""},
      {"a loop", {20, false, "f020", 3, false, 0}, "<pc_loop_f020>", ""},
      {"the ending floor", {20, false, "ending", 3, false, 0}, "<pc_loop_ending>", ""},
      {"entry out of the table", {20, false, "f999", 18, false, 0}, "In the hallway", ""},
      {"Game+ tier 6", {20, false, "f000", 0, false, 6}, "<pc_loop_f000>", "New Game+ 4/4"},
      {"Game+ tier 2", {20, false, "f000", 0, false, 2}, "<pc_loop_f000>", "New Game+ 2/4"},
      {"photo mode", {20, false, "f000", 0, true, 2}, "<pc_loop_f000>", "Photo mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PresenceTexts t = PresenceFor(c.facts, Localised);
    EXPECT_EQ(t.details, c.details);
    EXPECT_EQ(t.state, c.state);
  }
}

TEST(Presence, ClientIdFromTheEnvironmentElseTheSettings) {
  EXPECT_EQ(PresenceClientId("", "1325517395463778325"), "1325517395463778325");
  EXPECT_EQ(PresenceClientId("42", "1325517395463778325"), "42");
  EXPECT_EQ(PresenceClientId("", ""), "");  // presence stays off
}

TEST(FrameGenerationTestSwitch, WaitsForTheMenuAndAppliesOnce) {
  test::LogCapture log;
  FrameGenerationTestSwitch fg("300:2:menu");
  EXPECT_EQ(fg.Frame(299, true), std::nullopt);
  EXPECT_EQ(fg.Frame(300, false), std::nullopt);
  EXPECT_EQ(fg.Frame(350, false), std::nullopt);
  EXPECT_EQ(fg.Frame(351, true), 2);
  EXPECT_EQ(fg.Frame(352, true), std::nullopt);
  EXPECT_EQ(log.LinesStartingWith("frame generation:"),
            std::vector<std::string>{"frame generation: set to 2 by HV_TEST_SET_FG at frame 351 (menu open)"});
}

TEST(FrameGenerationTestSwitch, Values) {
  EXPECT_FALSE(FrameGenerationTestSwitch(nullptr).armed());
  EXPECT_FALSE(FrameGenerationTestSwitch("300").armed());  // no colon
  FrameGenerationTestSwitch plain("5:1");
  EXPECT_EQ(plain.Frame(4, false), std::nullopt);
  EXPECT_EQ(plain.Frame(5, false), 1);
}

struct FakeGame : ProgressGame {
  bool folder = true;
  bool read = false;
  bool finishedSave = false;
  int finishedGames = 0;
  std::uint32_t mask = 0;
  bool browserFinished = false;
  bool resetSinceFinish = false;
  bool night = false;
  int changes = 0;
  int archiveChanges = 0;
  std::vector<std::string> archive;
  std::optional<std::string> line;
  int wave = 0;
  std::vector<std::string> calls;

  bool HasSaveFolder() override { return folder; }
  bool SaveRead() override { return read; }
  bool SaveFinished() override { return finishedSave; }
  int FinishedGames() override { return finishedGames; }
  void UnlockAllLoops() override {
    mask = kAllLoopEntries;
    browserFinished = true;
    calls.push_back("unlock all");
  }
  void RetroactiveArchiveUnlock(int n) override { calls.push_back("retroactive " + std::to_string(n)); }
  bool NightEntryUnlocked() override { return night; }
  void UnlockNightEntry(std::string_view reason) override {
    night = true;
    calls.push_back("night: " + std::string(reason));
  }
  std::uint32_t LoopMask() override { return mask; }
  bool LoopBrowserFinished() override { return browserFinished; }
  bool ResetSinceFinish() override { return resetSinceFinish; }
  int LoopBrowserChanges() override { return changes; }
  int ArchiveChanges() override { return archiveChanges; }
  std::vector<std::string> ArchiveReached() override { return archive; }
  std::optional<std::string> TakeChangedProgressLine() override { return std::exchange(line, std::nullopt); }
  int TakeBestWave() override { return std::exchange(wave, 0); }
};

struct WriteBack {
  Settings settings;
  std::filesystem::path path = "hv.ini";
  int saves = 0;
  ProgressWriteBack back{settings, path, [this](const std::filesystem::path&, const Settings&) { ++saves; }};
};

TEST(ProgressWriteBack, FinishedSaveUnlocksEverythingOnceAfterItIsRead) {
  test::LogCapture log;
  WriteBack w;
  FakeGame game;
  game.finishedSave = true;
  game.archive = {"a", "b"};
  w.back.Frame(game);  // not read yet
  EXPECT_EQ(w.saves, 0);
  game.read = true;
  w.back.Frame(game);
  EXPECT_EQ(w.settings.progress.loops_reached, 0x3FFFFu);
  EXPECT_TRUE(w.settings.progress.game_finished);
  EXPECT_EQ(w.settings.progress.archive, "a,b");
  EXPECT_EQ(game.calls, (std::vector<std::string>{"unlock all", "retroactive 1"}));
  EXPECT_EQ(w.saves, 1);
  EXPECT_EQ(log.LinesStartingWith("loop browser: save has the finished flag").size(), 1u);
  w.back.Frame(game);  // nothing changed
  EXPECT_EQ(w.saves, 1);
}

TEST(ProgressWriteBack, FiveFinishedGamesUnlockTheNightEntry) {
  test::LogCapture log;
  WriteBack w;
  FakeGame game;
  game.read = true;
  game.finishedGames = 5;
  w.settings.progress.game_finished = true;  // from an earlier run
  w.back.Frame(game);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"retroactive 5", "night: the save completed Game+ tier 4"}));
  EXPECT_TRUE(w.settings.progress.night_unlocked);
  EXPECT_EQ(w.saves, 1);
  EXPECT_TRUE(log.Contains("the save completed Game+ tier 4"));
}

TEST(ProgressWriteBack, ChangesAreWrittenBackAndAnUnchangedLineIsNot) {
  test::LogCapture log;
  WriteBack w;
  FakeGame game;
  game.read = true;
  w.back.Frame(game);
  EXPECT_EQ(w.saves, 0);
  game.changes = 1;
  game.mask = 0x5;
  game.night = true;
  game.archive = {"nerith_date"};
  w.back.Frame(game);
  EXPECT_EQ(w.settings.progress.loops_reached, 0x5u);
  EXPECT_TRUE(w.settings.progress.night_unlocked);
  EXPECT_EQ(w.settings.progress.archive, "nerith_date");
  EXPECT_EQ(w.saves, 1);
  EXPECT_EQ(log.LinesStartingWith("loop browser: the vudodede devev's unlock written").size(), 1u);
  game.line = "P1";
  w.back.Frame(game);
  EXPECT_EQ(w.settings.game.survival_profile, "P1");
  EXPECT_EQ(w.saves, 2);
  game.line = "P1";  // the same line again
  w.back.Frame(game);
  EXPECT_EQ(w.saves, 2);
  game.wave = 7;
  w.back.Frame(game);
  EXPECT_EQ(w.settings.game.survival_best_wave, 7);
  game.wave = 3;  // lower: kept
  w.back.Frame(game);
  EXPECT_EQ(w.settings.game.survival_best_wave, 7);
  EXPECT_EQ(w.saves, 3);
}

TEST(ProgressWriteBack, TheRetroactiveUnlockRunsOncePerProfile) {
  WriteBack w;
  FakeGame game;
  game.read = true;
  w.settings.progress.game_finished = true;
  w.back.Frame(game);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"retroactive 1"}));
  EXPECT_EQ(w.settings.progress.archive_backfill, 1);
  EXPECT_EQ(w.saves, 1);

  // A later run of the same profile: hv.ini says it was done.
  WriteBack later;
  later.settings.progress.game_finished = true;
  later.settings.progress.archive_backfill = 1;
  FakeGame again;
  again.read = true;
  later.back.Frame(again);
  EXPECT_TRUE(again.calls.empty());
  EXPECT_EQ(later.saves, 0);
}

// The state the loop browser's lock leaves: the browser and the museum's
// list cleared, the taken finish and the backfill kept. The save still says
// finished; read again at the next start it reopens nothing, and a finish in
// play still does.
void ReadLockedProfilesFinishedSave(WriteBack& w, FakeGame& game, int finishedGames) {
  w.settings.progress.save_progress_taken = true;
  w.settings.progress.archive_backfill = 1;
  game.read = true;
  game.finishedSave = true;
  game.finishedGames = finishedGames;
  w.back.Frame(game);
}

TEST(ProgressWriteBack, ALockedProfileStaysLockedWhenItsFinishedSaveIsReadAgain) {
  test::LogCapture log;
  WriteBack w;
  FakeGame game;
  ReadLockedProfilesFinishedSave(w, game, 1);
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(w.settings.progress.loops_reached, 0u);
  EXPECT_FALSE(w.settings.progress.game_finished);
  EXPECT_EQ(w.saves, 0);
  EXPECT_TRUE(log.LinesStartingWith("loop browser: save has the finished flag").empty());

  game.browserFinished = true;
  game.mask = kAllLoopEntries;
  game.changes = 1;
  w.back.Frame(game);
  EXPECT_TRUE(w.settings.progress.game_finished);
  EXPECT_EQ(w.settings.progress.loops_reached, kAllLoopEntries);
  EXPECT_EQ(w.saves, 1);
}

// A Game+ tier-4 save of a locked profile: the lock cleared the night's
// entry, and reading the save at the next start does not open it again. A
// finish in play afterwards (game_finished again) lets the save open it.
TEST(ProgressWriteBack, ALockedProfileKeepsTheNightEntryShutWhenItsTierFourSaveIsRead) {
  WriteBack w;
  FakeGame game;
  ReadLockedProfilesFinishedSave(w, game, 5);
  EXPECT_TRUE(game.calls.empty());
  EXPECT_FALSE(game.night);
  EXPECT_FALSE(w.settings.progress.night_unlocked);
  EXPECT_EQ(w.saves, 0);

  WriteBack finishedAgain;
  finishedAgain.settings.progress.save_progress_taken = true;
  finishedAgain.settings.progress.game_finished = true;
  finishedAgain.settings.progress.archive_backfill = 1;
  FakeGame again = game;
  again.calls.clear();
  finishedAgain.back.Frame(again);
  EXPECT_EQ(again.calls, (std::vector<std::string>{"night: the save completed Game+ tier 4"}));
  EXPECT_TRUE(finishedAgain.settings.progress.night_unlocked);
}

// A finish in play leaves the save finished: the profile has taken that
// finish, so a lock of the browser afterwards is not undone by the save.
TEST(ProgressWriteBack, AFinishInPlayIsTakenAsTheSavesFinish) {
  WriteBack w;
  FakeGame game;
  game.read = true;
  w.back.Frame(game);
  EXPECT_FALSE(w.settings.progress.save_progress_taken);
  game.browserFinished = true;
  game.changes = 1;
  w.back.Frame(game);
  EXPECT_TRUE(w.settings.progress.game_finished);
  EXPECT_TRUE(w.settings.progress.save_progress_taken);
  EXPECT_EQ(w.saves, 1);
}

TEST(ProgressWriteBack, AMovedArchiveCountIsWrittenEvenWithTheSameNumberOfKeys) {
  WriteBack w;
  FakeGame game;
  game.read = true;
  game.archive = {"floor:f010"};
  w.back.Frame(game);
  EXPECT_EQ(w.saves, 0);
  // One key replaced by another (the Archive page cleared one, play reached another).
  game.archive = {"floor:f020"};
  game.archiveChanges = 1;
  w.back.Frame(game);
  EXPECT_EQ(w.settings.progress.archive, "floor:f020");
  EXPECT_EQ(w.saves, 1);
}

// The progress reset marks hv.ini; the next finish clears the mark again.
TEST(ProgressWriteBack, AResetSinceTheFinishIsWrittenBothWays) {
  WriteBack w;
  FakeGame game;
  game.read = true;
  game.browserFinished = true;
  w.settings.progress.game_finished = true;
  w.settings.progress.archive_backfill = 1;
  w.back.Frame(game);
  EXPECT_EQ(w.saves, 0);
  game.resetSinceFinish = true;
  w.back.Frame(game);
  EXPECT_TRUE(w.settings.progress.reset_since_finish);
  EXPECT_EQ(w.saves, 1);
  w.back.Frame(game);
  EXPECT_EQ(w.saves, 1);
  game.resetSinceFinish = false;
  w.back.Frame(game);
  EXPECT_FALSE(w.settings.progress.reset_since_finish);
  EXPECT_TRUE(w.settings.progress.game_finished);
  EXPECT_EQ(w.saves, 2);
}

TEST(ProgressWriteBack, WithoutASaveFolderNothingOfTheBrowserIsWritten) {
  WriteBack w;
  FakeGame game;
  game.folder = false;
  game.read = true;
  game.finishedSave = true;
  game.changes = 3;
  game.line = "P2";
  w.back.Frame(game);
  EXPECT_FALSE(w.settings.progress.game_finished);
  EXPECT_EQ(w.settings.game.survival_profile, "P2");  // kept in the record, not saved
  EXPECT_EQ(w.saves, 0);
}

}  // namespace
}  // namespace hv
