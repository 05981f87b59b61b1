// Waits on the loop browser, the fade and the archive viewer; the body switch;
// the waits on the game that check the route.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/script_devices/script_devices.h"
#include "game/session/floor_progress.h"
#include "render/models/model_cache.h"
#include "script_fixture.h"

namespace hv::test {
namespace {

// Runs scripts frame by frame against set game states and checks what waits hold back, let through
// and log. Commands behind a wait stay queued until it holds or gives up, so a `squit` or `sshot`
// placed after it shows, through the stop flag or the shot queue, whether it was passed. A missed
// view costs the next shot and the script goes on; a bounded route check that fails ends the run
// instead. The body tests use the same calls to follow visibility switches from the script to the
// draw list.
TEST_F(ScriptTest, APositionCheckAtTheWrongLoopDropsTheNextShot) {
  game->floors->loop = 2;
  // The loop is 2, so `sat 3` misses and costs a.png. The `sat 2` after it matches, and b.png is
  // queued in the same call.
  script.Parse("1 sat 3 f000; 1 sshot a.png; 1 sat 2 f000; 1 sshot b.png");
  Call(1);
  EXPECT_EQ(game->shotQueue, std::vector<std::string>{"b.png"});
  EXPECT_EQ(log->LevelLines(),
            (std::vector<std::string>{"warn input script: at step 15 floor f000 loop 2, expected f000 loop 3, next shot "
                                      "dropped",
                                      "warn input script: shot a.png dropped, loop not reached",
                                      "info input script: at f000 loop 2"}));
}

// The flags stay as a test sets them: a request is only recorded and does not raise `pending`, so
// a viewer state lasts over as many calls as the test makes.
struct ArchiveHooks : game::ScriptGameHooks {
  bool ArchiveRequestPending() override { return pending; }
  bool ArchiveViewerOpen() override { return open; }
  bool ArchiveViewerShowing() override { return showing; }
  void RequestArchiveEntry(const std::string& entry) override { requested.push_back(entry); }
  bool pending = false, open = false, showing = false;
  std::vector<std::string> requested;
};

TEST_F(ScriptTest, AnArchiveWaitGivesUpOnItsCount) {
  ArchiveHooks hooks;
  hooks.pending = true;  // the entry is still loading
  // The script is given the address of a local, so the calls that use the hooks have to come
  // before the test body ends.
  script.SetGameHooks(&hooks);
  script.Parse("1 sarchive e03; 1 sarchiveshown 3; 1 squit");
  // The count goes down once per call: with 3, the wait outlasts calls 1 and 2 and gives up in
  // call 3, where the `squit` behind it runs too.
  Calls(1, 2);
  EXPECT_FALSE(game->stopRequested);
  Call(3);
  EXPECT_TRUE(game->stopRequested);
  // One request, although the wait after it took three calls: a command that is done is not run
  // again while a later one waits.
  EXPECT_EQ(hooks.requested, std::vector<std::string>{"e03"});
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script: sarchiveshown gave up"});
}

TEST_F(ScriptTest, AShotAfterAnArchiveWaitGaveUpIsDroppedWithTheSameLine) {
  // Capture tools read one line for every dropped shot, whatever wait missed.
  ArchiveHooks hooks;
  hooks.pending = true;
  script.SetGameHooks(&hooks);
  script.Parse("1 sarchive e03; 1 sarchiveshown 1; 1 sshot a.png");
  // The count of 1 is spent in the first call; the two further calls show that the shot is dropped
  // and not merely late.
  Calls(1, 3);
  EXPECT_TRUE(game->shotQueue.empty());
  EXPECT_EQ(log->Lines("warn"), (std::vector<std::string>{"input script: sarchiveshown gave up",
                                                          "input script: shot a.png dropped, loop not reached"}));
}

TEST_F(ScriptTest, ArchiveWaitsWithoutAViewerEndAtOnce) {
  script.Parse("1 sarchiveshown; 1 sarchived; 1 squit");
  // No hooks are set. Without a viewer `sarchiveshown` has missed its view and warns, while
  // `sarchived` has what it waits for and logs only an info line.
  Call(1);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(log->LevelLines(), (std::vector<std::string>{"warn input script: sarchiveshown: no viewer",
                                                         "info input script: archive viewer ended"}));
}

// A picture is only taken of what the waits before it reached: an entry
// whose theater never opened or never showed, a viewer still up from the
// entry before, or an act no night took, drops the next shot, and the
// missing picture is captured again later.
enum class NightState { None, Idle, Running };

struct ShotDropCase {
  const char* name;
  const char* script;
  bool open, showing;
  NightState night;
  std::vector<std::string> shots;
};

// GoogleTest finds this overload through the namespace of the type, so a failed row is reported by
// its name and not as raw bytes.
void PrintTo(const ShotDropCase& c, std::ostream* os) { *os << c.name; }

// ScriptTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShotsAfterMissedViews : public ScriptTest, public ::testing::WithParamInterface<ShotDropCase> {};

TEST_P(ShotsAfterMissedViews, KeepOnlyShotsOfReachedViews) {
  const ShotDropCase& c = GetParam();
  ArchiveHooks hooks;
  hooks.open = c.open;
  hooks.showing = c.showing;
  script.SetGameHooks(&hooks);
  // `None` does not ask for a night at all, while `Idle` creates one and leaves it inactive. The
  // table expects a studio act to miss in both states.
  if (c.night != NightState::None) game->EnsureSurvivalNight()->active = c.night == NightState::Running;
  script.Parse(c.script);
  // Five calls are more than the largest count in the table, 3, so the waits are over and both
  // shots have been decided.
  Calls(1, 5);
  EXPECT_EQ(game->shotQueue, c.shots) << c.name;
}

// Two shots follow the wait, because a miss costs only the first: a.png tells whether the view was
// reached, b.png that the drop does not spread.
constexpr const char* kArchiveShots = "1 sarchive e03; 1 sarchiveshown 3; 1 sshot a.png; 1 sshot b.png";
constexpr const char* kArchiveEnd = "1 sarchived 2; 1 sshot c.png; 1 sshot d.png";
constexpr const char* kStudioShots = "1 sact studio=1; 1 sshot a.png; 1 sshot b.png";

// The two archive waits read the same flags in opposite ways. With no viewer, `sarchiveshown`
// misses and `sarchived` holds; with one open and showing it is the reverse. Open alone is not
// enough for `sarchiveshown`.
INSTANTIATE_TEST_SUITE_P(
    Table, ShotsAfterMissedViews,
    ::testing::Values(
        ShotDropCase{"no viewer opens", kArchiveShots, false, false, NightState::None, {"b.png"}},
        ShotDropCase{"open but never showing", kArchiveShots, true, false, NightState::None, {"b.png"}},
        ShotDropCase{"showing", kArchiveShots, true, true, NightState::None, {"a.png", "b.png"}},
        ShotDropCase{"a viewer that never ends", kArchiveEnd, true, true, NightState::None, {"d.png"}},
        ShotDropCase{"a viewer that ended", kArchiveEnd, false, false, NightState::None, {"c.png", "d.png"}},
        ShotDropCase{"the studio act with no night", kStudioShots, false, false, NightState::None, {"b.png"}},
        ShotDropCase{"the studio act with a night not running", kStudioShots, false, false, NightState::Idle,
                     {"b.png"}},
        ShotDropCase{"an act in a running night", "1 sact flare; 1 sshot a.png; 1 sshot b.png", false, false,
                     NightState::Running, {"a.png", "b.png"}}));

TEST_F(ScriptTest, AFadeWaitGivesUpOnlyAfterAMinuteOfTheScriptClock) {
  // A fade still under way at full cover. Nothing in the test moves it on, so the wait can end
  // only by giving up.
  game->fade.mode = 3;
  game->fade.current = {0.0f, 0.0f, 0.0f, 1.0f};
  script.Parse("1 sfade 1; 1 squit");
  seconds = 5.0;
  // The clock runs from 5 to 54 over these calls, 49 seconds after the first one.
  for (std::uint64_t f = 1; f <= 50; ++f, seconds += 1.0) Call(f);  // count spent, under a minute
  EXPECT_FALSE(game->stopRequested);
  // 60.1 seconds after the first call: count and minute are now both spent, and the wait may end.
  seconds = 65.1;
  Call(51);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script: sfade gave up at controller step 15 floor f000"});
  // Parsed after the wait gave up and stamped nine frames later: the drop stays pending until the
  // next shot comes.
  script.Parse("60 sshot c.png");
  Call(60);
  EXPECT_TRUE(game->shotQueue.empty());  // dropped
}

// A negative give-up count is spent from the start: the wait holds for the
// minute, then gives up, and counting down never wraps.
struct NegativeCountCase {
  const char* line;
  const char* warning;
};

class NegativeGiveUpCounts : public ScriptTest, public ::testing::WithParamInterface<NegativeCountCase> {};

TEST_P(NegativeGiveUpCounts, WaitTheMinuteThenGiveUp) {
  game->fade.mode = 1;
  game->fade.current = {0.0f, 0.0f, 0.0f, 1.0f};
  script.Parse(std::string(GetParam().line) + "; 1 squit");
  seconds = 5.0;
  // The clock stands still at 5.0, so twenty calls alone must not end the wait, whatever its
  // count.
  Calls(1, 20);
  EXPECT_FALSE(game->stopRequested);
  seconds = 65.1;
  Call(21);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{GetParam().warning});
}

// -2147483648 is the lowest 32-bit integer, so one step down from it would overflow. -inf and
// -1e30 lie outside that range altogether, where a plain conversion from float to int is
// undefined.
INSTANTIATE_TEST_SUITE_P(
    Table, NegativeGiveUpCounts,
    ::testing::Values(NegativeCountCase{"1 sfade -inf", "input script: sfade gave up at controller step 15 floor f000"},
                      NegativeCountCase{"1 sfade -2147483648",
                                        "input script: sfade gave up at controller step 15 floor f000"},
                      NegativeCountCase{"1 sbrowsed -1e30",
                                        "input script: sbrowsed gave up at controller step 15 floor f000"}));

TEST_F(ScriptTest, NegativeArchiveWaitCountsGiveUpAtOnce) {
  ArchiveHooks hooks;
  // A request still loading keeps `sarchived` from holding; with no flag set it would count the
  // viewer as ended and not warn.
  hooks.pending = true;
  script.SetGameHooks(&hooks);
  script.Parse("1 sarchived -2147483648; 1 sarchiveshown -inf; 1 squit");
  // The clock is still at 0.0: unlike the fade wait, the archive waits go by their count alone, so
  // one call passes both.
  Call(1);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(log->Lines("warn"),
            (std::vector<std::string>{"input script: sarchived gave up", "input script: sarchiveshown gave up"}));
}

TEST_F(ScriptTest, AFadeThatEndsFinishesTheWait) {
  game->fade.mode = 2;
  game->fade.current = {0.0f, 0.0f, 0.0f, 1.0f};
  script.Parse("1 sfade; 1 squit");
  Calls(1, 10);
  EXPECT_FALSE(game->stopRequested);
  // Mode and the fourth component of the colour are cleared together, and the next call lets
  // `squit` through without a warning.
  game->fade.mode = 0;
  game->fade.current[3] = 0.0f;
  Call(11);
  EXPECT_TRUE(game->stopRequested);
}

struct RefusingBrowser : game::ScriptGameHooks {
  bool PickLoop(int) override {
    ++picks;
    return false;
  }
  int picks = 0;
};

TEST_F(ScriptTest, RefusedLoopPicksGiveUpAfterTheirCountAndAMinute) {
  RefusingBrowser hooks;
  script.SetGameHooks(&hooks);
  script.Parse("1 sloop 4; 1 squit");
  for (std::uint64_t f = 1; f <= 1300; ++f) Call(f);  // 1300 refusals within the first minute
  EXPECT_FALSE(game->stopRequested);
  // The count was spent long before, so only the minute was missing; the next refusal is the last.
  seconds = 61.0;
  Call(1301);
  EXPECT_TRUE(game->stopRequested);
  // One pick per call, including the call in which the wait gives up.
  EXPECT_EQ(hooks.picks, 1301);
  EXPECT_EQ(log->Lines("warn"), std::vector<std::string>{"input script: loop 4 refused at controller step 15"});
}

TEST_F(ScriptTest, ABodyPatternSwitchesEveryMatchAndLogsThree) {
  game::Stage& a = StoreScriptStage("current", {{"hatA", {1, 2, 3}}, {"hatB"}, {"coat"}});
  game::Stage& b = StoreScriptStage("next", {{"hatC"}, {"boot"}});
  script.Parse("1 sbody 0 *\n2 sbody 1 hat*\n3 sbody 1 coat");
  std::size_t entities = 0;  // every entity of every stage, unnamed ones and the resident stage's too
  game->stages->ForEachStage(
      [&](game::Stage& stage) {
        for (const auto& content : stage.contents) entities += content->dataSet->entities.size();
      },
      true);
  Call(1);
  // `*` matches entities without a name too, so the expected figure is the total counted above.
  EXPECT_TRUE(log->Contains(fmt::format("input script frame 1: body * hidden in {} stage(s)", entities)));
  // The two stages alone hold five locators and five transforms, yet only three matches get a line
  // of their own. The summary begins with "input script frame" and is not among them.
  EXPECT_EQ(log->LinesStartingWith("input script: body ").size(), 3u);
  // One command is one change, however many entities it switches.
  EXPECT_EQ(game->visibilityChanges, 1u);
  const auto shown = [](game::Stage& stage, const char* name) {
    const zelk2::Entity* entity = stage.contents[0]->dataSet->FindEntity(name);
    return stage.EntitySwitches(entity).visible;
  };
  EXPECT_FALSE(shown(a, "coat"));
  EXPECT_FALSE(shown(b, "boot"));
  Call(2);
  EXPECT_TRUE(shown(a, "hatA"));
  EXPECT_TRUE(shown(b, "hatC"));
  // Switches last until another command matches the entity: `hat*` leaves the coat hidden by frame
  // 1 as it was.
  EXPECT_FALSE(shown(a, "coat"));
  Call(3);
  EXPECT_TRUE(shown(a, "coat"));
  EXPECT_TRUE(log->Contains("input script frame 3: body coat shown in 1 stage(s)"));
}

// Bodies a script hides leave the frame's draws at once, and come back when
// it shows them again.
TEST_F(ScriptTest, ABodySwitchReachesTheNextFramesDraws) {
  game::Stage& stage = StoreScriptStage("current", {{"hat"}, {"coat"}});
  stage.active = true;
  // The model instances get only a plain pointer to this entry, so it has to live as long as draws
  // are collected from them.
  auto model = std::make_unique<ModelEntry>();
  for (const char* name : {"hat", "coat"}) {
    game::Stage::ModelInstance instance;
    instance.content = stage.contents[0].get();
    instance.entity = stage.contents[0]->dataSet->FindEntity(name);
    instance.model = model.get();
    stage.models.push_back(instance);
  }
  std::vector<DrawItem> draws;
  game->CollectDraws(draws);
  ASSERT_EQ(draws.size(), 2u);

  script.Parse("1 sbody 0 hat\n2 sbody 0 nothing\n3 sbody 1 hat");
  struct Case {
    std::uint64_t frame;
    std::uint64_t revisionSteps;
    std::size_t draws;
  };
  // Frame 1 hides the hat: one revision step, one draw left. Frame 2 matches nothing, so the
  // revision must stay the same. Frame 3 shows the hat again: one step, two draws.
  for (const Case c : {Case{1, 1, 1}, Case{2, 0, 1}, Case{3, 1, 2}}) {
    const std::uint64_t revision = game->stages->switchRevision;
    Call(c.frame);
    EXPECT_EQ(game->stages->switchRevision, revision + c.revisionSteps) << c.frame;
    draws.clear();
    game->CollectDraws(draws);
    EXPECT_EQ(draws.size(), c.draws) << c.frame;
  }
}

// Waits with a frame bound are the route's checks: counted when they hold,
// and when they give up, counted as failed and the run ended there.
class CheckedWaitTest : public ScriptTest {
 public:
  void SetUp() override {
    // Goes first, since it starts the session and sets step 15, from which the waits below begin.
    ScriptTest::SetUp();
    script.SetDevices(&devices);
  }
  // With these arguments no gamepad is open, so `sexpect pads 0` holds as soon as it is reached
  // and marks how far a route got.
  game::PadScriptDevices devices{nullptr, nullptr};
};

TEST_F(CheckedWaitTest, WaitsThatHoldAreCountedAndTheRouteGoesOn) {
  // The last number of a wait is its bound in frames. Step 15 and floor f000 hold in the first
  // call and count two; `sstep 20` then keeps the pad check back.
  script.Parse("1 sstep 15 3; 1 sfloor f000 3; 1 sstep 20 5; 1 sexpect pads 0");
  Calls(1, 2);
  EXPECT_EQ(devices.ExpectationsCounted(), 2);
  game->steps->currentStep = 20;  // reached within its bound
  Call(3);
  EXPECT_EQ(devices.ExpectationsCounted(), 4);
  EXPECT_EQ(devices.ExpectationsFailed(), 0);
  EXPECT_FALSE(game->stopRequested);
  EXPECT_EQ(log->Lines("info"),
            (std::vector<std::string>{"expect ok frame 1: controller step 15", "expect ok frame 1: floor f000",
                                      "expect ok frame 3: controller step 20", "expect ok frame 3: 0 gamepads open"}));
}

TEST_F(CheckedWaitTest, AWaitThatGivesUpFailsAndEndsTheRun) {
  script.Parse("1 sstep 20 3; 1 sexpect pads 0; 1 squit");
  Calls(1, 2);
  EXPECT_EQ(devices.ExpectationsCounted(), 0);
  EXPECT_FALSE(game->stopRequested);
  // The third call spends the bound of 3. The failure empties the way for nothing behind it: the
  // stop comes from the wait, not from `squit`.
  Call(3);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_TRUE(script.Finished());
  Calls(4, 10);
  // Only the failed wait is counted; the pad check behind it would have made it two.
  EXPECT_EQ(devices.ExpectationsCounted(), 1) << "nothing after the broken stage runs";
  EXPECT_EQ(devices.ExpectationsFailed(), 1);
  EXPECT_EQ(log->Lines("error"),
            (std::vector<std::string>{"expect FAILED frame 3: controller step 15 (wanted 20)",
                                      "input script frame 3: sstep 20 gave up after 3 frames; the run ends"}));
}

TEST_F(CheckedWaitTest, ACutsceneWaitChecksThatItPlayedToItsEnd) {
  // Never started: the wait holds at once, but its check does not.
  script.Parse("1 sdemo syn_none 30; 1 sexpect pads 0");
  // The bound of 30 plays no part here: a missing demo ends the wait in its first frame, and the
  // check fails there.
  Call(1);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_EQ(devices.ExpectationsFailed(), 1);
  EXPECT_EQ(log->Lines("error"),
            (std::vector<std::string>{"expect FAILED frame 1: demo syn_none missing (wanted )",
                                      "input script frame 1: sdemo syn_none failed after 1 frames; the run ends"}));
}

TEST_F(CheckedWaitTest, WithoutABoundAWaitWaitsAndCountsNothing) {
  script.Parse("1 sstep 20; 1 sfloor f010; 1 sstep 20 0");
  Calls(1, 200);
  EXPECT_FALSE(game->stopRequested);
  EXPECT_EQ(devices.ExpectationsCounted(), 0);
  // The step stays at 15, so the first wait never holds. It remains in the queue while it waits,
  // with the other two unrun behind it.
  EXPECT_EQ(script.queue.size(), 3u);
}

}  // namespace
}  // namespace hv::test
