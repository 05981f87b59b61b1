/*
 * Checks how a finished run is counted, when the Game+ setting and its notices take effect, and
 * what a finish leaves in the save slot. The tests set finishes, tier and the finished flag on the
 * session, call one step of the flow, then read the session's fields, its log lines or the slot on
 * disk. For failed writes the session gets a store whose plan fails the first write, and closing
 * the save dialog makes the retry.
 */
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

class GamePlusFinishTest : public FlowTest {};

// The first finish counts with Game+ off and also sets the finished flag. The second is refused
// while Game+ is off and counts once it is on, so finishes goes 1, 1, 2.
TEST_F(GamePlusFinishTest, FinishesCountOnlyWhileGamePlusIsOnAfterTheFirst) {
  LogCapture log;
  session->CountGamePlusFinish();
  EXPECT_TRUE(session->finished);
  EXPECT_EQ(session->finishes, 1u);
  session->CountGamePlusFinish();
  EXPECT_EQ(session->finishes, 1u);
  EXPECT_EQ(log.LinesStartingWith("game+: "),
            (std::vector<std::string>{"game+: finished flag set (save tag)", "game+: finish 1 counted",
                                      "game+: finish not counted toward the tier (Game+ off), finishes stay 1"}));
  session->SetGamePlus(true, true);
  session->CountGamePlusFinish();
  EXPECT_EQ(session->finishes, 2u);
}

// With false as its second argument SetGamePlus leaves gamePlusInForce alone until
// ApplyGamePlusSetting takes the setting over. A repeated apply finds no change and logs nothing.
TEST_F(GamePlusFinishTest, TheSettingTakesEffectAtTheNextLoop) {
  session->SetGamePlus(true, false);
  EXPECT_FALSE(session->gamePlusInForce);
  LogCapture log;
  session->ApplyGamePlusSetting();
  session->ApplyGamePlusSetting();
  EXPECT_TRUE(session->gamePlusInForce);
  EXPECT_EQ(log.LinesStartingWith("game+: setting").size(), 1u);
}

TEST_F(GamePlusFinishTest, NoticesAreDueOnceAfterAnOpeningDemoOnAHallwayFloor) {
  if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
  session->SetGamePlus(true, true);
  session->finished = true;
  PutAt(15);
  AddRunningDemo(*session->demos, StartedDemo("gc_p00_010"));
  struct Case {
    std::uint32_t finishes, tier;
    const char* floor;
    int due;
  };
  // The notice due is the tier the finishes reach, if it lies above the stored tier. Six finishes
  // reach tier 4, so a stored 3 gives 4 and a stored 4 gives 0. The last row would be due on a
  // hallway floor.
  const Case cases[] = {{6, 4, "f050", 0}, {6, 3, "f050", 4}, {2, 1, "f050", 2}, {2, 2, "f050", 0},
                        {3, 0, "ending", 0}};
  for (const Case& c : cases) {
    session->finishes = c.finishes;
    session->tier = c.tier;
    session->floors->SetFloorLevel(c.floor);
    EXPECT_EQ(session->GamePlusNoticeDue(), c.due) << c.finishes << " " << c.tier << " " << c.floor;
  }
  // Not before an opening demo was seen in this run of step 15.
  session->demos->demos.clear();
  // Leaving step 15 and entering it again forgets the opening demo seen before. Finishes is still
  // 3 from the last case and tier is 0, so the missing demo is what holds the notice back.
  PutAt(14);
  EXPECT_EQ(session->GamePlusNoticeDue(), 0);
  PutAt(15);
  session->tier = 0;
  session->floors->SetFloorLevel("f050");
  EXPECT_EQ(session->GamePlusNoticeDue(), 0);

  // The given tier must also reach the last saved data, which therefore has to exist before the
  // call.
  session->lastSaved = game::SaveData{};
  session->GamePlusNoticeGiven(3);
  EXPECT_EQ(session->tier, 3u);
  EXPECT_EQ(session->lastSaved->tier, 3u);
}

TEST_F(GamePlusFinishTest, TheFinishSaveRestartsTheProgressAtF000) {
  session->saveStore.folder = dir_.path() / "saves";
  session->puzzles->SetSolved(0);
  session->floors->SetSaveFloor("f160");
  session->finished = true;
  session->finishes = 2;
  session->tier = 1;
  // While saves are suspended, the finish save must touch neither lastSaved nor the slot file.
  session->savesSuspended = true;
  session->SaveGamePlusFinish();
  EXPECT_FALSE(session->lastSaved);
  EXPECT_FALSE(std::filesystem::exists(session->saveStore.SlotPath(0)));
  session->savesSuspended = false;
  session->SaveGamePlusFinish();
  const game::SaveLoadResult saved = game::ReadSlotHeader(session->saveStore.SlotPath(0));
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{}));
  EXPECT_TRUE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 2u);
  EXPECT_EQ(saved.data->tier, 1u);
  // The session's own save floor moves too, not just the written data.
  EXPECT_EQ(session->floors->saveFloor, "f000");
}

// The finish save fails for lack of space; the dialog's retry comes during
// the credits, before the restart resets the puzzles of the finished run,
// and writes the fresh start the failed write tried.
TEST_F(GamePlusFinishTest, ARetriedFinishSaveStillRestartsTheProgressAtF000) {
  game::SaveFailPlan plan{game::SaveError::NoSpace, 1};
  game::SaveStore store(game::SystemSaveFiles(), &plan);
  store.folder = dir_.path() / "saves";
  session->saveStore = store;
  for (int i = 0; i < game::Nazo::kCount; ++i) session->puzzles->SetSolved(i);
  // Without pieces here, the photoBits of 0 read back at the end would prove nothing.
  ASSERT_NE(session->puzzles->PhotoPieces(), 0u);
  session->floors->SetSaveFloor("f160");
  PutAt(28);
  session->steps->FinishEndingRestart();
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "pc_save_no_space");
  EXPECT_EQ(session->steps->requestedStep, 33);
  // Changed between failure and retry: the retry keeps the fresh progress but takes the options as
  // they are now.
  session->options.brightness = 2;
  session->CloseSaveDialog();
  EXPECT_FALSE(session->saveDialog);
  const game::SaveLoadResult saved = session->saveStore.Load();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{}));
  EXPECT_EQ(saved.data->photoBits, 0u);
  EXPECT_TRUE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 1u);
  EXPECT_EQ(saved.data->options.brightness, 2);
}

// Any other retried checkpoint saves the progress in play: a puzzle solved
// between the failed write and the retry is in the slot.
TEST_F(GamePlusFinishTest, ARetriedCheckpointSavesTheProgressInPlay) {
  game::SaveFailPlan plan{game::SaveError::NoSpace, 1};
  game::SaveStore store(game::SystemSaveFiles(), &plan);
  store.folder = dir_.path() / "saves";
  session->saveStore = store;
  session->floors->SetSaveFloor("f050");
  session->RequestSave();
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "pc_save_no_space");
  session->puzzles->SetSolved(game::Nazo::kHello);
  session->CloseSaveDialog();
  EXPECT_FALSE(session->saveDialog);
  const game::SaveLoadResult saved = session->saveStore.Load();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f050");
  EXPECT_EQ(saved.data->cleared[game::Nazo::kHello], 1u);
}

}  // namespace
}  // namespace hv::test
