/*
 * Drives the session's numbered game steps from first boot through play, game over and the ending,
 * and checks which step follows which. A request, made by name through ChangeGameStep, by number
 * through SetStep or by the flow itself, waits in requestedStep and becomes currentStep on a later
 * tick. The tests put the flow at a step, set flags on the session, tick, and compare both fields
 * with the script states, pad locks and log lines left behind.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "flow_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using ::testing::ElementsAre;

class StepsTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    // The hallway's loads, as the game script makes them.
    scripts->reactions["OnLoadStart"] = [this] { StoreStage("current"); };
    scripts->reactions["OnLoadHallway"] = [this] { StoreStage("next", false); };
    // The reactions capture this, so session is looked up when the script state is called, not
    // when the reaction is set.
    scripts->reactions["OnResetGameUnloadStage"] = [this] { session->stages->UnloadAll(); };
    IndexBareDemo(*session->demos, "gc_p02_500");
  }
  // Looks for one holder of the option: an option that is absent, or disabled under other names,
  // gives false. find leaves the map as it is, where operator[] would add the option.
  bool PauseBlocked() const {
    const auto it = session->disabledOptions.find("S_DISABLE_GAME_PAUSE");
    return it != session->disabledOptions.end() && it->second.contains("ResetGame");
  }
};

TEST_F(StepsTest, FirstStartRunsThePrefaceAndReachesPlay) {
  Tick(1, 1.0f / 30.0f);
  // Step 0 takes two ticks: the game script's OnInit comes a tick before the save load.
  EXPECT_EQ(session->steps->currentStep, 0);
  EXPECT_TRUE(session->steps->initDone);
  EXPECT_EQ(session->steps->requestedStep, 0);
  EXPECT_THAT(scripts->gameStates, ElementsAre("OnInit"));
  EXPECT_TRUE(PauseBlocked());
  EXPECT_EQ(session->player->padLocks.Mask('A'), 0);
  Tick(1, 1.0f / 30.0f);
  EXPECT_EQ(session->steps->requestedStep, 1);
  EXPECT_EQ(session->player->padLocks.Mask('C'), -1);  // StartLock

  EXPECT_THAT(RunUntil(9), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_TRUE(session->demos->IsPlaying("gc_p02_500"));
  EXPECT_FALSE(session->steps->firstBoot);
  // Five ticks are more than a requested step has to wait, so still being at 9 means that nothing
  // was requested.
  Tick(5);
  EXPECT_EQ(session->steps->currentStep, 9);  // left only by EndPreface
  session->steps->ChangeGameStep("EndPreface");
  EXPECT_THAT(RunUntil(13), ElementsAre(11, 12, 13));
  session->steps->ChangeGameStep("StartGame");
  EXPECT_THAT(RunUntil(15), ElementsAre(14, 15));
  // The list has grown since the first tick, so this fixes the order over the whole start. Steps
  // that call no script state leave no entry.
  EXPECT_THAT(scripts->gameStates, ElementsAre("OnInit", "OnLoadStart", "OnLoadHallway", "OnStartOption",
                                               "OnStartLogo", "OnPreOpeningDemo", "OnPreGame"));
  EXPECT_FALSE(PauseBlocked());
  EXPECT_EQ(session->player->padLocks.Mask('A'), 0);
  EXPECT_TRUE(session->objects->records[4].enabled);  // the Bag is in play
}

// A first start passes 6, 7, 8, 9, 11, 12. With a save the run ends 6, 8, 11, 12, so steps 7 and 9
// drop out.
TEST_F(StepsTest, WithASaveTheStartOptionAndPrefaceAreSkipped) {
  // A save on disk: LoadSave finds it.
  session->saveStore.folder = dir_.path() / "saves";
  // The save has to exist before the first tick, since step 0 already looks for it.
  ASSERT_TRUE(session->saveStore.Write(game::SaveData{}));
  const std::vector<int> seen = RunUntil(12);
  EXPECT_THAT(std::vector<int>(seen.end() - 4, seen.end()), ElementsAre(6, 8, 11, 12));
  EXPECT_FALSE(session->demos->IsPlaying("gc_p02_500"));
}

TEST_F(StepsTest, GameOverResetsAfterTheStagesAndTheGameOverStateAreGone) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  // Counts as still playing until the set is cleared below, which holds the flow in step 20.
  audio.playingEvents.insert("Set_state_game_over");
  StoreStage("current");
  PutAt(15);
  session->steps->resetGimmicks = session->steps->newSession = true;
  session->steps->ChangeGameStep("GotoGameOver");
  EXPECT_THAT(RunUntil(20), ElementsAre(16, 17, 18, 19, 20));
  // Each of these ticks is long enough for a requested step to start, so staying at 20 is a real
  // wait and not the usual delay.
  Tick(3, 1.0f / 30.0f);
  EXPECT_EQ(session->steps->requestedStep, 20);  // still game over
  session->ocho.killed = true;  // only the new session's full reset clears it
  session->gimmickAnim->SetSlotSound(2, 0x4711);  // the reset stops the slots' sounds
  audio.playingEvents.clear();
  LogCapture log;
  EXPECT_THAT(RunUntil(2), ElementsAre(20, 2));
  EXPECT_FALSE(session->ocho.killed);
  EXPECT_EQ(audio.stopped.count(0x4711), 1u);
  EXPECT_TRUE(log.Contains("controller: new session gimmicks reset after stage unload"));
  EXPECT_FALSE(session->steps->resetGimmicks);
}

// The wait is counted in time, not ticks: at 60 Hz the first tick brings 1/60 s and the second
// completes 1/30 s, while at 30 Hz a single tick is enough.
TEST_F(StepsTest, ANewStepRunsAThirtiethOfASecondAfterItWasAsked) {
  // At 60 Hz step 13 keeps running for one more tick (its floor work included).
  PutAt(13);
  session->steps->SetStep(14);
  // Gives step 13 something to do, so the floor change to f010 proves that it still ran during the
  // wait.
  session->floors->GoNextFloor(false);
  Tick();
  EXPECT_EQ(session->steps->currentStep, 13);
  EXPECT_EQ(session->floors->CurrentFloorName(), "f010");
  EXPECT_TRUE(scripts->gameStates.empty());
  Tick();
  EXPECT_EQ(session->steps->currentStep, 14);
  EXPECT_THAT(scripts->gameStates, ElementsAre("OnPreGame"));

  // At 30 Hz the next tick runs it.
  PutAt(13);
  session->steps->SetStep(14);
  Tick(1, 1.0f / 30.0f);
  EXPECT_EQ(session->steps->currentStep, 14);

  // A step that does not run stands still during the wait.
  scripts->gameStates.clear();
  PutAt(16);
  session->steps->SetStep(17);
  Tick();
  EXPECT_TRUE(scripts->gameStates.empty());
  Tick();
  EXPECT_THAT(scripts->gameStates, ElementsAre("OnResetGameStopGame"));
}

TEST_F(StepsTest, GotoEndingByNameIsRefusedWhileTheEndingRuns) {
  struct Case {
    int step;
    bool accepted;
  };
  // The cases sit on both sides of the refused range: 20 and 32 are accepted, 21 and 31 are its
  // ends.
  for (const Case c : {Case{20, true}, Case{21, false}, Case{27, false}, Case{31, false}, Case{32, true}}) {
    PutAt(c.step);
    LogCapture log;
    session->steps->ChangeGameStep("GotoEnding");
    // At step 21 a refused and an accepted request both leave 21 here, so for that case the log
    // line checked next tells them apart.
    EXPECT_EQ(session->steps->requestedStep, c.accepted ? 21 : c.step) << c.step;
    EXPECT_EQ(log.Contains("controller: GotoEnding ignored at step " + std::to_string(c.step)), !c.accepted);
  }
  // The script call asks for the step directly.
  PutAt(27);
  session->steps->SetStep(21);
  EXPECT_EQ(session->steps->requestedStep, 21);
}

// By name the restart goes to 29 even from step 28. The script call goes to 33 from step 28, to 29
// from step 15, and does nothing while a pick fades.
TEST_F(StepsTest, FinishEndingRestartByNameAndByTheScriptCall) {
  PutAt(28);
  session->steps->ChangeGameStep("FinishEndingRestartGame");
  EXPECT_EQ(session->steps->requestedStep, 29);

  PutAt(28);
  session->steps->FinishEndingRestart();
  EXPECT_EQ(session->steps->requestedStep, 33);  // the port credits

  PutAt(28);
  session->savesSuspended = true;
  session->steps->FinishEndingRestart();
  EXPECT_EQ(session->steps->requestedStep, 33);
  // No tick has run since the script call, so this also shows a later request replacing the
  // waiting 33.
  session->steps->ChangeGameStep("FinishEndingRestartGame");
  EXPECT_EQ(session->steps->requestedStep, 29);

  PutAt(15);
  session->steps->FinishEndingRestart();
  EXPECT_EQ(session->steps->requestedStep, 29);

  PutAt(28);
  session->pickFading = true;
  session->steps->FinishEndingRestart();
  EXPECT_EQ(session->steps->requestedStep, 28);
}

// A request is a value plus a pending flag. Step 13 leaves the flag set, so the request is kept,
// not lost, and the first tick in step 15 applies it to the three tables and clears the flag.
TEST_F(StepsTest, PadRequestsWaitForPlay) {
  PutAt(13);
  session->steps->padLockValue = true;
  session->steps->padLockPending = true;
  Tick();
  EXPECT_EQ(session->player->padLocks.Mask('A'), 0);
  EXPECT_TRUE(session->steps->padLockPending);
  PutAt(15);
  Tick();
  for (char table : {'A', 'B', 'C'}) EXPECT_EQ(session->player->padLocks.Mask(table), -1) << table;
  EXPECT_FALSE(session->steps->padLockPending);
  session->steps->padLockValue = false;
  session->steps->padLockPending = true;
  Tick();
  EXPECT_EQ(session->player->padLocks.Mask('B'), 0);
}

TEST_F(StepsTest, ALoopBrowserPickSkipsTheOpeningAndSetsTheDoorAjarOnF000) {
  struct Case {
    const char* floor;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {"f000", {"gc_p00_020 hideOcho", "gc_p01_100 Play", "gc_p01_100 FinishMotion"}},
      {"f050", {"gc_p00_020 hideOcho"}},
  };
  for (const Case& c : cases) {
    // The whole queue is compared below, so messages from the case before must go first.
    session->messages->queue.clear();
    session->floors->SetFloorLevel(c.floor);
    session->entryPending = true;
    session->pickedEntry = 1;
    PutAt(12);
    Tick();
    std::vector<std::string> posted;
    for (const auto& m : session->messages->queue) posted.push_back(m.demoId + " " + m.name);
    EXPECT_EQ(posted, c.posted) << c.floor;
    // Step 12 asks for 14 after a pick, passing over 13, which the run without a pick asks for
    // below.
    EXPECT_EQ(session->steps->requestedStep, 14) << c.floor;
  }
  // Without a pick the opening demo plays.
  session->entryPending = false;
  session->messages->queue.clear();
  session->floors->SetFloorLevel("f000");
  PutAt(12);
  Tick();
  // Must stop the test on failure, because front() on an empty queue is undefined.
  ASSERT_EQ(session->messages->queue.size(), 1u);
  EXPECT_EQ(session->messages->queue.front().name, "PlayFirstOpeningDemo");
  EXPECT_EQ(session->steps->requestedStep, 13);
}

TEST_F(StepsTest, BadStepsAndUnknownNames) {
  LogCapture log;
  session->steps->ChangeGameStep("Jump");
  EXPECT_TRUE(log.Contains("controller: unknown game step Jump"));
  PutAt(40);
  Tick();
  EXPECT_TRUE(log.Contains("controller: bad step 40"));
  // A number outside the known steps sends the flow back to step 0.
  EXPECT_EQ(session->steps->requestedStep, 0);
  EXPECT_FALSE(game::GameStepController::IsRunningStep(34));
  EXPECT_TRUE(game::GameStepController::IsRunningStep(33));
}

TEST_F(StepsTest, ScriptRequestsAreTakenAtTheNextTick) {
  PutAt(15);
  session->steps->pauseBlockRequested = true;
  LogCapture log;
  Tick();
  EXPECT_TRUE(PauseBlocked());
  EXPECT_TRUE(log.Contains("controller: DisableOption, pause menu blocked (no save)"));
  EXPECT_FALSE(session->steps->pauseBlockRequested);

  // Endf120 is ignored while a loop-browser pick fades.
  session->pickFading = true;
  session->steps->ChangeGameStep("Endf120");
  EXPECT_EQ(session->steps->requestedStep, 15);
  session->pickFading = false;
  session->steps->ChangeGameStep("Endf120");
  EXPECT_EQ(session->steps->requestedStep, 17);
  // Set by the call itself, together with the request for step 17, as no tick has run in between.
  EXPECT_EQ(session->floors->saveFloor, "f120");
}

}  // namespace
}  // namespace hv::test
