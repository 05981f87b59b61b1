#include <fmt/format.h>

#include <array>
#include <memory>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "core/name_hash.h"
#include "formats/params/lua_api.h"
#include "game/scripts/entity_bindings.h"

#include "session_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using game::Game;

class TickTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    session->player->Spawn(glm::mat4(1.0f));  // as a stage's player entity does
  }
  void Tick(int count = 1, float dt = 1.0f / 60.0f, const InputState& input = {}) {
    for (int i = 0; i < count; ++i) session->Update(dt, input);
  }
  std::unique_ptr<Game> session;
};

TEST_F(TickTest, ThirtyHertzStepFollowsTheTickLength) {
  std::vector<bool> at60;
  for (int i = 0; i < 8; ++i) {
    Tick();
    at60.push_back(session->step30);
  }
  EXPECT_EQ(at60, (std::vector<bool>{false, true, false, true, false, true, false, true}));
  for (int i = 0; i < 6; ++i) {
    Tick(1, 1.0f / 30.0f);
    EXPECT_TRUE(session->step30) << i;
  }
  EXPECT_EQ(session->tickCount, 14u);
}

TEST_F(TickTest, ThirtyHertzStepRefreshesTheFadeNoise) {
  Tick();
  EXPECT_EQ(session->fade.noise[0], 0.0f);
  Tick();
  // The second draw is the first noise value.
  std::uint32_t state = 0x6c078965u;
  const float first = game::XorShiftUnit(state);
  const float second = game::XorShiftUnit(state);
  EXPECT_EQ(session->fade.noise[0], second);
  EXPECT_EQ(session->fade.noise[1], first);
}

TEST_F(TickTest, EndingTimerFiresOnTheNextTickOutsideTheEnding) {
  struct Case {
    float timer;
    int step;
    bool fires;
  };
  const Case cases[] = {{0.0f, 15, true}, {-1.0f, 15, false}, {0.0f, 21, false}, {0.0f, 31, false},
                        {0.0f, 32, true}, {0.02f, 15, false}};
  for (const Case& c : cases) {
    LogCapture log;
    session->steps->currentStep = session->steps->requestedStep = c.step;
    session->endingNightDoorTime = c.timer;
    Tick();
    const bool fired = log.Contains("controller: ChangeGameStep(GotoEnding)");
    EXPECT_EQ(fired, c.fires) << c.timer << " step " << c.step;
    if (c.timer >= 0.0f && c.timer < 1.0f / 60.0f) {
      EXPECT_EQ(session->endingNightDoorTime, -1.0f);
    }
  }
}

TEST_F(TickTest, TimedResetClearsTheSessionAndResets) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  audio.calls.clear();  // the captions' (empty) callback
  session->timedResetArmed = true;
  session->timedResetSeconds = 0.0f;
  LogCapture log;
  Tick();
  EXPECT_FALSE(session->timedResetArmed);
  EXPECT_EQ(log.LinesStartingWith("controller: ChangeGameStep"),
            std::vector<std::string>{"controller: ChangeGameStep(ResetGame)"});
  EXPECT_EQ(audio.calls.front(), "Reset");
  EXPECT_EQ(audio.Starting("PostEvent Set_state_none").size(), 1u);
  EXPECT_TRUE(session->steps->resetGimmicks);
}

// A placement kept for a demo that never started belongs to the session the
// reset ends: the next session's Play of that demo takes its own placement.
TEST_F(TickTest, ASessionResetDropsPlacementsKeptForDemosNotStarted) {
  session->demos->SetTransform("d", glm::quat(0.0f, 0.0f, 1.0f, 0.0f), glm::vec3(5.0f, 0.0f, 2.0f));
  session->timedResetArmed = true;
  session->timedResetSeconds = 0.0f;
  Tick();
  IndexBareDemo(*session->demos, "d");
  const game::DemoInfo& info = *session->demos->index.at("d");
  ASSERT_TRUE(session->demos->Play("d"));
  const game::RunningDemo* d = session->demos->FindRecord("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->placement.position, info.transformTranslation);
  EXPECT_EQ(d->placement.rotation, info.transformRotation);
}

TEST_F(TickTest, InputIsNeutralInStep28WhileASaveDialogShowsAndUnderTheTheatersFreeCamera) {
  InputState input;
  input.move[0] = 0.7f;
  input.fast_walk = 1;
  Tick(1, 1.0f / 60.0f, input);
  EXPECT_FLOAT_EQ(session->tickInput.move[0], 0.7f);

  session->steps->currentStep = 28;
  Tick(1, 1.0f / 60.0f, input);
  EXPECT_EQ(session->tickInput.move[0], 0.0f);
  EXPECT_EQ(session->tickInput.gamepad_sensitivity, 1.0f);

  session->steps->currentStep = 15;
  session->shownSaveDialog = "save";
  Tick(1, 1.0f / 60.0f, input);
  EXPECT_EQ(session->tickInput.move[0], 0.0f);
  EXPECT_EQ(session->tickInput.fast_walk, 0);

  // Either of the archive theater's free-camera input flags holds the player.
  session->shownSaveDialog.reset();
  for (const std::array<bool, 2> flags : {std::array<bool, 2>{true, false}, std::array<bool, 2>{false, true}}) {
    session->freeCameraInput = flags;
    Tick(1, 1.0f / 60.0f, input);
    EXPECT_EQ(session->tickInput.move[0], 0.0f);
  }
  session->freeCameraInput = {};
  Tick(1, 1.0f / 60.0f, input);
  EXPECT_FLOAT_EQ(session->tickInput.move[0], 0.7f);
}

// The speedrun's game time gains every tick of play but none of the loading
// steps before play (0 to 5) or of the stage reload after a game over (16
// to 20), nor of a paused session.
TEST_F(TickTest, SpeedrunGameTimeLeavesOutTheLoadingStepsAndThePause) {
  struct Case {
    int step;
    bool counted;
  };
  const Case cases[] = {{0, false}, {5, false}, {6, true}, {15, true}, {16, false}, {20, false}, {21, true}};
  session->speedrun.SetMode(2);
  session->speedrun.StartRun("f000", false);
  for (const Case& c : cases) {
    session->steps->currentStep = c.step;
    const double before = session->speedrun.gameTime;
    session->Update(0.25f, {});
    EXPECT_EQ(session->speedrun.gameTime - before, c.counted ? 0.25 : 0.0) << "step " << c.step;
  }
  session->steps->currentStep = 15;
  session->paused = true;
  const double before = session->speedrun.gameTime;
  Tick(2, 0.25f);
  EXPECT_EQ(session->speedrun.gameTime, before);
}

TEST_F(TickTest, PauseAdvancesOnlyTheScreenFade) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  Tick();
  session->fade.FadeIn(1.0f);
  const float alpha = session->fade.current[3];
  const auto ticks = session->tickCount;
  const double clock = session->clock30;
  const float stepSeconds = session->steps->tickSeconds;
  const auto calls = audio.calls.size();
  session->paused = true;
  Tick(3, 0.25f);
  EXPECT_LT(session->fade.current[3], alpha);
  EXPECT_EQ(session->tickCount, ticks);
  EXPECT_EQ(session->clock30, clock);
  EXPECT_EQ(session->steps->tickSeconds, stepSeconds);
  EXPECT_EQ(audio.calls.size(), calls);
}

TEST_F(TickTest, FootstepsAlternateAndTheFootFlipsWithoutAudio) {
  // Three steps without sound, then five with it.
  session->player->footsteps = 3;
  Tick();
  EXPECT_FALSE(session->footFlag);
  RecordingAudio audio;
  session->SetAudio(&audio);
  session->player->body.position = {1.0f, 0.0f, 2.0f};
  session->player->footsteps = 8;
  Tick();
  EXPECT_EQ(audio.Starting("Footstep"),
            (std::vector<std::string>{"Footstep 1 at (1.00 0.00 2.00)", "Footstep 0 at (1.00 0.00 2.00)",
                                      "Footstep 1 at (1.00 0.00 2.00)", "Footstep 0 at (1.00 0.00 2.00)",
                                      "Footstep 1 at (1.00 0.00 2.00)"}));
  EXPECT_EQ(session->footstepsSounded, 8u);
}

TEST_F(TickTest, AnimationSoundsPostMappedKeysAndDropTheRest) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  session->player->motionEvents = {HashName48("step_soft"), HashName48("unmapped"), HashName48("step_soft")};
  Tick();
  // Each post carries the motion event's key.
  const std::string soft = fmt::format("AnimEvent Play_sfx_step_soft {:#x} at (0.00 0.00 0.00)", HashName48("step_soft"));
  EXPECT_EQ(audio.Starting("AnimEvent"), (std::vector<std::string>{soft, soft}));
  EXPECT_TRUE(session->player->motionEvents.empty());
}

TEST_F(TickTest, StepEventsAreCountedByThePuzzles) {
  Tick();  // the first step sets up a new game
  session->puzzles->Activate(game::Nazo::kTrueEnd);  // its first phase counts steps
  session->player->stickFootsteps = 4;
  Tick();
  EXPECT_EQ(session->puzzles->trueEndSteps, 4);
}

// The riddles reach the session: the zoom they wait for is the game's zoom
// button unless the pad lock 'A' holds it; a clear sends the ghost back to
// "None"; their captions and messages go through the session.
TEST_F(TickTest, PuzzlesReachTheSessionsZoomGhostCaptionsAndMessages) {
  game::Nazo& nazo = *session->puzzles;
  LogCapture log;
  session->tickInput.held = game_button::kZoom;
  nazo.ArmAction(5, 0x1);
  nazo.Tick(2.5f);
  EXPECT_TRUE(log.Contains("nazo: action held 2.50 s, committed (state 5, flag 0x1)"));
  session->player->padLocks.Set('A', "Test", 1);
  nazo.ArmAction(5, 0x1);
  nazo.Tick(0.5f);
  EXPECT_TRUE(log.Contains("nazo: action released after 0.50 s, before the 2 s hold (state 5, flag 0x1)"));

  session->floors->SetFloorLevel("f050");
  nazo.Clear(game::Nazo::kXMark);
  EXPECT_EQ(session->objects->ochoModes.back(), "None");
  ASSERT_FALSE(session->messages->queue.empty());
  EXPECT_EQ(session->messages->queue.back().name, "Clearf050");
  nazo.words[game::Nazo::kXMark] = 0x8;
  nazo.SetCondition("XMarkTerop", glm::vec3(0.0f));
  EXPECT_TRUE(log.Contains("caption: 0x4af4f3d4"));
}

// A stage with one floor triangle of the given entity, with a material.
game::Stage FloorStage(const zelk2::Entity* entity) {
  game::Stage stage;
  game::Stage::CollisionPiece piece;
  piece.entity = entity;
  GeomTriangle floor;
  floor.a = {0, 0, 0};
  floor.b = {0, 0, 1};
  floor.c = {1, 0, 0};
  floor.material = 3;
  piece.triangles.push_back(floor);
  piece.materialSurfaces = std::make_shared<std::vector<GeomTriangle>>(piece.triangles);
  stage.collisionPieces.push_back(std::move(piece));
  return stage;
}

TEST_F(TickTest, DeferredCollisionIsTakenOverThirtyTicksAfterItStarted) {
  Store(*session->stages, FloorStage(nullptr));
  session->stages->collisionDeferred = true;  // as a connected stage's load leaves it
  Tick();  // the build starts on a worker
  const std::uint64_t started = session->tickCount;
  ASSERT_TRUE(session->stages->IsRegularBuildPending());
  while (session->tickCount < started + 29) {
    Tick();
    ASSERT_EQ(session->walkCollision.ActiveTriangleCount(), 0u) << session->tickCount;
  }
  Tick();
  EXPECT_EQ(session->tickCount, started + 30);
  EXPECT_FALSE(session->stages->IsRegularBuildPending());
  EXPECT_EQ(session->walkCollision.ActiveTriangleCount(), 1u);
  ASSERT_EQ(session->materialSurfaces.size(), 1u);
  EXPECT_EQ(session->materialSurfaces[0].material, 3);
}

TEST_F(TickTest, CollisionBuiltAtOnceAndSwitchedWithoutARebuild) {
  const zelk2::Entity entity;
  game::Stage& stage = Store(*session->stages, FloorStage(&entity));
  Tick();
  EXPECT_EQ(session->walkCollision.ActiveTriangleCount(), 1u);
  EXPECT_EQ(session->walkCollision.surfaceNames.back(), "current");  // no content names the entity
  stage.EntitySwitches(&entity).geom = false;
  ++session->stages->geomSwitchRevision;
  Tick();
  EXPECT_EQ(session->collisionFlagApplies, 1u);
  EXPECT_EQ(session->walkCollision.ActiveTriangleCount(), 0u);
  EXPECT_EQ(session->walkCollision.triangles.size(), 1u);  // still there, switched off
  EXPECT_TRUE(session->materialSurfaces.empty());
}

// A script that opens a door through its body's geometry switch takes the
// door's triangles out of the walk collision on the next tick.
TEST_F(TickTest, ScriptGeometrySwitchReachesTheCollision) {
  Zelk2Writer w;
  w.AddEntity("StaticModel", 0x10).staticProperties.push_back(w.Strings("name", {"door"}));
  auto set = std::make_shared<zelk2::DataSetFile>();
  ASSERT_TRUE(set->Load("door.zelk2", w.Write().bytes));
  const zelk2::Entity* door = set->FindEntity("door");
  ASSERT_NE(door, nullptr);
  game::Stage built = FloorStage(door);
  built.contents.push_back(game::BuildStageContent(set, "/Assets/door.fpk"));
  game::Stage& stage = Store(*session->stages, std::move(built));
  Tick();
  ASSERT_EQ(session->walkCollision.ActiveTriangleCount(), 1u);

  const std::uint64_t switches = session->stages->switchRevision;
  const std::uint64_t geoms = session->stages->geomSwitchRevision;
  lua_State* L = session->scripts->Lua().L();
  game::PushEntity(L, stage, door, 1);
  lua_setglobal(L, "body");
  const std::string_view chunk = "body.isGeomActive = false";
  ASSERT_TRUE(session->scripts->Lua().RunChunk(
      std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), "door.lua"));
  EXPECT_EQ(session->stages->geomSwitchRevision, geoms + 1);
  EXPECT_EQ(session->stages->switchRevision, switches);  // what is drawn is unchanged
  Tick();
  EXPECT_EQ(session->collisionFlagApplies, 1u);
  EXPECT_EQ(session->walkCollision.ActiveTriangleCount(), 0u);
}

// A door's big-zoom hint, or a riddle's action held towards its commit, lets
// the held zoom go deeper, as far as the date's portrait does; without either
// the zoom stops at its usual limit.
TEST_F(TickTest, DoorBigZoomOrAHeldRiddleActionLetsTheZoomGoDeeper) {
  session->steps->currentStep = session->steps->requestedStep = 15;  // in play
  InputState zoom;
  zoom.held = game_button::kZoom;
  struct Case {
    bool bigZoom;
    bool riddleAction;
    float limit;
  };
  for (const Case c : {Case{true, false, 2.0f}, Case{false, true, 2.0f}, Case{false, false, 1.35f}}) {
    Tick(60);  // released: back to 1, and any held action let go
    session->traps->bigZoom = c.bigZoom;
    if (c.riddleAction) session->puzzles->ArmAction(2, 0);  // the peephole's 34 s hold
    Tick(120, 1.0f / 60.0f, zoom);
    EXPECT_EQ(session->puzzles->actionArmed, c.riddleAction);
    EXPECT_FLOAT_EQ(session->player->zoom, c.limit) << c.bigZoom << c.riddleAction;
  }
}

TEST_F(TickTest, ListenerFollowsTheCurrentCamera) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  session->player->viewYaw = session->player->targetYaw = 1.5707964f;  // facing -x
  Tick();
  // The eye: the head motion (at the feet: this session has no player
  // motion set), the neck 0.06 higher and 0.015 ahead.
  EXPECT_EQ(audio.Starting("SetListener"),
            std::vector<std::string>{"SetListener (-0.01 0.06 0.00) (-1.00 0.00 0.00) (0.00 1.00 -0.00)"});
  EXPECT_EQ(audio.Starting("SetRtpc"), std::vector<std::string>{"SetRtpc player_direction 270.00"});
  EXPECT_EQ(audio.calls.back(), "Update 0.0167");
}

TEST_F(TickTest, TrapsRunOnlyWithPermissionInATheaterSession) {
  Tick();
  EXPECT_EQ(session->traps->runs, 1u);
  session->config.secondary = true;
  session->trapPermission = false;
  Tick(2);
  EXPECT_EQ(session->traps->runs, 1u);
  session->trapPermission = true;
  Tick();  // not a tick before a walk step
  EXPECT_EQ(session->traps->runs, 1u);
  Tick();
  EXPECT_EQ(session->traps->runs, 2u);
  EXPECT_FLOAT_EQ(session->traps->lastSeconds, 4.0f / 60.0f);
}

// The gimmicks' own behaviour (the ghost's logic, ticked through the gimmick
// set's hook) stops in a theater session whose replay switch is cleared.
TEST_F(TickTest, TheGhostsLogicRunsOnlyWithPermissionInATheaterSession) {
  session->ocho.state = game::OchoLogic::kChase;
  session->step30 = false;  // her logic only gathers the time between its steps
  const auto tick = [&] {
    const float before = session->ocho.accumulated;
    session->objects->hooks.tickGhostLogic(0.25f);
    return session->ocho.accumulated - before;
  };
  EXPECT_EQ(tick(), 0.25f);
  session->gimmickPermission = false;
  EXPECT_EQ(tick(), 0.25f);  // the main session ignores the switch
  session->config.secondary = true;
  EXPECT_EQ(tick(), 0.0f);
  session->gimmickPermission = true;
  EXPECT_EQ(tick(), 0.25f);
}

TEST_F(TickTest, ADemoHoldingThePlayerLocksThePadAndStopsItsUpdate) {
  AddRunningDemo(*session->demos, StartedDemo("gc_test")).holdsPlayer = true;
  session->steps->currentStep = session->steps->requestedStep = 15;  // play: the flow sets no lock
  Tick();
  EXPECT_EQ(session->player->padLocks.Mask('B'), -1);
  EXPECT_EQ(session->player->walkStateSteps, 0u);
  session->demos->demos.clear();
  Tick();
  EXPECT_EQ(session->player->padLocks.Mask('B'), 0);
  EXPECT_EQ(session->player->walkStateSteps, 1u);
}

}  // namespace
}  // namespace hv::test
