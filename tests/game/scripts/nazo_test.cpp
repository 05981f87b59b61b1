/*
 * Drives one Nazo through its public state and through Lua chunks that a ScriptHost runs against
 * the same object. A test usually activates a puzzle, raises a condition by name, lets time pass
 * with Tick, then checks the puzzle's bit word, its cleared flag and what the hooks recorded. No
 * time passes except through Tick, so each hold or wait is the sum of the steps a test passes in.
 * NazoTest supplies the sound, zoom and stage hooks; NazoRiddleTest adds the remaining ones on top
 * for the longer riddles.
 */
#include "game/scripts/nazo.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/entity/zelk2.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The host gets a pointer to nazo, so nazo is declared first: members are destroyed in reverse
// order and the host goes before the object it points to.
class NazoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nazo.hooks.playSound = [this](std::uint32_t event, const glm::vec3*) { sounds.push_back(event); };
    nazo.hooks.zoomHeld = [this] { return zoom; };
    // Answers null while `loaded` is false, so a test can make the stage vanish without destroying
    // it or telling nazo.
    nazo.hooks.findStage = [this](std::uint32_t id) { return loaded && id == stage.id ? &stage : nullptr; };
    ScriptHost::Hooks hooks;
    hooks.nazo = &nazo;
    ASSERT_TRUE(host.Init(std::move(hooks)));
  }
  bool Run(std::string_view text) { return host.Lua().RunChunk(Bytes(text), "nazo.lua"); }

  // A stage whose NazoManageData names "XMark" (a plain entity) and "XMarkInit".
  void LoadStage() {
    test::Zelk2Writer w;
    test::Zelk2Entity& mark = w.AddEntity("Locator", 0x10);
    mark.staticProperties.push_back(w.Strings("name", {"mark"}));
    test::Zelk2Entity& init = w.AddEntity("Locator", 0x20);
    init.staticProperties.push_back(w.Strings("name", {"init"}));
    test::Zelk2Entity& manage = w.AddEntity("NazoManageData", 0x30);
    const std::string keys[] = {"XMark", "XMarkInit"};
    // Two 8-byte entity addresses back to back, matched to the keys by position: bytes 0-7 hold
    // 0x10, the entity named "mark", for "XMark"; bytes 8-15 hold 0x20, named "init", for
    // "XMarkInit".
    std::vector<std::uint8_t> refs(16);
    const std::uint64_t a = 0x10, b = 0x20;
    std::memcpy(refs.data(), &a, 8);
    std::memcpy(refs.data() + 8, &b, 8);
    manage.staticProperties.push_back(w.Keyed("controlAsset", 13, keys, refs, 8));
    auto set = std::make_shared<zelk2::DataSetFile>();
    ASSERT_TRUE(set->Load("nazo.zelk2", w.Write().bytes));
    markEntity = set->FindEntity("mark");
    // Set before Register, because the findStage hook only answers for an id equal to stage.id.
    stage.id = 3;
    stage.contents.push_back(BuildStageContent(set, "/Assets/nazo.fpk"));
    nazo.Register(stage);
  }

  Nazo nazo;
  ScriptHost host;
  Stage stage;
  bool loaded = true;
  bool zoom = false;
  const zelk2::Entity* markEntity = nullptr;
  std::vector<std::uint32_t> sounds;
};

// Photo pieces live in the same word as the puzzle's state, so activation may only add its bit:
// 0x88 | 0x4 = 0x8C. Assigning the word would lose the pieces 0x8 and 0x80.
TEST_F(NazoTest, ActivationKeepsPhotoPiecesAndSkipsClearedPuzzles) {
  nazo.words[Nazo::kPhoto] = 0x88;
  nazo.Activate(Nazo::kPhoto);
  EXPECT_EQ(nazo.words[Nazo::kPhoto], 0x8Cu);
  EXPECT_EQ(nazo.activeMask, 1u << Nazo::kPhoto);

  // Activating a cleared puzzle has to leave the word at 0 and write no log line at all.
  nazo.cleared[Nazo::kXMark] = true;
  test::LogCapture log;
  nazo.Activate(Nazo::kXMark);
  EXPECT_EQ(nazo.words[Nazo::kXMark], 0u);
  EXPECT_TRUE(log.Lines().empty());
  nazo.Activate(7);  // out of range: nothing
}

// A condition only sets a bit in the word; the next Tick turns that into the solved state, which
// clears the puzzle, drops its active bit and switches the assets.
TEST_F(NazoTest, XMarkConditionSolvesOnTheTickAndSwitchesAssets) {
  LoadStage();
  ASSERT_EQ(nazo.assets["XMark"].size(), 1u);
  ASSERT_TRUE(Run("QorvNazoManager.SetCondition('XMark')"));
  EXPECT_EQ(nazo.words[Nazo::kXMark], 0u);  // not active: left alone
  nazo.Activate(Nazo::kXMark);
  // Both calls share one chunk, so an error raised for the unknown name would make Run return
  // false. The name has to be ignored quietly.
  ASSERT_TRUE(Run("QorvNazoManager.SetCondition('XMark') QorvNazoManager.SetCondition('Unknown')"));
  EXPECT_EQ(nazo.words[Nazo::kXMark], 8u);
  nazo.Tick(0.1f);
  EXPECT_TRUE(nazo.cleared[Nazo::kXMark]);
  EXPECT_EQ(nazo.activeMask, 0u);
  EXPECT_FALSE(stage.EntitySwitches(markEntity).enable);  // solved: the mark itself is off
  nazo.Tick(3.0f);
  // After 3.1 s of ticks in total both events must have been played, in this order. The check does
  // not tell which tick played which.
  EXPECT_EQ(sounds, (std::vector<std::uint32_t>{0xA5FDFC86, 0xF27DAC95}));
  glm::vec3 at;
  EXPECT_TRUE(nazo.AssetPosition("XMark", at));
  // The asset is still registered here, but its stage cannot be found, so AssetPosition has to
  // return false and SetAsset has to do nothing.
  loaded = false;
  EXPECT_FALSE(nazo.AssetPosition("XMark", at));
  nazo.SetAsset("XMark", true);  // stage gone: skipped
  // Found again before ForgetStage, so the empty list below comes from forgetting the stage and
  // not from a failed lookup.
  loaded = true;
  nazo.ForgetStage(stage);
  EXPECT_TRUE(nazo.assets["XMark"].empty());
}

// An asset's position is its file position through the stage's placement, the
// same place its model is drawn; the origin's world matrix is not applied again.
TEST_F(NazoTest, AssetPositionUsesThePlacement) {
  LoadStage();
  // The mark is written without a transform, so its file position is zero and the placement alone
  // gives (1, 2, 3). Applying the origin as well would give (11, 2, 3).
  stage.origin = glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f));
  stage.world = stage.origin;
  stage.placement = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  glm::vec3 at(0.0f);
  ASSERT_TRUE(nazo.AssetPosition("XMark", at));
  EXPECT_EQ(at, glm::vec3(1.0f, 2.0f, 3.0f));
}

// An armed action collects time on each tick and is either released early or committed at 2 s.
// Only one can be armed at once: PhotoGap raised while PhotoTree (0x10) is armed changes nothing.
TEST_F(NazoTest, ZoomHoldAction) {
  nazo.Activate(Nazo::kPhoto);
  test::LogCapture log;
  nazo.SetCondition("PhotoTree", glm::vec3(1.0f));
  nazo.SetCondition("PhotoGap", glm::vec3(2.0f));  // one armed already: kept
  EXPECT_EQ(nazo.actionFlag, 0x10u);
  zoom = true;
  nazo.Tick(1.0f);
  zoom = false;
  // The tick that notices the release still adds its own time before reporting: 1.00 + 0.99 = 1.99
  // s.
  nazo.Tick(0.99f);
  EXPECT_FALSE(nazo.actionArmed);
  EXPECT_TRUE(log.Contains("nazo: action released after 1.99 s, before the 2 s hold (state 3, flag 0x10)"));
  // The early release left nothing armed, so PhotoGap is accepted now with its own flag 0x20, and
  // one long tick of 2.5 s is enough to commit it.
  nazo.SetCondition("PhotoGap", glm::vec3(0.0f));
  zoom = true;
  nazo.Tick(2.5f);
  EXPECT_TRUE(log.Contains("nazo: action held 2.50 s, committed (state 3, flag 0x20)"));
}

TEST_F(NazoTest, SolvedResetAndDebugLine) {
  nazo.SetSolved(Nazo::kPeephole);
  EXPECT_EQ(nazo.words[Nazo::kPeephole], 0x10u);
  EXPECT_TRUE(nazo.cleared[Nazo::kPeephole]);
  // Lowered by hand so that a second jingle would show up as the flag going back to true.
  nazo.jinglePending = false;
  nazo.SetSolved(Nazo::kPeephole);  // already cleared: no second jingle
  EXPECT_FALSE(nazo.jinglePending);
  ASSERT_TRUE(Run("GameFloorLevel.StartNazoTrueEnd()"));
  EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 1u);
  // After ResetAll and then DeactivateUnset each of the five words reads 0x1 with its cleared flag
  // false, and that includes the peephole solved above.
  nazo.ResetAll();
  nazo.DeactivateUnset();
  EXPECT_EQ(nazo.DebugLine(),
            "active 0x0 armed false state 0 flag 0x0 steps 0 hide 0 voice false jack false words"
            " 0x1/false 0x1/false 0x1/false 0x1/false 0x1/false");
}

TEST_F(NazoTest, PeepholeViewWhileTheTheaterRunsAndStepsWhileTheTrueEndCounts) {
  glm::mat4 view;
  EXPECT_FALSE(nazo.PeepholeView(view));  // no asset
  // The theater counts as running only with the active bit and the word's bits together: the word
  // alone fails here, activation alone fails next, and both pass once 0x4 and 0x8 are set.
  nazo.words[Nazo::kPeephole] = 0x8;
  EXPECT_FALSE(nazo.PeepholeTheaterRuns());  // not active
  nazo.Activate(Nazo::kPeephole);
  EXPECT_FALSE(nazo.PeepholeTheaterRuns());
  nazo.words[Nazo::kPeephole] |= 0x4 | 0x8;
  EXPECT_TRUE(nazo.PeepholeTheaterRuns());

  // Steps count only in the True End's first phase.
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 0);
  nazo.Activate(Nazo::kTrueEnd);
  nazo.CountStep();
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 2);
  // Moves the True End past its first phase by hand; the count must stay at 2 although the puzzle
  // is still active.
  nazo.words[Nazo::kTrueEnd] = 0x8;
  nazo.CountStep();
  EXPECT_EQ(nazo.trueEndSteps, 2);

  nazo.VoiceOn();
  nazo.jackHeard = true;
  nazo.ResetVoice();
  EXPECT_FALSE(nazo.voiceOn);
  EXPECT_FALSE(nazo.jackHeard);
}

// The riddles with every hook recorded; conditions come from Lua as the
// stage scripts raise them.
class NazoRiddleTest : public NazoTest {
 protected:
  void SetUp() override {
    // The base runs first and binds the host to nazo. Hooks added afterwards still take effect,
    // since the host works on that same object.
    NazoTest::SetUp();
    nazo.hooks.playNamedSound = [this](std::string_view event) {
      // The returned id is what soundPlaying is asked about later. A theaterId of 0 stands for a
      // sound that did not start and never counts as playing.
      named.emplace_back(event);
      return theaterId;
    };
    nazo.hooks.soundPlaying = [this](std::uint32_t id) { return id != 0 && id == theaterId && theaterPlays; };
    nazo.hooks.setOverlay = [this](std::string_view texture) { overlay = texture; };
    nazo.hooks.mirrorBit = [this](int bit, bool on) { mirror = on ? mirror | (1u << bit) : mirror & ~(1u << bit); };
    nazo.hooks.showFrame = [this](int index) { frames.push_back(index); };
    nazo.hooks.markReached = [this](std::string_view name) { reached.emplace_back(name); };
    nazo.hooks.playerStill = [this] { return still; };
    nazo.hooks.gameFrame = [this] { return gameFrame; };
    nazo.hooks.sendMessage = [this](std::string_view message) { messages.emplace_back(message); };
  }
  // Goes through Lua, with the name pasted between single quotes, so it must not contain one. A
  // failed ASSERT leaves only this helper, not the calling test.
  void Condition(std::string_view name) {
    ASSERT_TRUE(Run("QorvNazoManager.SetCondition('" + std::string(name) + "')"));
  }
  // Ticks of `dt` until `seconds` have passed.
  void TickFor(float seconds, float dt = 0.1f) {
    // Rounds to the nearest whole number of ticks, so float error in the division cannot drop one:
    // 0.3 s at 0.1 s gives 3 ticks. Less than half a step gives none.
    for (int i = 0, n = static_cast<int>(seconds / dt + 0.5f); i < n; ++i) nazo.Tick(dt);
  }

  std::uint32_t theaterId = 7;
  bool theaterPlays = true;
  std::vector<std::string> named, reached, messages;
  std::string overlay;
  std::uint32_t mirror = 0;
  std::vector<int> frames;
  bool still = true;
  bool gameFrame = true;
};

TEST_F(NazoRiddleTest, ReleasingBeforeTheTheaterStartsAbortsQuietly) {
  nazo.Activate(Nazo::kPeephole);
  zoom = true;
  Condition("Peephole");
  EXPECT_EQ(nazo.words[Nazo::kPeephole], 0x5u);
  nazo.Tick(0.2f);
  test::LogCapture log;
  // Only 0.2 s have passed, while the theater test sees the start after a 0.31 s tick. An abort
  // this early is counted and empties the word, but it logs nothing and plays no sound.
  nazo.AbortPeephole();
  EXPECT_EQ(nazo.words[Nazo::kPeephole], 0u);
  EXPECT_EQ(nazo.peepholeAborts, 1);
  EXPECT_FALSE(log.Contains("aborted"));
  EXPECT_TRUE(named.empty());  // the theater never started
  EXPECT_TRUE((nazo.activeMask & (1u << Nazo::kPeephole)) != 0);  // it can be armed again
}

TEST_F(NazoRiddleTest, TheTheaterRunsUntilItsSoundEndsOrThirtyFourSeconds) {
  struct Case {
    std::uint32_t id;
    bool plays;
    float endsBy;
  };
  // A sound that keeps playing and one that never started (id 0) both run to the time limit; a
  // started sound that is already over ends the theater at once.
  const Case cases[] = {{7, true, 34.1f}, {0, false, 34.1f}, {7, false, 0.51f}};  // the sound over: the next tick ends it
  for (const Case& c : cases) {
    // Each case needs the reset, as a cleared puzzle is skipped by Activate.
    nazo.ResetAll();
    theaterId = c.id;
    theaterPlays = c.plays;
    nazo.Activate(Nazo::kPeephole);
    zoom = true;
    Condition("Peephole");
    test::LogCapture log;
    nazo.Tick(0.31f);
    EXPECT_EQ(nazo.words[Nazo::kPeephole] & 0x8u, 0x8u) << c.id;
    EXPECT_EQ(overlay, "holl_002_alp");
    EXPECT_TRUE(log.Contains("nazo: peephole theater started, view from (0.00 0.00 0.00) (no Peephole asset)"));
    // Held off so that solving and removing the overlay can be seen apart: the puzzle clears
    // without a game frame, the overlay waits for one.
    gameFrame = false;
    // With endsBy 34.1 this makes 336 ticks, 33.91 s in all, and the theater still runs; three
    // more reach 34.21 s and it is over. With 0.51 it makes no tick.
    TickFor(c.endsBy - 0.31f - 0.2f);
    EXPECT_FALSE(nazo.cleared[Nazo::kPeephole]) << c.id;
    TickFor(0.3f);
    EXPECT_TRUE(nazo.cleared[Nazo::kPeephole]) << c.id;
    EXPECT_EQ(messages.back(), "f110_GoNextFloor");
    // The overlay goes on the next game frame.
    EXPECT_EQ(overlay, "holl_002_alp");
    gameFrame = true;
    nazo.Tick(0.1f);
    EXPECT_EQ(overlay, "");
    EXPECT_EQ(mirror & 0x2u, 0u);
  }
}

TEST_F(NazoRiddleTest, PhotoPiecesNeedTwoSecondsOfZoomAndTheSixMakeTheSet) {
  nazo.Activate(Nazo::kPhoto);
  zoom = true;
  Condition("PhotoTree");
  nazo.Tick(1.0f);
  nazo.Tick(0.99f);
  zoom = false;
  // The release tick brings the sum to about 2.00 s, yet the piece is not collected: the zoom was
  // held for only 1.99 s.
  nazo.Tick(0.01f);
  EXPECT_TRUE(reached.empty());
  EXPECT_EQ(nazo.words[Nazo::kPhoto], 0x4u);
  zoom = true;
  Condition("PhotoTree");
  nazo.Tick(1.0f);
  nazo.Tick(1.01f);
  EXPECT_EQ(reached, std::vector<std::string>{"photo:PhotoTree"});
  // The piece's bit joins the activation bit: 0x4 | 0x10 = 0x14. PhotoOption below adds 0x100
  // without any tick.
  EXPECT_EQ(nazo.words[Nazo::kPhoto], 0x14u);
  EXPECT_EQ(frames, std::vector<int>{1});
  Condition("PhotoTree");  // collected already: nothing armed
  EXPECT_FALSE(nazo.actionArmed);

  Condition("PhotoOption");  // no hold needed
  EXPECT_EQ(nazo.words[Nazo::kPhoto], 0x114u);
  EXPECT_EQ(frames.back(), 1);

  // All six with the puzzle active: the set is complete, the puzzle not cleared.
  nazo.words[Nazo::kPhoto] = 0x1FC;
  reached.clear();
  nazo.Tick(0.1f);
  EXPECT_EQ(reached, std::vector<std::string>{"photo:complete"});
  EXPECT_FALSE(nazo.cleared[Nazo::kPhoto]);
  nazo.SetSolved(Nazo::kPhoto);
  EXPECT_TRUE(nazo.cleared[Nazo::kPhoto]);
}

TEST_F(NazoRiddleTest, HelloStepsAndTheHellWord) {
  struct Case {
    std::uint32_t before;
    std::uint32_t afterHello;
    std::uint32_t afterHell;
  };
  // "Hell" is raised on the word that "Hello" has just left, so the third column follows from the
  // second. From 0x20, "Hello" gives 0x40 and "Hell" then solves it with 0x200. From 0x80, "Hello"
  // gives 0x100, where "Hell" no longer has an effect. Only 0x40 and 0x80 lead to 0x200.
  const Case cases[] = {{0x4, 0x8, 0x8},       {0x8, 0x10, 0x10},    {0x20, 0x40, 0x200},
                        {0x40, 0x80, 0x200},   {0x80, 0x100, 0x100}, {0x100, 0x100, 0x100}};
  for (const Case& c : cases) {
    nazo.ResetAll();
    nazo.Activate(Nazo::kHello);
    // Written after Activate, which sets up the word itself.
    nazo.words[Nazo::kHello] = c.before;
    test::LogCapture log;
    Condition("Hello");
    EXPECT_EQ(nazo.words[Nazo::kHello], c.afterHello) << c.before;
    EXPECT_TRUE(log.Contains(fmt::format("nazo: Hello step -> {:#x}", c.afterHello)));
    Condition("Hell");
    EXPECT_EQ(nazo.words[Nazo::kHello], c.afterHell) << c.before;
  }
  // Not active: only the line.
  nazo.ResetAll();
  nazo.words[Nazo::kHello] = 0x4;
  test::LogCapture log;
  Condition("Hello");
  EXPECT_EQ(nazo.words[Nazo::kHello], 0x4u);
  EXPECT_TRUE(log.Contains("nazo: Hello condition (active 0, word 0x4)"));
  // Solved by "Hell": cleared on the next tick with its sound.
  nazo.Activate(Nazo::kHello);
  nazo.words[Nazo::kHello] = 0x40;
  Condition("Hell");
  nazo.Tick(0.1f);
  EXPECT_TRUE(nazo.cleared[Nazo::kHello]);
}

// Walks the True End word through its phases: 0x1 start, 0x5 once "Jack" was heard, 0x8 after
// exactly ten steps, 0x10 after standing still for 10 s, 0x20 or 0x40 by how long the player then
// stays still, 0x80 before the phone and 0x100 once it is answered.
TEST_F(NazoRiddleTest, TrueEndStepsJackStillnessAndThePhone) {
  // Eleven steps do not count as ten.
  ASSERT_TRUE(Run("GameFloorLevel.StartNazoTrueEnd()"));
  still = false;
  for (int i = 0; i < 11; ++i) nazo.CountStep();
  still = true;
  nazo.Tick(0.1f);
  EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 0x1u);

  // Rebuilds the 0x10 phase from a full reset. The lambda returns void because ASSERT needs that,
  // and a failure inside leaves only the lambda.
  const auto toStandStill = [&] {
    nazo.ResetAll();
    ASSERT_TRUE(Run("GameFloorLevel.StartNazoTrueEnd()"));
    nazo.Heard("Jack");  // before the steps: accepted
    nazo.Tick(0.1f);
    EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 0x5u);
    // The player counts as moving while the steps are added, so the stand-still time starts only
    // with the tick after them.
    still = false;
    for (int i = 0; i < 10; ++i) nazo.CountStep();
    still = true;
    nazo.Tick(0.1f);
    ASSERT_EQ(nazo.words[Nazo::kTrueEnd], 0x8u);
    TickFor(10.0f, 0.5f);  // steps of 0.5 s add up exactly
    ASSERT_EQ(nazo.words[Nazo::kTrueEnd], 0x10u);
  };

  struct Case {
    float movedAt;
    std::uint32_t word;
  };
  // The limit lies between 14.9 s and 15.1 s of stillness. The longer case has to come last,
  // because the phone part below goes on from the 0x40 it leaves.
  for (const Case c : {Case{14.9f, 0x20}, Case{15.1f, 0x40}}) {
    toStandStill();
    TickFor(c.movedAt);
    still = false;
    // A tick of zero length lets nazo see the movement without adding to the time being measured.
    nazo.Tick(0.0f);
    still = true;
    nazo.Tick(0.0f);
    EXPECT_EQ(nazo.words[Nazo::kTrueEnd], c.word) << c.movedAt;
  }

  // From the stand-still on to the answered phone and the clear.
  TickFor(3.1f);
  EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 0x80u);
  zoom = true;
  Condition("EndPhone");
  // The phone uses the same 2 s zoom hold as the photo pieces: 1.00 + 1.01 = 2.01 s. The following
  // tick does the clearing.
  nazo.Tick(1.0f);
  nazo.Tick(1.01f);
  EXPECT_EQ(nazo.words[Nazo::kTrueEnd], 0x100u);
  nazo.Tick(0.1f);
  EXPECT_TRUE(nazo.cleared[Nazo::kTrueEnd]);
  EXPECT_EQ(nazo.activeMask & (1u << Nazo::kTrueEnd), 0u);
}

}  // namespace
}  // namespace hv::game
