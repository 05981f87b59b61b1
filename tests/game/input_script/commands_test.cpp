// The command vocabulary: what commands write into the game and the input,
// and how their steps count calls.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "game/session/floor_progress.h"
#include "game/session/screen_fade.h"
#include "game/survival/survival_night.h"
#include "game/scene_build/held_pose.h"
#include "script_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

// The view pitch is in radians, positive upward. The limits checked are 70 degrees up (1.2217305)
// and 55 degrees down (-0.9599311). The requests of 2.0 and -1.5 lie beyond them, at about 115 and
// -86 degrees, and 0.5 passes unchanged.
TEST_F(ScriptTest, PitchIsClampedToTheLookRange) {
  script.Parse("1 pitch 2.0\n2 pitch -1.5\n3 pitch 0.5");
  Call(1);
  EXPECT_FLOAT_EQ(game->player->viewPitch, 1.2217305f);
  Call(2);
  EXPECT_FLOAT_EQ(game->player->viewPitch, -0.9599311f);
  Call(3);
  EXPECT_FLOAT_EQ(game->player->viewPitch, 0.5f);
}

// The call on which a step that follows `steps` finishes; 0 when none did
// within 20 calls.
int CallThatQuits(ScriptTest& t, game::InputScript& script, game::Game& game, const std::string& steps) {
  // Both commands are due on frame 1, but queued steps run in order, so squit can stop the game
  // only once the steps before it have finished.
  script.Parse("1 " + steps + "; 1 squit");
  // Calls count from 1 to match the frame number in the script text, and the bound lets a step
  // that never ends be reported instead of looping forever.
  for (int call = 1; call <= 20; ++call) {
    t.Call(static_cast<std::uint64_t>(call));
    if (game.stopRequested) return call;
  }
  return 0;
}

// The parameter pairs the text of a step with the call on which the squit behind it must run.
class WaitCounts : public ScriptTest, public ::testing::WithParamInterface<std::pair<const char*, int>> {
 public:
  using ScriptTest::Call;
};

TEST_P(WaitCounts, TheNextStepRunsOnTheCallTheWaitEnds) {
  EXPECT_EQ(CallThatQuits(*this, script, *game, GetParam().first), GetParam().second);
}

// A wait finishes within its last call: after "swait 3" squit runs on call 3, and "swait 0" passes
// on call 1 just as "swait 1" does. A stick step instead uses up its full count and finishes on
// the call after, so 10 calls of stick put squit on call 11. "sstep 14" expects 0: the controller
// step it waits for is not reached within the 20 calls.
INSTANTIATE_TEST_SUITE_P(Table, WaitCounts,
                         ::testing::Values(std::pair{"swait 1", 1}, std::pair{"swait 0", 1}, std::pair{"swait 3", 3},
                                           std::pair{"sstick 0 1 10", 11}, std::pair{"srstick 1 0 2", 3},
                                           std::pair{"ssteps 0", 1}, std::pair{"sstep 14", 0}));

TEST_F(ScriptTest, AStickStepWritesTheMoveStickOnItsCalls) {
  script.Parse("1 sstick 0.5 1 3");
  for (std::uint64_t f = 1; f <= 3; ++f) {
    Call(f);
    EXPECT_EQ(input.move, (std::array<float, 2>{0.5f, 1.0f})) << f;
    // stick_move marks the move stick as in use, so it has to be set on the same calls that write
    // the stick.
    EXPECT_EQ(input.stick_move, 1) << f;
  }
  // The three calls are used up. The fourth writes no stick and takes the step off the queue.
  Call(4);
  EXPECT_EQ(input.stick_move, 0);
  EXPECT_TRUE(script.queue.empty());
}

// The step pushes the stick fully forward until enough footsteps have sounded, however many calls
// that takes.
TEST_F(ScriptTest, FootstepsEndTheStepsWalk) {
  script.Parse("1 ssteps 2");
  // The sound count runs on through the game, so the step must measure from where it stood at the
  // start. From 7, two footsteps are done at 9. Starting at 0 would not show the difference.
  game->footstepsSounded = 7;
  Call(1);
  EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 1.0f}));
  game->footstepsSounded = 9;
  Call(2);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_TRUE(log->Contains("input script: walked 2 footsteps"));
}

// Each request has a frame of its own, so its effect can be read before the next one overwrites
// it.
TEST_F(ScriptTest, ViewRequestsAreWrittenAsAsked) {
  script.Parse("1 sorbit 90 10 2\n2 sorbit off\n3 sphoto 0\n4 sphoto\n5 sneural 0\n6 sneural 2\n7 sneural 7");
  Call(1);
  EXPECT_EQ(game->thirdOrbit, (std::array<float, 4>{90.0f, 10.0f, 2.0f, 0.6f}));  // degrees, as the orbit keeps them
  Call(2);
  // Switching the orbit off zeroes the first three values, while the fourth is 0.6 before and
  // after.
  EXPECT_EQ(game->thirdOrbit, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.6f}));
  Call(3);
  // An explicit 0 is a different request from no argument at all: 3 here, 1 for the bare command
  // below.
  EXPECT_EQ(script.requests.photo, 3);
  Call(4);
  EXPECT_EQ(script.requests.photo, 1);
  // The stored request is one above the number given: 0 gives 1 and 2 gives 3. The 7 comes out as
  // 4, not 8, so large numbers are limited.
  const int neural[] = {1, 3, 4};
  for (int i = 0; i < 3; ++i) {
    Call(5 + i);
    EXPECT_EQ(script.requests.neural, neural[i]) << i;
  }
}

// A negative eighth value counts as not given, and the list stays at seven entries. Fractions are
// cut off, so 1.9 becomes 1. With values missing, the third to sixth read 0 but the seventh reads
// 1.
TEST_F(ScriptTest, PhotoSettingsTakeSevenValuesAndAnOptionalEighth) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"sphotoset 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7}},
      {"sphotoset 1 2 3 4 5 6 7 9", {1, 2, 3, 4, 5, 6, 7, 9}},
      {"sphotoset 1 2 3 4 5 6 7 -1", {1, 2, 3, 4, 5, 6, 7}},
      {"sphotoset 1.9 2", {1, 2, 0, 0, 0, 0, 1}},
  };
  // The same counter goes into the script text and into the call, so the step of each case is due
  // exactly when it is applied.
  std::uint64_t frame = 1;
  for (const auto& [line, want] : cases) {
    script.Parse(std::to_string(frame) + " " + line);
    Call(frame++);
    EXPECT_EQ(script.requests.photoSettings, want) << line;
  }
}

// The last number of sdframe is its limit in calls. No cutscene is running here, so the wait can
// end only by giving up.
TEST_F(ScriptTest, AFrameWaitThatGivesUpDropsTheNextShot) {
  script.Parse("1 sdframe intro 100 5; 1 sshot a.png; 1 sshot b.png");
  Calls(1, 4);
  // The queued step's kind lacks the leading s of the command, though the log message below still
  // prints "sdframe".
  EXPECT_EQ(script.queue.front().kind, "dframe");
  Call(5);
  EXPECT_TRUE(script.queue.empty());
  // Giving up, dropping a.png and taking b.png happen within call 5. The failed wait costs one
  // shot, and the shots after it are taken as usual.
  EXPECT_EQ(game->shotQueue, std::vector<std::string>{"b.png"});
  EXPECT_EQ(log->Lines("warn"),
            (std::vector<std::string>{"input script: sdframe intro 100 gave up at controller step 15 floor f000",
                                      "input script: shot a.png dropped, loop not reached"}));
}

// Without a third argument the wait has no limit, and fifty calls without the cutscene leave it
// queued.
TEST_F(ScriptTest, AFrameWaitWithoutATimeOutWaits) {
  script.Parse("1 sdframe intro 100");
  Calls(1, 50);
  EXPECT_EQ(script.queue.size(), 1u);
  // The cutscene is added at 100, the very number waited for, so reaching it is enough and going
  // past it is not required.
  AddRunningDemo(*game->demos, StartedDemo("intro", 100.0));
  Call(51);
  EXPECT_TRUE(script.queue.empty());
}

// With floor f000 and loop 3, "{floor}{loop}" becomes "f0003". The plain shot command fills in
// nothing and does not wait in the queue, which is why its name comes first although it is written
// second.
TEST_F(ScriptTest, ShotPlaceholdersAreFilledWhereverTheyOccur) {
  game->floors->loop = 3;
  script.Parse("1 sshot {floor}/{loop}-{floor}{loop}.png; 1 shot {floor}.png");
  Call(1);
  EXPECT_EQ(game->shotQueue, (std::vector<std::string>{"{floor}.png", "f000/3-f0003.png"}));
}

// The count includes the call on which the wait ends: 59 calls leave the step queued, and the 60th
// logs and removes it.
TEST_F(ScriptTest, ANerithWaitWithACountLogsNotSeen) {
  script.Parse("1 snerith 60");
  Calls(1, 59);
  EXPECT_EQ(script.queue.size(), 1u);
  Call(60);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_TRUE(log->Contains("input script: Nerith not seen (state 0, spawn 0) at (0.00 0.00 0.00)"));
}

// Keeps the settings in the order they arrive and refuses the word "bad", so one test can see both
// what is handed on and how a refusal is reported.
struct HookRecord : game::ScriptGameHooks {
  bool InjectAllocationFailures(const std::string& setting) override {
    settings.push_back(setting);
    // The script turns a false answer into its "not understood" warning.
    return setting != "bad";
  }
  std::vector<std::string> settings;
};

TEST_F(ScriptTest, AllocationFailureSettingsAreHandedOn) {
  HookRecord hooks;
  script.SetGameHooks(&hooks);
  script.Parse("1 sallocfail; 1 sallocfail 3; 1 sallocfail 0.01; 1 sallocfail every 4; 1 sallocfail bad");
  Call(1);
  // A bare sallocfail arrives as "0". One word is passed as text, not as a number, so "0.01" keeps
  // its spelling and "every 4" arrives as "every".
  EXPECT_EQ(hooks.settings, (std::vector<std::string>{"0", "3", "0.01", "every", "bad"}));
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script frame 1: sallocfail bad not understood"});
}

TEST_F(ScriptTest, GameControlSteps) {
  script.Parse("1 sfreeze 1\n2 sfreeze 0\n3 snerithdate\n4 steleport 1 2\n5 steleport 1 2 3");
  Call(1);
  EXPECT_TRUE(game->paused);
  Call(2);
  EXPECT_FALSE(game->paused);
  Call(3);
  EXPECT_EQ(game->dateRequest, "the input script");
  // A height other than 0 shows that a teleport with two numbers sets x and z and keeps y. With
  // three numbers the middle one is the height, as call 5 checks.
  game->player->body.position = {0.0f, 0.5f, 0.0f};
  Call(4);
  EXPECT_EQ(game->player->body.position, glm::vec3(1.0f, 0.5f, 2.0f));
  Call(5);
  EXPECT_EQ(game->player->body.position, glm::vec3(1.0f, 2.0f, 3.0f));
}

TEST_F(ScriptTest, AProgressResetIsAcceptedOnlyWithASaveStore) {
  // An empty folder means there is no save store. The refused reset must leave the finish count at
  // 3, not clear it for the running session alone.
  game->saveStore.folder.clear();
  game->finishes = 3;
  script.Parse("1 sreset\n2 sreset");
  Call(1);
  EXPECT_TRUE(log->Contains("input script: reset progress refused (no save store)"));
  EXPECT_FALSE(game->confirmedReset);
  EXPECT_EQ(game->finishes, 3u);
  // The store is looked at when the step runs, so a folder set between two calls is enough for the
  // second reset.
  game->saveStore.folder = dir_.path() / "saves";
  Call(2);
  EXPECT_TRUE(log->Contains("input script: reset progress accepted"));
  EXPECT_TRUE(game->confirmedReset);
  EXPECT_EQ(game->finishes, 0u);
  EXPECT_FALSE(log->Contains("nothing to act on"));
}

TEST_F(ScriptTest, TheStreetWalkAndItsNightStartWhenReached) {
  // The street is reached from the floor named "ending", so the current floor gets that name
  // before sstreet runs.
  game->floors->floors[static_cast<std::size_t>(game->floors->index)] = "ending";
  StoreScriptStage("current", {}).active = true;
  test::IndexBareDemo(*game->demos, "gc_p06_010_final", 6000);  // the ending's stage's cutscene
  script.Parse("1 ssurvival\n2 sstreet\n3 ssurvival");
  Call(1);  // off the street: no night
  // The first ssurvival is used up without effect. It does not wait for the street, hence the
  // second one on frame 3.
  EXPECT_EQ(game->night, nullptr);
  Call(2);
  EXPECT_TRUE(game->streetMode);
  EXPECT_EQ(game->steps->requestedStep, 31);
  EXPECT_EQ(log->LinesStartingWith("street: walk started").size(), 1u);
  Call(3);
  // An assertion that stops the test, because the lines below read through the pointer.
  ASSERT_NE(game->night, nullptr);
  EXPECT_TRUE(game->night->active);
  EXPECT_EQ(log->LinesStartingWith("survival: started").size(), 1u);
  EXPECT_FALSE(log->Contains("nothing to act on"));
}

// The resulting offer is the option plus one: ask gives 1, walk 2, restart 3 and never 0. The last
// of these also leaves no log line, which the null text stands for.
TEST_F(ScriptTest, AnOfferStepAnswersAsTheStartOptionWould) {
  struct Case {
    std::int32_t option;  // --street-offer: 0 ask, 1 walk, 2 restart, -1 never
    std::int32_t offer;
    const char* line;
  };
  for (const Case& c : {Case{0, 1, "street: credits finished, walk offered"},
                        Case{1, 2, "street: offer answered by --street-offer (walk)"},
                        Case{2, 3, "street: offer answered by --street-offer (restart)"}, Case{-1, 0, nullptr}}) {
    SCOPED_TRACE(c.option);
    game->config.streetOffer = c.option;
    game->streetOffer = 0;
    // A new log for each case, so that the lines compared below hold nothing from the case before.
    log.emplace();
    // Each case also gets its own script, since all of them are applied on frame 1.
    game::InputScript offer;
    offer.Parse("1 soffer");
    offer.Apply(1, *game, input);
    EXPECT_EQ(game->streetOffer, c.offer);
    EXPECT_EQ(log->LinesStartingWith("street:"), c.line != nullptr ? std::vector<std::string>{c.line}
                                                                    : std::vector<std::string>{});
  }
  // Nothing while the player walks the street.
  game->config.streetOffer = 0;
  // With option 0 the step would set the offer to 1, as in the first case above, so a 0 afterwards
  // can come only from streetMode.
  game->streetOffer = 0;
  game->streetMode = true;
  script.Parse("2 soffer");
  Call(2);
  EXPECT_EQ(game->streetOffer, 0);
}

// The controller is on step 33 while the page runs and goes to 32 when it ends. The street option
// is 0, ask, so the end leaves an open offer, 1, instead of an answer.
TEST_F(ScriptTest, TheCreditsStepRunsThePageThroughTheControllerToTheOffer) {
  game->config.streetOffer = 0;
  script.Parse("1 scredits");
  Call(1);
  EXPECT_EQ(log->LinesStartingWith("credits: port credits page started").size(), 1u);
  EXPECT_EQ(game->steps->requestedStep, 33);
  // The page's length plus two seconds, in ticks of a sixtieth of a second. The loop stops as soon
  // as the controller leaves step 33. The bound makes a page that never ends fail the checks below
  // instead of hanging the test.
  const int ticks = static_cast<int>((game::ZedaCreditsSeconds() + 2.0f) * 60.0f);
  for (int i = 0; i < ticks && game->steps->requestedStep == 33; ++i) game->steps->Tick(1.0f / 60.0f);
  EXPECT_EQ(log->LinesStartingWith("credits: port credits page finished").size(), 1u);
  EXPECT_EQ(game->steps->requestedStep, 32);  // the walk is offered
  EXPECT_EQ(game->streetOffer, 1);
}

TEST_F(ScriptTest, TheTraceLineCarriesTheHeldLightForTheCurrentCamera) {
  game->player->eye = {0.0f, 1.6f, 0.0f};
  game->player->SetView(0.5f, 0.1f);
  Camera camera;
  game->CurrentCamera(camera);
  // The aim is the point the trace line must show, whether it comes from the game's own aim or
  // from the camera.
  struct Case {
    bool aimed;
    glm::vec3 aim;
  };
  // Without an aim of its own the light aims 10 m down the view.
  for (const Case& c : {Case{true, {1.0f, 1.2f, -3.0f}}, Case{false, camera.position + 10.0f * camera.Forward()}}) {
    SCOPED_TRACE(c.aimed);
    game->handyAim.valid = c.aimed;
    // When the aim is not valid its point is set far off at (50, 50, 50), so a trace that used it
    // anyway would not match.
    game->handyAim.point = c.aimed ? c.aim : glm::vec3(50.0f);
    game->handyAim.openingWeight = 0.5f;
    game->handyAim.swayClock = 1.25f;
    game->handyAim.idleWeight = 1.0f;
    log.emplace();
    game::InputScript trace;
    trace.Parse("1 trace 2");
    trace.Apply(1, *game, input);
    trace.Apply(2, *game, input);
    // One call more than the two asked for. The count of two lines below proves that the trace
    // stops by itself.
    trace.Apply(3, *game, input);
    const std::vector<std::string> lines = log->LinesStartingWith("input script trace");
    ASSERT_EQ(lines.size(), 2u);
    // The expected light is computed from the same weights and clock that were put into handyAim
    // above, so the trace has to pass on each of them.
    const game::HeldFrame light = game::ViewAngles::ComputeFrame(camera, c.aim, 0.5f, 0.0f, 1.25f, 1.0f);
    // The light sits near the camera, away from its aim.
    ASSERT_LT(glm::distance(light.position, camera.position), 0.5f);
    // Only the part from "vfov" to "stick" is compared, so other fields of the line may change
    // freely. The factor 57.29578 turns the camera's radians into degrees.
    EXPECT_NE(lines[0].find(fmt::format(
                  "vfov {:.3f} light aim ({:.4f} {:.4f} {:.4f}) origin ({:.4f} {:.4f} {:.4f}) dir ({:.5f} {:.5f} "
                  "{:.5f}) stick",
                  camera.fieldOfView * 57.29578f, c.aim.x, c.aim.y, c.aim.z, light.position.x, light.position.y,
                  light.position.z, light.direction.x, light.direction.y, light.direction.z)),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(ScriptTest, ACutsceneStartsByNameAndIsPlacedAtAnEntityOfTheAnchoredStage) {
  StoreScriptStage("current", {{"sofa", {1.0f, 0.0f, -3.0f}}});
  IndexBareDemo(*game->demos, "intro");
  // The three steps run in one call, in this order. The anchor has to come first because the sofa
  // is looked up in the anchored stage.
  script.Parse("1 sanchor current; 1 splaydemo intro sofa; 1 splaydemo nope");
  Call(1);
  EXPECT_TRUE(game->demos->IsPlaying("intro"));
  EXPECT_EQ(game->demos->demos[0]->placement.position, glm::vec3(1.0f, 0.0f, -3.0f));
  EXPECT_EQ(log->LinesStartingWith("input script frame 1: demo"),
            (std::vector<std::string>{"input script frame 1: demo intro started",
                                      "input script frame 1: demo nope refused"}));
  EXPECT_TRUE(log->Contains("input script: demo intro placed at sofa (1.00 0.00 -3.00)"));
}

TEST_F(ScriptTest, AVoiceWordReachesTheRiddles) {
  script.Parse("1 voice hello\n2 svoice");
  Call(1);
  EXPECT_FALSE(game->puzzles->jackHeard);
  Call(2);
  EXPECT_TRUE(game->puzzles->jackHeard);
  // Both words are heard and logged, but "hello" does not set jackHeard, while svoice without a
  // word does.
  EXPECT_EQ(log->LinesStartingWith("nazo: heard").size(), 2u);
}

TEST_F(ScriptTest, ABurstTakesOnePicturePerCall) {
  script.Parse("1 sburst 3 run");
  // Two calls more than the burst needs: the numbering starts at 00 and nothing is added after the
  // third picture.
  Calls(1, 5);
  EXPECT_EQ(game->shotQueue, (std::vector<std::string>{"run-00.png", "run-01.png", "run-02.png"}));
}

// From (1, 1) to (1.2, 1.1) is 0.224 m, near enough to move. From there to (5, 5) is 5.445 m, over
// the limit of 0.3 given as third number, so the step ends with the feet left alone.
TEST_F(ScriptTest, FeetSettleThenMoveWhenNearOrStayWhenFar) {
  game->player->body.position = {1.0f, 0.0f, 1.0f};
  script.Parse("1 sfeet 1.2 1.1; 1 sfeet 5 5 0.3; 1 squit");
  Calls(1, 4);  // the first call sees the feet, four still calls in a row follow
  EXPECT_EQ(script.queue.front().x, 1.2f);
  Call(5);
  EXPECT_EQ(game->player->body.position, glm::vec3(1.2f, 0.0f, 1.1f));
  EXPECT_TRUE(log->Contains("input script: feet moved 0.224 m to (1.200 1.100) at frame 5"));
  // The second step first sees the feet on call 5, the call that ended the first, and four still
  // calls bring it to frame 9.
  Calls(6, 10);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(game->player->body.position, glm::vec3(1.2f, 0.0f, 1.1f));
  EXPECT_TRUE(log->Contains("input script: feet 5.445 m from (5.000 5.000) at frame 9, not moved"));
}

TEST_F(ScriptTest, RelativePointsFollowTheLoopStageNearestThePlayer) {
  // Recorded in a pass whose start door stood at the origin; now the nearest
  // pass is 20 m further along x.
  game::Stage& first = StoreScriptStage("current", {{"startDoor", {0.0f, 0.0f, 0.0f}}});
  game->player->body.position = {0.5f, 0.0f, 0.0f};
  script.Parse("1 anchor\n2 goto_loop 0 0 -4");
  Call(1);
  EXPECT_TRUE(script.anchorSet);
  // The first stage now lies 79.5 m from the player and the second 0.5 m. The point 4 m before the
  // door therefore becomes (20, 0, -4) and not (100, 0, -4).
  first.placement[3] = glm::vec4(100.0f, 0.0f, 0.0f, 1.0f);
  game::Stage& second = StoreScriptStage("next", {{"startDoor", {0.0f, 0.0f, 0.0f}}});
  second.placement[3] = glm::vec4(20.0f, 0.0f, 0.0f, 1.0f);
  game->player->body.position = {20.5f, 0.0f, 0.0f};
  Call(2);
  // The goto must still be queued, since its target is read from the front step.
  ASSERT_EQ(script.queue.size(), 1u);
  EXPECT_EQ(script.queue.front().x, 20.0f);
  EXPECT_EQ(script.queue.front().z, -4.0f);
  EXPECT_TRUE(log->Contains(fmt::format("input script: loop anchored to stage {} (next)", second.id)));
}

TEST_F(ScriptTest, UiStepsPassTheirOperationAndArgument) {
  struct Ui : game::ScriptGameHooks {
    bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>& numbers) override {
      // Writes the operation, the joined words and the count of numbers. "pcfocus a b c 2" gives
      // "pcfocus(a b c)1": the words form one argument and the trailing 2 is a number.
      calls.push_back(fmt::format("{}({}){}", op, argument, numbers.size()));
      return op != "nothing";
    }
    std::vector<std::string> calls;
  } ui;
  script.SetGameHooks(&ui);
  script.Parse("1 sui pcfocus a b c 2; 1 sui pcset x 3; 1 sui nothing");
  Call(1);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"pcfocus(a b c)1", "pcset(x)1", "nothing()0"}));
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script: sui nothing is not a UI op"});
}

TEST_F(ScriptTest, AnUnknownCommandIsSkippedWithOneWarningPerName) {
  // Accepts "custom" alone. The refused "fade" must still raise no warning, because the script
  // knows it as a UI name.
  struct Ui : game::ScriptGameHooks {
    bool RunUiScriptOp(std::string_view op, std::string_view, const std::vector<float>&) override {
      return op == "custom";
    }
  } ui;
  script.SetGameHooks(&ui);
  // A misspelt check, the same typo again, another one, a name the game UI
  // takes, one of the UI's own names that this UI refuses, a known command.
  script.Parse("10 expcet pads 2; 11 expcet pads 3; 12 mvoe 1 0; 13 custom; 14 fade 1; 15 move 0.5 0");
  Calls(10, 15);
  EXPECT_EQ(log->Lines("warn"), (std::vector<std::string>{"input script: unknown command expcet at frame 10",
                                                          "input script: unknown command mvoe at frame 12"}));
  EXPECT_EQ(script.scriptMove, glm::vec2(0.5f, 0.0f));  // the script went on
}

}  // namespace
}  // namespace hv::test
