// The game UI object's life without a GPU: Init's outcomes with the pipeline
// set-up and the resource load replaced, Active across Init, Shutdown and
// destruction, the input merged between ticks and the notice queueing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "game/scripts/random_seed.h"
#include "game/ui/game_ui.h"
#include "support/common/log_capture.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {
namespace {

// One row of the outcome table: the two stub answers that go in, then what must hold after Init.
// pipelineKept is separate from result because they differ in the "data" row, where the pipeline
// came up before the load failed: Init returns false there, yet the draw list stays until
// Shutdown.
struct InitCase {
  const char* name;
  bool pipelineUp;
  bool dataUp;
  bool result;
  bool pipelineKept;
  const char* line;  // level and text
};

// Replaces the two steps of Init that need a renderer and game files, which is what lets the tests
// pass three null pointers. It has to run before Init. The flags are captured by value, so the
// stored functions stay valid after Stub returns.
void Stub(GameUi& ui, bool pipelineUp, bool dataUp) {
  ui.pipelineSetup = [pipelineUp](ui::UiDrawList&, Renderer*, TextureManager*) { return pipelineUp; };
  ui.resourceLoad = [dataUp](UiAssets&, Vfs*, TextureManager*) { return dataUp; };
}

TEST(GameUiObject, InitOutcomes) {
  const InitCase cases[] = {
      {"pipeline", false, true, false, false, "error ui: 2D pipeline setup failed"},
      {"data", true, false, false, true, "error ui: UI data missing"},
      {"ready", true, true, true, true, "info ui: game UI ready"},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the UI object and therefore destroyed after it, so the capture covers the
    // object's whole life.
    test::LogCapture log;
    GameUi ui;
    Stub(ui, c.pipelineUp, c.dataUp);
    EXPECT_EQ(ui.Init(nullptr, nullptr, nullptr), c.result);
    EXPECT_EQ(ui.ready, c.result);
    EXPECT_EQ(ui.pipeline != nullptr, c.pipelineKept);
    // Only a successful Init publishes the object: the "data" row has a pipeline but still leaves
    // Active null.
    EXPECT_EQ(GameUi::Active(), c.result ? &ui : nullptr);
    bool found = false;
    // Compares whole lines with their level, so a failure logged as info would not pass.
    for (const std::string& line : log.LevelLines()) found = found || line == c.line;
    EXPECT_TRUE(found) << c.line;
    if (c.result) {
      // Without resources the option menu's model is missing: a warning,
      // and the pictures are image 0.
      EXPECT_TRUE(log.Contains("ui: option menu model missing"));
      for (std::uint32_t image : ui.textSubImages) EXPECT_EQ(image, 0u);
      EXPECT_EQ(ui.noiseImage, 0u);
      // drawList is a plain pointer to the list that pipeline owns, so the two have to change
      // together.
      EXPECT_EQ(ui.drawList, ui.pipeline.get());
      // The demo UI and the theater's stored one, two sets over the
      // resources; the subtitles in English.
      ASSERT_NE(ui.demoUi, nullptr);
      ASSERT_NE(ui.storedDemoUi, nullptr);
      // The plain pointers are what the UI works through and the own... members hold the objects.
      // Right after Init each points at its namesake.
      EXPECT_EQ(ui.demoUi, ui.ownDemoUi.get());
      EXPECT_EQ(ui.storedDemoUi, ui.ownStoredDemoUi.get());
      EXPECT_NE(ui.demoUi, ui.storedDemoUi);
      EXPECT_EQ(ui.subtitles.Language(), 0);
    } else {
      EXPECT_EQ(ui.demoUi, nullptr);
    }
    // Also runs after the failed rows, so Shutdown has to cope with an object that is only partly
    // set up.
    ui.Shutdown();
    EXPECT_EQ(ui.pipeline, nullptr);
    EXPECT_FALSE(ui.ready);
    EXPECT_EQ(GameUi::Active(), nullptr);
  }
}

// Active is one pointer for the whole process, so this walks it through construction, Init, a
// rival object and destruction. The inner block ends without a Shutdown on ui: the last check
// passes only if the destructor clears the pointer.
TEST(GameUiObject, ActiveFollowsTheObject) {
  EXPECT_EQ(GameUi::Active(), nullptr);
  {
    GameUi ui;
    Stub(ui, true, true);
    // Construction alone does not register the object.
    EXPECT_EQ(GameUi::Active(), nullptr);
    ASSERT_TRUE(ui.Init(nullptr, nullptr, nullptr));
    EXPECT_EQ(GameUi::Active(), &ui);
    // A second object's failed Init leaves the first one active.
    GameUi other;
    Stub(other, false, true);
    EXPECT_FALSE(other.Init(nullptr, nullptr, nullptr));
    EXPECT_EQ(GameUi::Active(), &ui);
    // Shutting down an object that is not the active one must not clear the pointer to the one
    // that is.
    other.Shutdown();
    EXPECT_EQ(GameUi::Active(), &ui);
  }
  EXPECT_EQ(GameUi::Active(), nullptr);
}

// Init is called twice with no Shutdown between. The second set-up function records the list it is
// handed, which proves that the list set up is the one the object keeps and draws with.
TEST(GameUiObject, SecondInitReplacesThePipeline) {
  GameUi ui;
  Stub(ui, true, true);
  ASSERT_TRUE(ui.Init(nullptr, nullptr, nullptr));
  const ui::UiDrawList* first = ui.pipeline.get();
  ui::UiDrawList* seen = nullptr;
  ui.pipelineSetup = [&seen](ui::UiDrawList& list, Renderer*, TextureManager*) {
    seen = &list;
    return true;
  };
  ASSERT_TRUE(ui.Init(nullptr, nullptr, nullptr));
  EXPECT_EQ(seen, ui.pipeline.get());
  EXPECT_EQ(ui.drawList, ui.pipeline.get());
  EXPECT_NE(seen, nullptr);
  (void)first;
  ui.Shutdown();
  ui.Shutdown();  // harmless when repeated
  // The plain pointer must be cleared with its owner, or it would dangle once the list is gone.
  EXPECT_EQ(ui.drawList, nullptr);
}

// No Stub here, so the object's default set-up runs and fails on the null renderer. The pipeline
// is null afterwards, unlike in the "data" row above, where set-up had succeeded.
TEST(GameUiObject, RealPipelineSetupFailsWithoutARenderer) {
  test::LogCapture log;
  GameUi ui;
  EXPECT_FALSE(ui.Init(nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("ui: 2D pipeline setup failed"));
  EXPECT_EQ(ui.pipeline, nullptr);
  EXPECT_EQ(GameUi::Active(), nullptr);
}

// The number is written with two digits: 1 gives "01", while 10 needs no padding.
TEST(GameUiObject, PicturePaths) {
  EXPECT_EQ(GameUi::TextSubPath(1), "/Assets/qorv/effect/vfx_pic/text/text_sub01_alp.ftex");
  EXPECT_EQ(GameUi::TextSubPath(10), "/Assets/qorv/effect/vfx_pic/text/text_sub10_alp.ftex");
}

// Each kind of field merges by its own rule. An axis keeps the value of larger magnitude (0.3 and
// -0.5 give -0.5; -0.9 and 0.2 give -0.9), the wheel adds up (1 - 3 = -2), and flags, clicks and
// direction or music bits are united, so a press between two ticks is not lost.
TEST(GameUiObject, AddInputMerges) {
  GameUi ui;
  UiInput a;
  a.axisX = 0.3f;
  a.axisY = -0.9f;
  a.wheel = 1.0f;
  a.hasPointer = 1;
  a.pointerX = 4.0f;
  a.pointerY = -2.0f;
  a.flags[ui_flag::kAccept] = 1;
  a.clicks[ui_click::kClick] = 1;
  a.directionHold = ui_direction::kUp;
  a.music = ui_music::kBack;
  UiInput b;
  b.axisX = -0.5f;
  b.axisY = 0.2f;
  b.wheel = -3.0f;
  b.flags[ui_flag::kBack] = 1;
  b.armory[ui_armory::kAll] = 1;
  b.directionHold = ui_direction::kLeft;
  b.directionTap = ui_direction::kDown;
  b.music = ui_music::kLoop;
  ui.AddInput(a);
  // b comes second on purpose: its unset fields must not wipe what a left behind.
  ui.AddInput(b);
  const UiInput& p = ui.pendingInput;
  EXPECT_FLOAT_EQ(p.axisX, -0.5f);
  EXPECT_FLOAT_EQ(p.axisY, -0.9f);
  EXPECT_FLOAT_EQ(p.wheel, -2.0f);
  // b had no pointer: a's stays.
  EXPECT_EQ(p.hasPointer, 1);
  EXPECT_FLOAT_EQ(p.pointerX, 4.0f);
  EXPECT_FLOAT_EQ(p.pointerY, -2.0f);
  EXPECT_EQ(p.flags[ui_flag::kAccept], 1);
  EXPECT_EQ(p.flags[ui_flag::kBack], 1);
  EXPECT_EQ(p.clicks[ui_click::kClick], 1);
  EXPECT_EQ(p.armory[ui_armory::kAll], 1);
  EXPECT_EQ(p.directionHold, ui_direction::kUp | ui_direction::kLeft);
  EXPECT_EQ(p.directionTap, ui_direction::kDown);
  EXPECT_EQ(p.music, ui_music::kBack | ui_music::kLoop);

  // A tie keeps the pending value.
  UiInput tie;
  // 0.5 is as large as the pending -0.5, so only a strictly larger magnitude may replace it.
  tie.axisX = 0.5f;
  ui.AddInput(tie);
  EXPECT_FLOAT_EQ(ui.pendingInput.axisX, -0.5f);
}

// These calls work without Init, as they leave their request in fields of the object.
TEST(GameUiObject, EntryPoints) {
  GameUi ui;
  EXPECT_FALSE(ui.menuRequest);
  ui.RequestMenu();
  EXPECT_TRUE(ui.menuRequest);
  ui.ShowStartMessage(2, 4.0f);
  EXPECT_EQ(ui.startMessageKind, 2);
  EXPECT_FLOAT_EQ(ui.startMessageSeconds, 4.0f);
}

// Of three calls one is taken: the empty name and the copy of a waiting name are both refused, and
// a refusal writes no "queued" line.
TEST(GameUiObject, QueueNoticeLogsWhatTheQueueTakes) {
  test::LogCapture log;
  GameUi ui;
  ui.QueueNotice("");
  ui.QueueNotice("pc_notice_updated_support");
  ui.QueueNotice("pc_notice_updated_support");  // waiting already: one copy
  EXPECT_EQ(log.LinesStartingWith("notice: queued").size(), 1u);
  EXPECT_TRUE(log.Contains("notice: queued pc_notice_updated_support"));
  EXPECT_EQ(ui.notices.queue().size(), 1u);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

constexpr float kTick = 0.1f;
// Sets only the flow step; the remaining conditions keep their defaults, which the "playing" row
// below shows to be allowed.
const NoticeGate kPlaying{NoticeGate::kPlayingStep};

// Ticks of kTick until `seconds` have passed, with notices allowed or not.
void Tick(GameUi& ui, float seconds, bool fade) {
  // An opaque fade is the means of forbidding notices here, since the gate stays at kPlaying.
  ui.fadeColor.a = fade ? 1.0f : 0.0f;
  // Rounded, because a float quotient such as 1.3 / 0.1 may fall just under 13 and truncation
  // would then lose a tick.
  const int ticks = static_cast<int>(std::lround(seconds / kTick));
  for (int i = 0; i < ticks; ++i) ui.UpdateNotice(kPlaying, kTick);
}

TEST(GameUiNotices, ShownThenEnded) {
  test::LogCapture log;
  GameUi ui;
  ui.QueueNotice("n1");
  ui.UpdateNotice(kPlaying, 0.25f);  // first shown tick: timer 0
  EXPECT_TRUE(log.Contains("notice: shown n1"));
  // The first tick left the timer at 0, so 30 ticks of 0.25 s bring it to exactly the 7.5 s in the
  // log line.
  for (int i = 0; i < 30; ++i) ui.UpdateNotice(kPlaying, 0.25f);
  EXPECT_TRUE(log.Contains("notice: ended n1 after 7.5 s")) << log.Text();
  EXPECT_EQ(log.LinesStartingWith("notice: ended").size(), 1u);
  // Queued again after it ended: shown again.
  ui.QueueNotice("n1");
  ui.UpdateNotice(kPlaying, 0.25f);
  EXPECT_EQ(log.LinesStartingWith("notice: shown n1").size(), 2u);
}

// The same half opacity is met on the way in, at 0.25 s, and on the way out, half a second before
// the end at 7.5 s.
TEST(GameUiNotices, OpacityAtAQuarterSecondAndAtSevenSeconds) {
  GameUi ui;
  ui.QueueNotice("n");
  ui.UpdateNotice(kPlaying, 0.25f);  // first shown tick: timer 0
  ui.UpdateNotice(kPlaying, 0.25f);
  EXPECT_FLOAT_EQ(ui.notices.Opacity(), 0.5f);
  // One long step is enough: 0.25 + 6.75 = 7.0.
  ui.UpdateNotice(kPlaying, 6.75f);
  EXPECT_FLOAT_EQ(ui.notices.timer(), 7.0f);
  EXPECT_FLOAT_EQ(ui.notices.Opacity(), 0.5f);
}

// A notice interrupted at 1.2 s gets a fresh start, one interrupted at 2.5 s counts as read. The
// words "early" and "late" in the expected log lines are the notices' names.
TEST(GameUiNotices, TakenAwayEarlyStartsAgainLateIsCut) {
  {
    test::LogCapture log;
    GameUi ui;
    ui.QueueNotice("early");
    // 13 ticks, the first of which shows the notice at timer 0, leave 12 x 0.1 s.
    Tick(ui, 1.3f, false);  // timer 1.2 s
    Tick(ui, 0.5f, true);
    EXPECT_TRUE(log.Contains("notice: taken away early after 1.2 s, too soon to be read, it starts again"));
    // A single allowed tick shows it again, from 0 and not from 1.2 s.
    Tick(ui, 0.1f, false);
    EXPECT_FLOAT_EQ(ui.notices.timer(), 0.0f);
    EXPECT_EQ(log.LinesStartingWith("notice: shown early").size(), 2u);
  }
  {
    test::LogCapture log;
    GameUi ui;
    ui.QueueNotice("late");
    Tick(ui, 2.6f, false);  // timer 2.5 s
    Tick(ui, 0.5f, true);
    EXPECT_TRUE(log.Contains("notice: cut late after 2.5 s (taken away by a demo, a fade, a dialog or the photo "
                             "mode, not shown again)"));
    // 80 allowed ticks are longer than a full showing, so a restart would have left both a "shown"
    // and an "ended" line.
    Tick(ui, 8.0f, false);
    EXPECT_EQ(log.LinesStartingWith("notice: shown late").size(), 1u);
    EXPECT_EQ(log.LinesStartingWith("notice: ended").size(), 0u);
  }
}

// Each row starts from the allowed playing state and changes one condition or a small group. The
// setter gets both objects because the conditions are split between the UI and the gate.
TEST(GameUiNotices, AllowedOverItsConditions) {
  struct Case {
    const char* name;
    std::function<void(GameUi&, NoticeGate&)> set;
    bool allowed;
  };
  // A made-up, suitably aligned, non-null address: the check only needs a date to be present, and
  // nothing may dereference it.
  NerithDate* const someDate = reinterpret_cast<NerithDate*>(alignof(std::max_align_t));
  const Case cases[] = {
      {"playing", [](GameUi&, NoticeGate&) {}, true},
      {"other step", [](GameUi&, NoticeGate& g) { g.flowStep = 14; }, false},
      {"demo", [](GameUi&, NoticeGate& g) { g.demoPlaying = true; }, false},
      {"photo mode", [](GameUi& ui, NoticeGate&) { ui.photoMode = true; }, false},
      {"notice hold", [](GameUi& ui, NoticeGate&) { ui.noticeHold = true; }, false},
      {"date", [someDate](GameUi& ui, NoticeGate&) { ui.date = someDate; }, false},
      {"fade 0.49", [](GameUi& ui, NoticeGate&) { ui.fadeColor.a = 0.49f; }, true},
      {"fade 0.5", [](GameUi& ui, NoticeGate&) { ui.fadeColor.a = 0.5f; }, false},
      {"shader text", [](GameUi& ui, NoticeGate&) { ui.SetBootText("pc_boot_preparing_shaders\x1f" "50"); }, false},
      {"shader text cleared",
       [](GameUi& ui, NoticeGate&) {
         // The literal is split after \x1f because a hex escape takes every hex digit that
         // follows, and would swallow the "100".
         ui.SetBootText("pc_boot_preparing_shaders\x1f" "100");
         ui.SetBootText("");
       },
       true},
      {"save dialog", [](GameUi& ui, NoticeGate&) { ui.saveDialogText = "x"; }, false},
      {"menu opening", [](GameUi& ui, NoticeGate&) { ui.optionMenu.state = 1; }, false},
      {"menu open", [](GameUi& ui, NoticeGate&) { ui.optionMenu.state = 2; }, true},
      {"first boot menu",
       [](GameUi& ui, NoticeGate& g) {
         ui.optionMenu.state = 2;
         // An open menu alone is allowed, as the row above shows, so this flag is what turns the
         // answer.
         g.firstBootMenu = true;
       },
       false},
      {"pc page slot 18 true",
       [](GameUi& ui, NoticeGate& g) {
         ui.optionMenu.state = 2;
         g.pcPage = g.pcSlot18 = true;
       },
       false},
      {"pc page slot 18 false",
       [](GameUi& ui, NoticeGate& g) {
         ui.optionMenu.state = 2;
         g.pcPage = true;
       },
       true},
  };
  for (const Case& c : cases) {
    GameUi ui;
    NoticeGate gate = kPlaying;
    c.set(ui, gate);
    EXPECT_EQ(ui.NoticesAllowed(gate), c.allowed) << c.name;
    // Removes the made-up address before the object is destroyed, so the destructor never meets
    // it.
    ui.date = nullptr;
  }
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// Frame options 0.05 s apart with a fixed seed: where the flash lands and
// what it marks.
struct Flashes {
  // One place for each tick that marked anything, while marks can gain two strings in such a tick;
  // the sizes therefore differ.
  std::vector<std::array<float, 2>> places;
  std::vector<std::string> marks;
};

Flashes RunFlashes(const std::vector<SubliminalOption>& options, bool paused = false) {
  // Seeded on every run, since the random source is not part of the GameUi: without this a second
  // run would carry on the sequence of the first.
  SetFixedSeed(1234);
  GameUi ui;
  Flashes out;
  for (const SubliminalOption& o : options) {
    // A tick counts as a flash when the list of marks has grown during it.
    const std::size_t before = out.marks.size();
    ui.UpdateSubliminal(o, 0.05f, paused, [&out](std::string_view m) { out.marks.emplace_back(m); });
    if (out.marks.size() != before) out.places.push_back(ui.flash.position());
  }
  return out;
}

TEST(GameUiSubliminal, FixedSeedLandsTheSameAndASecondSettingMoves) {
  // Index 2 set, held for two ticks, then set again (its time back to 0).
  const std::vector<SubliminalOption> options = {
      {2, false, false, 0.0f}, {2, false, false, 0.05f}, {2, false, false, 0.0f}};
  const Flashes a = RunFlashes(options);
  const Flashes b = RunFlashes(options);
  // Three ticks give two flashes: time 0 starts one, 0.05 holds it, and the return to 0 starts
  // another. Index 2 is marked as "sub:3" because the pictures count from 1.
  ASSERT_EQ(a.places.size(), 2u);
  EXPECT_EQ(a.places, b.places);
  EXPECT_NE(a.places[0], a.places[1]);
  EXPECT_EQ(a.marks, (std::vector<std::string>{"noise", "sub:3", "noise", "sub:3"}));
  for (const auto& p : a.places) {
    EXPECT_GE(p[0], 0.0f);
    EXPECT_LT(p[0], 1.0f);
    EXPECT_GE(p[1], 0.0f);
    EXPECT_LT(p[1], 1.0f);
  }
}

// With the no-string flag set the "sub:5" mark that index 4 would bring is dropped, but the noise
// mark stays. The log line carries the raw index.
TEST(GameUiSubliminal, NoStringMarksOnlyTheNoiseAndLogs) {
  test::LogCapture log;
  const Flashes f = RunFlashes({{4, true, true, 0.0f}});
  EXPECT_EQ(f.marks, (std::vector<std::string>{"noise"}));
  EXPECT_EQ(log.LinesStartingWith("ui: subliminal image 4 flag true no string true at (").size(), 1u);
}

TEST(GameUiSubliminal, TheFlashHoldsThreeSecondsAndPausedTicksDoNotStepIt) {
  SetFixedSeed(7);
  GameUi ui;
  // Starts the flash with a step of 0 and no mark callback, so the phase read below is the
  // starting one.
  ui.UpdateSubliminal({1, false, false, 0.0f}, 0.0f, false, {});
  EXPECT_FLOAT_EQ(ui.flash.image().hold.duration, 3.0f);
  EXPECT_EQ(ui.flash.kind(), 1);
  const float phase = ui.flash.flickerPhase();
  // The option's own time moves on to 0.1 here, yet the paused flag alone must keep the flicker
  // still.
  ui.UpdateSubliminal({1, false, false, 0.1f}, 0.1f, true, {});
  EXPECT_FLOAT_EQ(ui.flash.flickerPhase(), phase);
  ui.UpdateSubliminal({1, false, false, 0.2f}, 0.1f, false, {});
  EXPECT_NE(ui.flash.flickerPhase(), phase);
  // No option: no new flash.
  ui.UpdateSubliminal({-1, false, false, 0.0f}, 0.1f, false, [](std::string_view) { FAIL(); });
}

// Indices 0 to 9 stand for pictures 1 to 10, so 10 is the first one outside. Such an option leaves
// no trace at all: no noise mark, no fixed-image kind and no visible image.
TEST(GameUiSubliminal, AnOptionPastTheNumberedPicturesStartsNoFlash) {
  for (const std::int32_t index : {10, 11, 1000}) {
    SetFixedSeed(7);
    GameUi ui;
    std::vector<std::string> marks;
    ui.UpdateSubliminal({index, true, false, 0.0f}, 0.05f, false,
                        [&marks](std::string_view m) { marks.emplace_back(m); });
    EXPECT_EQ(marks, std::vector<std::string>{}) << index;
    EXPECT_NE(ui.flash.kind(), SubliminalFlash::kFixedImageKind) << index;
    EXPECT_LE(ui.flash.image().value, 0.0f) << index;
  }
  // The last numbered picture still flashes.
  const Flashes last = RunFlashes({{9, false, false, 0.0f}});
  EXPECT_EQ(last.marks, (std::vector<std::string>{"noise", "sub:10"}));
}

}  // namespace
}  // namespace hv::game
