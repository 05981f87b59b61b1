// Commands whose owners live beyond the script: the ghost date's steps on a
// date object, the survival night's act, the Game+ intercom, the exposure,
// the held walk stick, the scripted mouse motion, the orbit trace, the
// cutscene model report, the bathtub camera, and the diagnostics' reports.
#include <glm/gtc/matrix_transform.hpp>

#include "input/pads/gamepad_manager.h"
#include "script_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

// A pad layer without pads.
struct NoPads : PadLayer {
  std::vector<sdl::JoystickId> Gamepads() override { return {}; }
  PadHandle Open(sdl::JoystickId, std::string&) override { return {}; }
  void Close(PadHandle) override {}
  sdl::PadProperties Properties(PadHandle) override { return {}; }
  bool Button(PadHandle, int) override { return false; }
  std::int16_t Axis(PadHandle, int) override { return 0; }
  void Rumble(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  void RumbleTriggers(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  bool SetGyro(PadHandle, bool, std::string&) override { return false; }
  std::uint64_t NowMs() override { return 0; }
};

// A session at Game+ tier `tier` (the finish count of a finished game).
void AtTier(game::Game& g, int tier) {
  g.gamePlusInForce = true;
  g.finished = true;
  g.finishes = static_cast<std::uint32_t>(tier);
}

TEST_F(ScriptTest, DateStepsWithoutADateFinishOrWaitAsTheyShould) {
  script.Parse("1 snerithadvance; 1 snerithwait; 1 snerithexpr smile; 1 snerithtwitch violent; 1 snerithline l1");
  Call(1);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script frame 1: nerithline l1 without a date"});
  EXPECT_TRUE(log->LinesStartingWith("input script frame 1: nerithexpr").empty());
}

// A running date over a script of its own and no services: the script
// parsed, its runner at the start, past the intro.
constexpr char kDateScript[] =
    "say nerith l1\n"
    "say you l2\n"
    "choice c1\n"
    "option o1 1\n"
    "option o2 -2 flag:x\n"
    "option o3 0\n"
    "end\n"
    "say nerith l9\n"
    "ending good\n";

std::unique_ptr<game::NerithDate> RunningDate(const char* text = kDateScript) {
  auto date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr);
  std::string error;
  EXPECT_TRUE(date->script.Parse(text, &error)) << error;
  date->runner = std::make_unique<game::DateRunner>(&date->script);
  date->runner->Reset();
  date->phase = game::NerithDatePhase::Running;
  return date;
}

TEST_F(ScriptTest, DateStepsDriveTheRunningDate) {
  game->date = RunningDate();
  game::NerithDate& date = *game->date;
  script.Parse("1 snerithadvance; 1 snerithexpr smile; 1 snerithtwitch violent; 1 snerithtwitch; 1 snerithwait; "
               "1 snerithline l9");
  Call(1);
  EXPECT_EQ(date.lineKey, "l2");  // the advance, then the wait's first call
  EXPECT_EQ(date.expression, "smile");
  EXPECT_EQ(date.poseTarget[4], 1.0f);  // the smile's own
  EXPECT_EQ(date.twitchStrength, 0.6f);  // the plain twitch came last
  EXPECT_EQ(date.twitchLength, 0.4f);
  EXPECT_TRUE(log->Contains("input script frame 1: nerithexpr smile"));
  EXPECT_TRUE(log->Contains("input script frame 1: nerithtwitch violent"));
  Call(2);
  EXPECT_EQ(date.wait, game::NerithDateWait::Choice);  // the wait goes on while the date runs
  Call(3);
  EXPECT_EQ(date.wait, game::NerithDateWait::Choice);  // and does not advance past the menu
  EXPECT_EQ(log->LinesStartingWith("nerith date: choice c1 up:").size(), 1u);
  game->date.reset();
  Call(4);  // the date is gone: the wait ends; the line step warns
  EXPECT_TRUE(script.queue.empty());
  EXPECT_TRUE(log->Contains("input script frame 4: nerithline l9 without a date"));
}

TEST_F(ScriptTest, ALineStepSkipsUntilTheLineIsReached) {
  game->date = RunningDate();
  game::NerithDate& date = *game->date;
  script.Parse("1 snerithline l9");
  Call(1);
  EXPECT_EQ(date.skipTarget, "l9");
  EXPECT_TRUE(date.skip);
  EXPECT_EQ(script.queue.size(), 1u);
  date.Advance();  // l1
  date.Advance();  // l2
  date.Advance();  // the menu
  ASSERT_TRUE(date.Choose(0));  // and on to l9, which ends the skip
  EXPECT_EQ(date.lineKey, "l9");
  EXPECT_TRUE(date.skipTarget.empty());
  Call(2);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_TRUE(log->Contains("input script frame 2: nerithline l9 reached"));
}

TEST_F(ScriptTest, AChoiceIsPickedOnceShownAndARefusedOneWarns) {
  game->date = RunningDate();
  game::NerithDate& date = *game->date;
  script.Parse("1 snerithchoice 2; 3 snerithchoice 5; 3 snerithchoice -inf");
  Call(1);
  EXPECT_EQ(date.lineKey, "l1");  // no choice up: the dialogue moves on
  date.Advance();
  date.Advance();
  ASSERT_TRUE(date.CanChoose());
  Call(2);
  EXPECT_EQ(date.runner->affection, -2);  // option 2
  EXPECT_EQ(date.lineKey, "l9");
  // Back to the menu for the next steps: the same script from its start.
  game->date = RunningDate();
  game->date->Advance();
  game->date->Advance();
  game->date->Advance();
  ASSERT_TRUE(game->date->CanChoose());
  Call(3);
  EXPECT_TRUE(log->Contains("input script frame 3: nerithchoice 5 is not an option"));
  // The choice is still up for the next step: the lowest count is no option
  // either, and does not wrap.
  EXPECT_TRUE(log->Contains("input script frame 3: nerithchoice -2147483648 is not an option"));
  EXPECT_TRUE(game->date->CanChoose());
  EXPECT_EQ(game->date->runner->choicesMade, 0);
  EXPECT_TRUE(script.queue.empty());
}

TEST_F(ScriptTest, AChoiceWaitGivesUpAfter3600Calls) {
  script.Parse("1 snerithchoice 1");
  Calls(1, 3599);
  EXPECT_EQ(script.queue.size(), 1u);
  Call(3600);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_TRUE(log->Contains("input script frame 3600: nerithchoice 1 gave up, no choice up"));
}

TEST_F(ScriptTest, ASelfieWaitsForItsPanelAndTakesTheIntegerParts) {
  game->date = RunningDate("say nerith l1\n");
  game::NerithDate& date = *game->date;
  script.Parse("1 snerithselfie 1.7 -3 0 2 take");
  Call(1);
  EXPECT_EQ(date.selfiesTaken, 0);
  date.OpenSelfie();
  Call(2);
  EXPECT_EQ(date.selfie, (std::array<int, 4>{1, -2, 0, 2}));  // -3 clamped by the date
  EXPECT_EQ(date.selfiesTaken, 1);
  EXPECT_TRUE(log->Contains("input script frame 2: nerithselfie 1 -3 0 2 take"));
}

TEST_F(ScriptTest, RushCountsNeedTierFour) {
  script.Parse("1 snerithrushes 2; 2 snerithrushes 7");
  Call(1);
  EXPECT_EQ(game->nerithRushCount, 0);
  EXPECT_TRUE(log->Contains("nerith date: snerithrushes 2 ignored below tier 4"));
  AtTier(*game, 4);
  Call(2);
  EXPECT_EQ(game->nerithRushCount, 3);
  EXPECT_TRUE(game->nerithGlintLit);
  EXPECT_EQ(game->nerithPendingSound, 3);
  EXPECT_TRUE(log->Contains("nerith date: rush count set to 3/3 (input script)"));
  EXPECT_TRUE(log->Contains("nerith date: hint glint lit on the portrait (rush 3/3)"));
}

TEST_F(ScriptTest, AnActReachesOnlyARunningNight) {
  script.Parse("1 sact flare; 2 sact flare");
  Call(1);  // no night object
  game::SurvivalNight& night = *game->EnsureSurvivalNight();
  Call(2);  // a night that does not run
  EXPECT_TRUE(log->LinesStartingWith("survival: act").empty());
  night.active = true;
  script.Parse("3 sact flare");
  Call(3);
  EXPECT_EQ(log->LinesStartingWith("survival: act"), std::vector<std::string>{"survival: act flare"});
}

TEST_F(ScriptTest, TheIntercomAnswersByTierAndWord) {
  script.Parse("1 sintercom ring; 1 sintercom now");
  Call(1);
  EXPECT_EQ(game->intercom.ringMode, 1);  // the ring mode needs no tier
  EXPECT_TRUE(log->Contains("game+: intercom rings every loop (input script)"));
  EXPECT_TRUE(log->Contains("game+: sintercom now ignored below tier 2"));
  AtTier(*game, 2);
  script.Parse("2 sintercom never; 2 sintercom crackle");
  Call(2);
  EXPECT_EQ(game->intercom.ringMode, 0);
  EXPECT_TRUE(log->Contains("game+: intercom rings never (input script)"));
  EXPECT_TRUE(log->Contains("game+: sintercom crackle: no intercom loaded"));
}

TEST_F(ScriptTest, ExposureIsManualWithAValueAndAutomaticWithAuto) {
  script.Parse("1 ev 1.25; 2 sev auto; 3 sev 0.5");
  Call(1);
  EXPECT_TRUE(game->manualExposure);
  EXPECT_EQ(game->exposureValue, 1.25f);
  Call(2);
  EXPECT_FALSE(game->manualExposure);
  EXPECT_TRUE(log->Contains("input script: ev auto"));
  Call(3);
  EXPECT_TRUE(game->manualExposure);
  EXPECT_EQ(game->exposureValue, 0.5f);
  EXPECT_TRUE(log->Contains("input script: ev 0.500"));
}

TEST_F(ScriptTest, AHeldWalkStickPassesEveryInputUntilOff) {
  game->player->Spawn(glm::mat4(1.0f));
  script.Parse("1 slightstick 0.2 0.9; 5 slightstick off");
  Call(1);
  game::PlayerController& p = *game->player;
  EXPECT_TRUE(p.walkStickHeld);
  EXPECT_EQ(p.walkStickValue, glm::vec2(0.2f, 0.9f));
  InputState still;
  game->Update(1.0f / 60.0f, still);
  EXPECT_NEAR(p.stickMagnitude, glm::length(glm::vec2(0.2f, 0.9f)), 1e-4f);
  Call(5);
  EXPECT_FALSE(p.walkStickHeld);
  game->Update(1.0f / 60.0f, still);
  EXPECT_EQ(p.stickMagnitude, 0.0f);
}

TEST_F(ScriptTest, MouseMotionIsHandedToTheGamepadManager) {
  script.Parse("1 mmotion 3 -1 2");
  Call(1);
  EXPECT_TRUE(log->Contains("input script frame 1: mmotion: no input device (--virtual-pads)"));
  NoPads layer;
  GamepadManager pads(layer);
  pads.mouseFactor = 1.0f;
  script.SetGamepadManager(&pads);
  script.Parse("2 mmotion 3 -1 2");
  Call(2);
  EXPECT_TRUE(log->Contains("input script frame 2: mouse motion (3.00 -1.00) for 2 drawn frames"));
  InputState sample;
  pads.Sample(sample, false, 1, true);
  EXPECT_EQ(sample.mouse[0], 3.0f);
  EXPECT_EQ(sample.mouse[1], -1.0f);
}

TEST_F(ScriptTest, TheCutsceneModelReportListsEachModelOfTheNamedCutscene) {
  game::RunningDemo intro = StartedDemo("intro");
  game::DemoActor model;
  model.name = "nerith";
  model.drawn = true;
  model.world = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  intro.actors.push_back(model);
  AddRunningDemo(*game->demos, std::move(intro));
  script.Parse("1 splaydemo ?intro; 1 splaydemo ?other");
  Call(1);
  EXPECT_EQ(log->LinesStartingWith("input script: demo intro model"),
            std::vector<std::string>{"input script: demo intro model nerith drawn 1 world (1.00 2.00 3.00) file "
                                     "(1.00 2.00 3.00)"});
  EXPECT_TRUE(log->LinesStartingWith("input script frame 1: demo").empty());  // nothing started
}

TEST_F(ScriptTest, TheTubCameraWarnsWhenTheTubGhostIsNotShown) {
  script.Parse("1 scamera tub");
  Call(1);
  EXPECT_TRUE(log->Contains("input script: scamera tub: the bathtub Nerith is not shown"));
  EXPECT_FALSE(game->overrideCameraOn);
}

TEST_F(ScriptTest, PoseAndInspectLogForTheViewCamera) {
  StoreScriptStage("current", {{"sofa", {1.0f, 0.0f, -3.0f}}});
  script.Parse("1 pose; 1 inspect");
  Call(1);
  EXPECT_FALSE(log->LinesStartingWith("capture pose:").empty());
  EXPECT_TRUE(log->Contains("you stand in"));
}

}  // namespace
}  // namespace hv::test
