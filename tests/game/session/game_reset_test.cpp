#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace hv::test {
namespace {

class ResetTest : public FlowTest {
 protected:
  game::SaveLoadResult OnDisk() {
    game::SaveStore store;
    store.folder = dir_.path() / "saves";
    return store.Load();
  }
};

TEST_F(ResetTest, ProgressResetDeletesBothSlotsAndSavingStartsAfresh) {
  session->saveStore.folder = dir_.path() / "saves";
  session->RequestSave();
  session->lastSaveTime = -1e9;
  session->RequestSave();
  ASSERT_EQ(OnDisk().sequence, 2u);
  session->finished = true;
  session->finishes = 3;
  session->tier = 2;
  session->floors->SetSaveFloor("f070");
  session->speedrun.SetMode(1);
  session->speedrun.StartRun("f000", true);
  LogCapture log;
  // A loop-browser pick on its way: the reset ends it.
  session->pickedEntry = 8;
  session->doorPlaced = true;
  session->pickReached = false;
  session->pickFading = true;
  session->pickFadeTime = 0.5f;
  session->savesSuspended = session->entryPending = true;

  ASSERT_TRUE(session->ResetProgress());
  EXPECT_FALSE(std::filesystem::exists(session->saveStore.SlotPath(0)));
  EXPECT_FALSE(std::filesystem::exists(session->saveStore.SlotPath(1)));
  EXPECT_FALSE(session->finished);
  EXPECT_EQ(session->finishes, 0u);
  EXPECT_EQ(session->tier, 0u);
  EXPECT_EQ(session->floors->saveFloor, "f000");
  EXPECT_EQ(session->pickedEntry, -1);
  EXPECT_FALSE(session->doorPlaced);
  EXPECT_TRUE(session->pickReached);
  EXPECT_FALSE(session->pickFading);
  EXPECT_EQ(session->pickFadeTime, 0.0f);
  EXPECT_FALSE(session->savesSuspended || session->entryPending);
  EXPECT_TRUE(session->confirmedReset);
  EXPECT_EQ(session->speedrun.runState, game::SpeedrunRunState::Idle);
  EXPECT_TRUE(log.Contains("speedrun: run abandoned (progress reset)"));

  session->lastSaveTime = -1e9;
  session->RequestSave();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(session->saveStore.currentSlot, 0);
}

// A reset in the survival night's start room: the restarted run is the
// story, so its first next-floor door must not open onto the street.
TEST_F(ResetTest, AProgressResetEndsTheNightPick) {
  session->saveStore.folder = dir_.path() / "saves";
  PutAt(15);
  ASSERT_TRUE(session->PickSurvivalNight());
  session->pickFading = false;
  session->EnterPickedLoop();
  ASSERT_TRUE(session->nightPick);
  // The ending's night door on its way as well.
  session->endingNightDoorTime = 0.3f;

  ASSERT_TRUE(session->ResetProgress());
  EXPECT_FALSE(session->nightPick);
  EXPECT_FALSE(session->survivalStreetRequest);
  EXPECT_EQ(session->endingNightDoorTime, -1.0f);
  EXPECT_FALSE(session->OpenBrowserNightDoor());
  EXPECT_EQ(session->browserNightDoorTime, -1.0f);
}

// The pause menu's Quit after a reset saves the options only: the progress
// it keeps with them is a fresh game's, not the deleted one.
TEST_F(ResetTest, AnOptionsSaveAfterAProgressResetWritesAFreshGame) {
  session->saveStore.folder = dir_.path() / "saves";
  game::SaveData old;
  old.floor = "f090";
  old.cleared = {1, 1, 1, 0, 0};
  old.photoBits = 0x15;
  old.finished = true;
  old.finishes = 2;
  old.tier = 2;
  ASSERT_TRUE(session->saveStore.Write(old));
  session->LoadSave();
  ASSERT_EQ(session->floors->CurrentFloorName(), "f090");

  ASSERT_TRUE(session->ResetProgress());
  session->options.brightness = 7;
  session->SaveOptions();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{}));
  EXPECT_EQ(saved.data->photoBits, 0u);
  EXPECT_FALSE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 0u);
  EXPECT_EQ(saved.data->tier, 0u);
  EXPECT_EQ(saved.data->options.brightness, 7);
}

// The window closed while the menu that reset the progress is still open
// (the game paused, so the restart has not saved yet): the program's end
// writes the fresh game with the options, or the next start is a first boot
// in the system language.
TEST_F(ResetTest, TheProgramsEndAfterAResetKeepsTheOptions) {
  session->saveStore.folder = dir_.path() / "saves";
  session->options.language = 5;
  session->floors->SetSaveFloor("f090");
  session->finished = true;
  session->finishes = 1;
  session->RequestSave();
  ASSERT_EQ(OnDisk().sequence, 1u);

  ASSERT_TRUE(session->ResetProgress());
  ASSERT_EQ(OnDisk().status, game::SaveStatus::Missing);
  session->SaveAtProgramEnd();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_FALSE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 0u);
  EXPECT_EQ(saved.data->options.language, 5);

  // Once a save after the reset is on disk the program's end writes no more.
  session->SaveAtProgramEnd();
  EXPECT_EQ(OnDisk().sequence, 1u);
}

// The restart after a reset resets the riddles and saves: that first save
// of the fresh game holds none of the deleted save's photo pieces.
TEST_F(ResetTest, TheRestartSaveAfterAProgressResetHoldsNoPhotoPieces) {
  session->saveStore.folder = dir_.path() / "saves";
  game::SaveData old;
  old.floor = "f050";
  old.photoBits = 0x1F8;  // every piece
  ASSERT_TRUE(session->saveStore.Write(old));
  session->LoadSave();
  ASSERT_EQ(session->puzzles->PhotoPieces(), 0x1F8u);

  ASSERT_TRUE(session->ResetProgress());
  // What the restart does before its save.
  session->puzzles->ResetAll();
  session->lastSaveTime = -1e9;
  session->RequestSave();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(saved.data->photoBits, 0u);
  EXPECT_EQ(session->puzzles->PhotoPieces(), 0u);
}

// A reset while the ending plays restarts without counting the finish: the
// restart's save is a fresh game's.
TEST_F(ResetTest, AProgressResetDuringTheEndingSavesNoFinish) {
  session->saveStore.folder = dir_.path() / "saves";
  game::SaveData old;
  old.floor = "f090";
  old.finished = true;
  old.finishes = 2;
  ASSERT_TRUE(session->saveStore.Write(old));
  session->LoadSave();
  PutAt(28);

  ASSERT_TRUE(session->ResetProgress());
  const std::vector<int> seen = RunUntil(17);
  ASSERT_EQ(seen.back(), 17);
  EXPECT_FALSE(session->finished);
  EXPECT_EQ(session->finishes, 0u);
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_FALSE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 0u);
}

TEST_F(ResetTest, ProgressResetWithSavingOffChangesNothing) {
  session->saveStore.folder.clear();
  session->finishes = 3;
  EXPECT_FALSE(session->ResetProgress());
  EXPECT_EQ(session->finishes, 3u);
  EXPECT_FALSE(session->confirmedReset);
}

TEST_F(ResetTest, SessionResetRestoresTheBootState) {
  session->secondFade = session->fade;
  session->fade.mazeOn = true;
  session->fade.endingSwitches[0] = true;
  session->fade.endingLook[0] = 4.0f;
  session->player->handyLightEnabled = 1;
  session->player->handyLightLumen = 0.7f;
  session->lightingRow = 3;
  session->mirrorViewportBits = 5;
  session->thresholdOverlap = true;
  session->floors->pending = 2;
  session->bgmNames.insert("Play_bgm");
  session->speechQueue.push_back({"line", 0.0f, 7});
  session->blurSway.amount = 0.5f;
  LogCapture log;
  session->ResetSession();
  EXPECT_FALSE(session->fade.mazeOn);
  // The exposure override stays as the player set it.
  EXPECT_TRUE(session->fade.endingSwitches[0]);
  EXPECT_EQ(session->fade.endingLook[0], 4.0f);
  EXPECT_EQ(session->player->handyLightEnabled, 0);
  EXPECT_FLOAT_EQ(session->player->handyLightLumen, 0.1f);
  EXPECT_EQ(session->lightingRow, 0);
  EXPECT_EQ(session->mirrorViewportBits, 0u);
  EXPECT_FALSE(session->thresholdOverlap);
  EXPECT_EQ(session->floors->pending, 0u);
  EXPECT_EQ(session->blurSway.amount, 0.0f);
  EXPECT_EQ(session->blurSway.lastDirection, glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(log.Contains("game: session state reset as at boot"));

  const std::string text = session->SessionStateText();
  EXPECT_NE(text.find("\nbgm: \n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nspeech: queued 0 clear pending true\n"), std::string::npos) << text;
}

TEST_F(ResetTest, ASessionResetClearsTheRushCountAndPutsTheGlintOut) {
  struct Case {
    const char* what;
    int rushes;
    bool lit;
    bool rushLine;
    bool fadeLine;
  };
  const Case cases[] = {
      {"nothing to clear", 0, false, false, false},
      {"rushes counted", 2, false, true, false},
      {"the portrait glints", 3, true, true, true},
  };
  for (const Case& c : cases) {
    session->nerithRushCount = c.rushes;
    session->nerithGlintLit = c.lit;
    session->nerithGlintLevel = c.lit ? 0.8f : 0.0f;
    session->nerithPinkEdge = 0.3f;
    session->nerithRushCounted = true;
    session->nerithPortraitZoomTime = 4.0f;
    session->nerithPendingSound = 2;
    LogCapture log;
    session->ResetSession();
    EXPECT_EQ(session->nerithRushCount, 0) << c.what;
    EXPECT_FALSE(session->nerithGlintLit) << c.what;
    EXPECT_EQ(session->nerithGlintLevel, 0.0f) << c.what;
    EXPECT_EQ(session->nerithPinkEdge, 0.0f) << c.what;
    EXPECT_FALSE(session->nerithRushCounted) << c.what;
    EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f) << c.what;
    EXPECT_EQ(session->nerithPendingSound, 0) << c.what;  // no sad note at a new session
    EXPECT_EQ(log.Contains("nerith date: rush count cleared (new session)"), c.rushLine) << c.what;
    EXPECT_EQ(log.Contains("nerith date: hint glint and tint fade (new session)"), c.fadeLine) << c.what;
    // The rush line comes before the closing line.
    const std::vector<std::string> lines = log.Lines("info");
    const auto closing = std::find(lines.begin(), lines.end(), "game: session state reset as at boot");
    ASSERT_NE(closing, lines.end()) << c.what;
    if (c.rushLine) {
      EXPECT_LT(std::find(lines.begin(), lines.end(), "nerith date: rush count cleared (new session)"), closing);
    }
  }
}

TEST_F(ResetTest, TheGlintFadesWithOrWithoutItsSadNote) {
  game::Game& g = *session;
  g.nerithGlintLit = true;
  g.nerithPendingSound = 2;
  LogCapture log;
  g.FadeNerithGlint("NextFloor f160 -> f170", true);
  EXPECT_FALSE(g.nerithGlintLit);
  EXPECT_EQ(g.nerithPendingSound, -1);
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (NextFloor f160 -> f170), a sad note follows"));
  g.FadeNerithGlint("again", true);  // already out: nothing changes, nothing logged
  EXPECT_EQ(g.nerithPendingSound, -1);
  EXPECT_FALSE(log.Contains("(again)"));
  g.FadeNerithGlint("the date started", false);  // a pending sound is dropped
  EXPECT_EQ(g.nerithPendingSound, 0);
}

TEST_F(ResetTest, SessionStateTextRightAfterAReset) {
  session->secondFade = session->fade;
  session->ResetSession();
  const std::string golden =
      "floor: f000 loop 1 save f000 pending 0 nerith killed false\n"
      "nazo: active 0x0 armed false state 0 flag 0x0 steps 0 hide 0 voice false jack false words 0x0/false "
      "0x0/false 0x0/false 0x0/false 0x0/false\n"
      "gimmick Baby: enabled false shown false placed false active false mesh false motion  requested false rate "
      "1.00 logic None lights falsefalsefalse stage light falsefalse strong false views 0 sound false hidden\n";
  EXPECT_EQ(session->SessionStateText().substr(0, golden.size()), golden);
}

}  // namespace
}  // namespace hv::test
