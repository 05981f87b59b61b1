// The script API tables that reach the session, called from Lua through the
// session's own script host: floor levels, sounds and music, the game
// controller's requests, the screen fade, the screen switches and the status
// groups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/params/lua_api.h"
#include "game/scripts/entity_bindings.h"

#include "session_fixture.h"

namespace hv::test {
namespace {

using game::Game;

// Every test here gets its own session with a recording audio front end, and works by running Lua
// text and then reading the session's state or the recorded calls. The text often holds Lua
// asserts as well. A failing one raises an error, which makes Run return false, so the surrounding
// ASSERT_TRUE reports it.
class ScriptApiTest : public SessionTest {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only returns from that helper. The macro also ends SetUp, so
    // no session is started on a failed mount.
    ASSERT_NO_FATAL_FAILURE(Mount());
    session = Started();
    session->SetAudio(&audio);
    // Attaching the front end records a caption callback call. Tests that compare the whole of
    // audio.calls would find it ahead of their own entries.
    audio.calls.clear();  // the captions' (empty) callback
  }

  // Runs the text as one chunk and returns whether it ended without an error. The Lua stack must
  // be as high afterwards as before, also when the chunk fails, so a call that leaves values
  // behind is caught here and the message shows the text that did it.
  bool Run(std::string_view text) {
    const int top = lua_gettop(session->scripts->Lua().L());
    const bool ok = session->scripts->Lua().RunChunk(ToBytes(std::string(text)), "api_test.lua");
    EXPECT_EQ(lua_gettop(session->scripts->Lua().L()), top) << text;
    return ok;
  }

  // Declared before the session because members are destroyed in reverse order: the session holds
  // a pointer to it and has to go first.
  RecordingAudio audio;
  std::unique_ptr<Game> session;
};

TEST_F(ScriptApiTest, FloorLevelsMoveWithinTheirSlots) {
  game::FloorProgress& floors = *session->floors;
  // 30 is the last slot, so adding a level stays at 30 instead of moving to 31.
  floors.index = 30;
  ASSERT_TRUE(Run("GameFloorLevel.AddFloorLevel() assert(GameFloorLevel.GetFloorLevel() == 30)"));
  // From 1 the first step down gives 0, and the second stays there instead of reaching -1.
  floors.index = 1;
  ASSERT_TRUE(Run("GameFloorLevel.SubFloorLevel() assert(GameFloorLevel.GetFloorLevel() == 0)"));
  ASSERT_TRUE(Run("GameFloorLevel.SubFloorLevel() assert(GameFloorLevel.GetFloorLevel() == 0)"));

  // Renaming a slot leaves the level alone; slots outside 0..30 are ignored.
  const auto before = floors.floors;
  // Indices just past each end of the range are no error: the chunk still succeeds and the whole
  // list compares equal to the copy.
  ASSERT_TRUE(Run("GameFloorLevel.SetFloorLevelAndName(31, 'x') GameFloorLevel.SetFloorLevelAndName(-1, 'x')"));
  EXPECT_EQ(floors.floors, before);
  ASSERT_TRUE(Run("GameFloorLevel.SetFloorLevelAndName(3, 'f777')"));
  EXPECT_EQ(floors.floors[3], "f777");
  EXPECT_EQ(floors.index, 0);
  // The lookup goes by name and finds slot 3 only because it was renamed above, so the order of
  // these chunks matters.
  ASSERT_TRUE(Run("GameFloorLevel.SetFloorLevel('f777') assert(GameFloorLevel.GetFloorLevel() == 3)"
                  " assert(GameFloorLevel.IsCurrentFloorName('f777'))"
                  " assert(GameFloorLevel.GetLoopCount() == 1) assert(GameFloorLevel.RelocateGimmicks() == 0)"));

  // The level is a required number.
  LogCapture log;
  // Unlike a number out of range, text that is no number raises a Lua error: Run returns false and
  // one error line is logged.
  EXPECT_FALSE(Run("GameFloorLevel.SetFloorLevelAndName('three', 'x')"));
  EXPECT_EQ(log.Lines("error").size(), 1u);

  ASSERT_TRUE(Run("GameFloorLevel.GoNextFloor()"));
  // The mask checks just this request's bits, so other pending requests would not fail the test.
  EXPECT_EQ(floors.pending & game::FloorProgress::kPendingNextFloor, game::FloorProgress::kPendingNextFloor);
  EXPECT_EQ(floors.saveFloor, "f777");
}

TEST_F(ScriptApiTest, FadeFunctionDrivesTheSessionsFade) {
  game::ScreenLook& fade = session->fade;
  // Each call flips the flag and returns the new value, so two calls give true, then false, and
  // leave it off.
  ASSERT_TRUE(Run("assert(FadeFunction.FadeIgnore() == true) assert(FadeFunction.FadeIgnore() == false)"));
  EXPECT_FALSE(fade.ignore);
  // Channels come in as 0 to 255 and are kept as 0 to 1: 255 becomes 1.0 and 51 becomes 51 / 255 =
  // 0.2. The alpha that was left out becomes 1. A fade of zero seconds is complete at once, so it
  // counts as faded out and not as processing.
  ASSERT_TRUE(Run("FadeFunction.SetFadeColor(255, 0, 51) FadeFunction.CallFadeOut(0)"
                  " assert(FadeFunction.IsFadeOut()) assert(not FadeFunction.IsFadeProcessing())"));
  EXPECT_EQ(fade.current, (game::ScreenFade::Colour{1.0f, 0.0f, 0.2f, 1.0f}));

  ASSERT_TRUE(Run("FadeFunction.CallFadeOut(30) assert(FadeFunction.IsFadeProcessing())"));
  // 30 seconds were asked for and 10 are left to run, so a long fade is cut to ten seconds.
  EXPECT_EQ(fade.remaining, 10.0f);
  // As used in this test, mode 1 is a fade in under way, 2 a fade out under way and 3 a fade out
  // that has ended.
  EXPECT_EQ(fade.mode, 2);
  ASSERT_TRUE(Run("FadeFunction.CallStrongFadeOut(0.5)"));
  EXPECT_TRUE(fade.strong);
  EXPECT_EQ(fade.remaining, 0.5f);

  // Without seconds the default time runs.
  ASSERT_TRUE(Run("FadeFunction.SetFadeTime(2.5) FadeFunction.CallFadeIn()"));
  EXPECT_EQ(fade.mode, 1);
  EXPECT_EQ(fade.remaining, 2.5f);
  ASSERT_TRUE(Run("FadeFunction.ResetFadeTime() FadeFunction.CallFadeOut()"));
  EXPECT_EQ(fade.remaining, 1.0f);
  // A time that is no finite number keeps the default, and the fade without a time ends.
  ASSERT_TRUE(Run("FadeFunction.SetFadeTime(0.5) FadeFunction.SetFadeTime(0/0) FadeFunction.SetFadeTime(1/0)"
                  " FadeFunction.CallFadeOut()"));
  // In Lua 0/0 is NaN and 1/0 is infinity. Both are of type number, so a type check lets them
  // through and they have to be refused by value; the 0.5 set before them stays.
  EXPECT_EQ(fade.defaultTime, 0.5f);
  EXPECT_EQ(fade.remaining, 0.5f);
  // Half a second at 1/30 per tick needs about 15 ticks. The limit of 30 keeps a fade that never
  // ends from hanging the test.
  for (int tick = 0; tick < 30 && fade.mode == 2; ++tick) fade.Update(1.0f / 30.0f);
  EXPECT_EQ(fade.mode, 3);
  // Called without a number, SetFadeTime goes back to the one second default, replacing the 0.5
  // from above.
  ASSERT_TRUE(Run("FadeFunction.SetFadeTime() FadeFunction.ResetFadeColor()"));
  EXPECT_EQ(fade.defaultTime, 1.0f);
  EXPECT_EQ(fade.colour, (game::ScreenFade::Colour{0, 0, 0, 1}));

  ASSERT_TRUE(Run("FadeFunction.FadeCustomSetting(252, 253)"));
  // The two values are not treated alike: 252 asked for the low one is stored as 192, while 253
  // for the high one is stored unchanged.
  EXPECT_EQ(fade.customLow, 192);
  EXPECT_EQ(fade.customHigh, 253);
  ASSERT_TRUE(Run("FadeFunction.InitFadeSetting() FadeFunction.FadeSettingDump()"));

  // A number with a default still refuses text that is no number.
  LogCapture log;
  // A missing argument takes its default, but one of the wrong type raises an error. Each failing
  // chunk logs one error line, and the colour keeps the opaque black set by the reset above.
  EXPECT_FALSE(Run("FadeFunction.SetFadeColor('red')"));
  EXPECT_FALSE(Run("FadeFunction.CallFadeOut({})"));
  EXPECT_EQ(log.Lines("error").size(), 2u);
  EXPECT_EQ(fade.colour, (game::ScreenFade::Colour{0, 0, 0, 1}));
}

TEST_F(ScriptApiTest, GameControllerAsksTheStepControllerAndSetsTheScreenSwitches) {
  game::GameStepController& steps = *session->steps;
  struct Case {
    const char* call;
    int step;
  };
  for (const Case c : {Case{"GameController.GotoGameOver()", 16}, Case{"GameController.GotoEnding()", 21},
                       Case{"GameController.ResetGame()", 17}, Case{"GameController.ChangeGameStep('EndPreface')", 11}}) {
    // Cleared before each call so that a request left by the previous case cannot pass for this
    // one.
    steps.requestedStep = 0;
    ASSERT_TRUE(Run(c.call)) << c.call;
    EXPECT_EQ(steps.requestedStep, c.step) << c.call;
  }
  ASSERT_TRUE(Run("GameController.SaveGame() GameController.DisableOption() GameSystem.PadEnable(true)"));
  // The calls only leave requests on the step controller, which is what is checked here.
  EXPECT_TRUE(steps.saveRequested);
  EXPECT_TRUE(steps.pauseBlockRequested);
  EXPECT_TRUE(steps.padLockPending);
  EXPECT_TRUE(steps.padLockValue);
  // Without an argument the value is false, so the lock value set by the chunk before is
  // overwritten.
  ASSERT_TRUE(Run("GameSystem.PadEnable()"));
  EXPECT_FALSE(steps.padLockValue);

  ASSERT_TRUE(Run("GameController.StartFullScreenBlur() GameController.VisibleControlSubtitle('sub_a', 1)"));
  EXPECT_TRUE(session->fade.fullScreenBlur);
  EXPECT_EQ(session->fade.subtitleName, "sub_a");
  EXPECT_TRUE(session->fade.subtitleVisible);
  ASSERT_TRUE(Run("GameController.StopFullScreenBlur()"));
  EXPECT_FALSE(session->fade.fullScreenBlur);

  ASSERT_TRUE(Run("GameController.SendMessage('OpenDoor')"));
  // Fatal, because back() on an empty queue is undefined behaviour.
  ASSERT_FALSE(session->messages->queue.empty());
  EXPECT_EQ(session->messages->queue.back().name, "OpenDoor");
  EXPECT_FALSE(session->messages->queue.back().fromDemo);

  ASSERT_TRUE(Run("QuonEffectUtility.EnableColorCorrectionLutControl(true)"
                  " QuonEffectUtility.SetColorCorrectionLut('lut_red')"));
  EXPECT_TRUE(session->fade.colorCorrectionControl);
  EXPECT_EQ(session->fade.colorCorrectionTable, "lut_red");
}

TEST_F(ScriptApiTest, SoundsAndMusicGoThroughTheSessionsSound) {
  // A position counts only when it is complete. Play_b gives x alone and is therefore posted
  // without a place, with no error.
  ASSERT_TRUE(Run("GameSystem.SoundPostEvent('Play_a', {x = 1, y = 2, z = 3})"
                  " GameSystem.SoundPostEvent('Play_b', {x = 1})"
                  " GameSystem.SoundPostEvent2D('Play_c')"));
  // IsPlayingBGM depends on what the front end reports as playing. Only this event is marked, so
  // Play_bgm_b is among the session's names and still counts as not playing.
  audio.playingEvents.insert("Play_bgm_a");
  ASSERT_TRUE(Run("GameSystem.CallBGM('Play_bgm_a') GameSystem.CallBGM('Play_bgm_b')"
                  " assert(GameSystem.IsPlayingBGM('Play_bgm_a')) assert(not GameSystem.IsPlayingBGM('Play_bgm_b'))"));
  EXPECT_EQ(session->bgmNames, (std::set<std::string, std::less<>>{"Play_bgm_a", "Play_bgm_b"}));
  // Either form of name removes the piece from bgmNames: the matching Stop_ event or the Play_
  // event itself. The given event is posted in both cases, which is why Play_bgm_b appears twice
  // below.
  ASSERT_TRUE(Run("GameSystem.StopBGM('Stop_bgm_a') GameSystem.StopBGM('Play_bgm_b')"));
  EXPECT_EQ(audio.Starting("PostEvent"),
            (std::vector<std::string>{"PostEvent Play_a at (1.00 2.00 3.00)", "PostEvent Play_b", "PostEvent Play_c",
                                      "PostEvent Play_bgm_a", "PostEvent Play_bgm_b", "PostEvent Stop_bgm_a",
                                      "PostEvent Play_bgm_b"}));
  EXPECT_TRUE(session->bgmNames.empty());
}

TEST_F(ScriptApiTest, FromGamePlusTierThreeTwoPiecesOfMusicPlayAStandIn) {
  // The tier follows the finish count only while both flags are set, so all three values are
  // needed to reach tier 3.
  session->gamePlusInForce = session->finished = true;
  session->finishes = 3;
  session->floors->SetFloorLevel("f060");
  LogCapture log;
  ASSERT_TRUE(Run("GameSystem.CallBGM('Play_bgm_herald01') GameSystem.CallBGM('Play_bgm_herald01')"
                  " assert(GameSystem.IsPlayingBGM('Play_bgm_herald01'))"
                  " GameSystem.StopBGM('Stop_bgm_herald01') assert(not GameSystem.IsPlayingBGM('Play_bgm_herald01'))"
                  " GameSystem.CallBGM('Play_bgm_corridor_f110')"));
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"PostEvent Play_bgm_unrest01", "StopPlaying 1 2.00",
                                                   "PostEvent Stop_bgm_herald01", "PostEvent Play_bgm_mystery01"}));
  EXPECT_EQ(log.LinesStartingWith("game+: "),
            (std::vector<std::string>{"game+: unrest01 in place of herald01 (f060, frame 0)",
                                      "game+: unrest01 in place of herald01 (f060, frame 0)",
                                      "game+: mystery01 in place of corridor_f110 (red maze, frame 0)"}));

  // Below tier 3, and herald01 away from f060, the pieces play as asked.
  audio.calls.clear();
  session->floors->SetFloorLevel("f070");
  ASSERT_TRUE(Run("GameSystem.CallBGM('Play_bgm_herald01')"));
  // The floor does not matter for corridor_f110, which was replaced on f060 above, so here it is
  // the tier that has to drop.
  session->finishes = 2;
  ASSERT_TRUE(Run("GameSystem.CallBGM('Play_bgm_corridor_f110')"));
  EXPECT_EQ(audio.calls,
            (std::vector<std::string>{"PostEvent Play_bgm_herald01", "PostEvent Play_bgm_corridor_f110"}));
}

TEST_F(ScriptApiTest, StatusGroupsAndStageLabels) {
  ASSERT_TRUE(Run("QorvGameStatus.Set('a', 'g') QorvGameStatus.Set('b', 'g') QorvGameStatus.Reset('a', 'g')"
                  " QorvGameStatus.Reset('z', 'empty')"));
  const auto& groups = session->steps->statusGroups;
  // Resetting a name in a group that was never set creates the group and leaves it empty, so
  // "empty" counts as the second one.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.at("g"), (std::set<std::string>{"b"}));
  EXPECT_TRUE(groups.at("empty").empty());

  game::Stage stage;
  Store(*session->stages, std::move(stage), "next");
  // Both calls take the old label first and the new one second. The second chunk undoes the first,
  // after which the label "later" finds nothing.
  ASSERT_TRUE(Run("QorvGameMainControl.ChangeStageLabel('next', 'later')"));
  EXPECT_NE(session->stages->FindStage("later"), nullptr);
  ASSERT_TRUE(Run("QorvGameMainControl.ChangeStageId('later', 'next')"));
  EXPECT_NE(session->stages->FindStage("next"), nullptr);
  EXPECT_EQ(session->stages->FindStage("later"), nullptr);
}

// A gimmick record's sound plays on the record's own sound object, where the
// record stands; switching the record off stops what it plays at once.
TEST_F(ScriptApiTest, GimmickSoundsPlayOnTheRecordsSoundObjectUntilItIsSwitchedOff) {
  // Index 3 is the record that the id 0x0A03 addresses below, and 3 is also the channel its sounds
  // are posted on.
  game::GimmickRecord& freezer = session->objects->records[3];
  freezer.world = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, -3.0f));
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A03, {id = 'PostSoundEvent', soundId = 'Play_freezer'})"
                  " GameObject.SendCommand(0x0A03, {id = 'CallSound', soundId = 'Play_freezer_hum'})"));
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"PostEventOnChannel 3 Play_freezer at (1.00 2.00 -3.00)",
                                                   "PostEventOnChannel 3 Play_freezer_hum at (1.00 2.00 -3.00)"}));
  // The playing ids are kept in the order posted, since switching the record off needs them to
  // stop each sound.
  EXPECT_EQ(freezer.playingSounds, (std::vector<std::uint32_t>{1, 2}));

  audio.calls.clear();
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A03, {id = 'SetEnabled', enabled = false})"));
  EXPECT_EQ(audio.calls, (std::vector<std::string>{"StopPlaying 1 0.00", "StopPlaying 2 0.00"}));
  EXPECT_TRUE(freezer.playingSounds.empty());

  // Without a sound front end nothing is kept to stop later.
  session->SetAudio(nullptr);
  // The command still succeeds, but a post without a front end yields no playing id worth keeping.
  ASSERT_TRUE(Run("GameObject.SendCommand(0x0A03, {id = 'PostSoundEvent', soundId = 'Play_freezer'})"));
  EXPECT_TRUE(freezer.playingSounds.empty());
}

// A message box its stage left unregistered (switched off when the stage
// came) takes its messages once a script switches it on and sets it up.
TEST_F(ScriptApiTest, SetupMessageBoxLetsTheBoxTakeItsMessages) {
  Zelk2Writer w;
  Zelk2Entity& box = w.AddEntity("QorvGameControllerMessageScript", 0x10);
  box.staticProperties.push_back(w.Strings("name", {"box0"}));
  box.staticProperties.push_back(w.Strings("messageName", {"OpenDoor"}));
  box.staticProperties.push_back(w.Strings("scriptFile", {"box0.lua"}));
  // The 0 here is what keeps the box out of the registered list when its stage is built.
  box.staticProperties.push_back(w.Values<std::uint8_t>("enable", zelk2::kBool, {0}));
  auto set = std::make_shared<zelk2::DataSetFile>();
  ASSERT_TRUE(set->Load("box.zelk2", w.Write().bytes));
  game::Stage built;
  built.active = true;
  built.contents.push_back(game::BuildStageContent(set, "/Assets/box.fpk"));
  game::Stage& stage = Store(*session->stages, std::move(built));
  // Makes sure that the registration seen later comes from the script and not from storing the
  // stage.
  ASSERT_TRUE(session->messages->registered.empty());

  lua_State* L = session->scripts->Lua().L();
  game::PushEntity(L, stage, set->FindEntity("box0"), 1);
  // Pops the pushed entity, so the stack is level again before Run measures it.
  lua_setglobal(L, "box");
  LogCapture log;
  // The box is enabled before the setup call, in the same chunk.
  ASSERT_TRUE(Run("box.enable = true box:SetupMessageBox()"));
  EXPECT_TRUE(log.Contains("message: box0 registered by SetupMessageBox"));
  // Posting puts the message in the queue, and Pump then hands it to the registered box whose
  // message name matches.
  session->messages->PostController("OpenDoor");
  session->totalTime += 1.0;
  session->messages->Pump();
  EXPECT_TRUE(log.Contains("message: controller OpenDoor -> box0 (box0.lua)"));
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

TEST_F(ScriptApiTest, TheNightStartRoomKeepsTheHallwayDown) {
  session->nightPick = true;
  LogCapture log;
  // Holding the stage back is no script error: the chunk succeeds, nothing is queued and a log
  // line gives the reason.
  ASSERT_TRUE(Run("QorvGameMainControl.ActivateStage('next')"));
  EXPECT_FALSE(session->stages->activation.has_value());
  EXPECT_TRUE(log.Contains("loop browser: the night's start room keeps the hallway down"));
  // Any other label is queued, and "next" is again once the night pick is over.
  ASSERT_TRUE(Run("QorvGameMainControl.ActivateStage('current')"));
  EXPECT_EQ(session->stages->activation, std::optional<std::string>("current"));
  session->nightPick = false;
  // There is one pending label, not a list, so this request replaces "current".
  ASSERT_TRUE(Run("QorvGameMainControl.ActivateStage('next')"));
  EXPECT_EQ(session->stages->activation, std::optional<std::string>("next"));
}

}  // namespace
}  // namespace hv::test
