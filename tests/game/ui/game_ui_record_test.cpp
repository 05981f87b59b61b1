// The recording of the game UI's 2D layer: which steps run in which order,
// the split around the film grain, the VR view, the canvas and the pieces
// the recording draws itself; and the tick's is-playing callback.
#include "game/ui/game_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "game/audio_interface/game_audio.h"
#include "game/date/nerith_date.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/ui_writers.h"
#include "text/localize.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Part = GameUi::Part;
using Steps = std::vector<std::pair<std::int32_t, int>>;

// Graph resources that have no models: a graph with no layouts still counts.
class NoModels : public ui::UiGraphResources {
 public:
  const ui::UifModel* Model(std::string_view) override { return nullptr; }
  std::unique_ptr<ui::UiGraphInstance> CreateInstance(const ui::UifModel&) override { return nullptr; }
};

class GameUiRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.ready = true;
    ui.drawList = &list;
    ui.trace = &trace;
  }

  // Every step's condition on, outside the logo and ending phases.
  void Busy() {
    // The notice first: it shows from the tick that allows it, before the
    // fade, the menu and the date below hold notices back.
    NoticeGate playing;
    playing.flowStep = NoticeGate::kPlayingStep;
    ui.QueueNotice("pc_credits_thanks");
    ui.UpdateNotice(playing, 0.0f);
    ui.overlayName = "overlay";
    ui.captions.push_back({"pc_cap_chime", 1, 1.0f});
    ui.dateHintEdges = 0.5f;
    ui.letterboxAspect = 2.39f;
    ui.fadeColor = {0.0f, 0.0f, 0.0f, 0.5f};
    ui.fadeSort = 180;
    ui.optionMenu.state = 2;
    ui.supportPlace = 1;
    ui.theaterTitle = "title";
    ui.titleImage = 7;
    ui.titleTime = 1.0f;
    ui.bootMessage = "pc_boot";
    ui.saveIcon.Show(false);
    ui.saveDialogText = "saved";
    ui.creditsTime = 0.0f;
    ui.endingSkipVisibility = 1.0f;
    ui.speedrunShown = true;
    ui.frameRateShown = true;
    ui.survivalHud.shown = true;
    ui.date = &date;
    files = std::make_shared<test::MemoryOverrides>();
    test::ui::UigbSpec graph;
    graph.names = test::ui::UigbClassNames();
    graph.nodes = {test::ui::StartEvent(1)};
    files->Put("/ui/demo.uigb", test::ui::WriteUigb(graph).bytes);
    vfs.SetOverrides(files);
    graphs = std::make_unique<ui::UiGraphStore>(ui::UiGraphStore::Services{&vfs, &noModels, nullptr, nullptr});
    ASSERT_TRUE(graphs->CreateDemoGraph("cs", 5, "/ui/demo.uigb"));
    ui.demoUi = graphs.get();
  }

  void Record(Part part, gpu::Extent2D extent = {1280, 720}) {
    trace.steps.clear();
    ui.Record(commands, {}, extent, part);
  }

  GameUi ui;
  ui::UiDrawList list;
  GameUi::RecordTrace trace;
  test::FakeCommandList commands;
  NerithDate date{nullptr, nullptr, nullptr, nullptr};
  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  NoModels noModels;
  std::unique_ptr<ui::UiGraphStore> graphs;
};

TEST_F(GameUiRecordTest, ABusyFrameRunsEveryStepInSortOrder) {
  Busy();
  Record(Part::Whole);
  // Equal sort values keep the table's order: subtitles before captions,
  // the menu before its support button. The open menu keeps the survival
  // HUD, the credits, the timer and the counter out.
  EXPECT_EQ(trace.steps, (Steps{{100, 1},   {128, 2},   {129, 3},   {150, 6},   {151, 4},     {151, 5},
                                {169, 23},  {170, 7},   {171, 9},   {171, 10},  {172, 22},    {180, 8},
                                {181, 12},  {207, 13},  {208, 11},  {209, 15},  {17000, 18},  {20000, 16},
                                {1000000, 14}}));
  // Closed, the menu's two steps give way to those four: the timer before
  // the counter.
  ui.optionMenu.state = 0;
  Record(Part::Whole);
  EXPECT_EQ(trace.steps, (Steps{{100, 1},    {128, 2},    {129, 3},    {150, 6},    {151, 4},   {151, 5},
                                {169, 23},   {170, 7},    {172, 22},   {173, 21},   {180, 8},   {181, 12},
                                {207, 13},   {208, 11},   {209, 15},   {17000, 18}, {18000, 17}, {19000, 19},
                                {19000, 20}, {20000, 16}, {1000000, 14}}));
}

TEST_F(GameUiRecordTest, TheLogoAndEndingPhasesLiftSubtitlesAboveTheSaveIcon) {
  Busy();
  ui.subtitlesOnTop = true;
  ui.fadeSort = 250;
  Record(Part::Lower);
  const Steps& s = trace.steps;
  const auto at = [&s](int step) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i].second == step) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_EQ(s[at(4)].first, 210);
  EXPECT_EQ(s[at(5)].first, 210);
  EXPECT_EQ(at(4) + 1, at(5));
  EXPECT_GT(at(4), at(15));  // above the save icon (209)
  EXPECT_GT(at(8), at(5));   // the fade at 250 after them
}

TEST_F(GameUiRecordTest, LowerSplitsBeforeTheFirstStepOf200AndUpperRecordsTheRest) {
  struct Case {
    const char* name;
    std::int32_t fadeSort;
    bool bootMessage;
    bool pending;
  };
  // Commands in a 1280 x 720 window: the overlay picture (1, no strips),
  // the letterbox (2), the fade (1), the boot message's black (1).
  // A fade of exactly 200 (the logo and ending phases) is above the split:
  // it draws over the grain.
  for (const Case c : {Case{"fade below", 150, true, true}, Case{"fade just below", 199, true, true},
                       Case{"fade at exactly 200", 200, true, true}, Case{"fade above", 300, true, true},
                       Case{"nothing above", 150, false, false}}) {
    SCOPED_TRACE(c.name);
    ui.overlayName = "overlay";
    ui.letterboxAspect = 2.39f;
    ui.fadeColor = {1.0f, 1.0f, 1.0f, 1.0f};
    ui.fadeSort = c.fadeSort;
    ui.bootMessage = c.bootMessage ? "pc_boot" : "";
    Record(Part::Lower);
    const std::uint32_t below = c.fadeSort < 200 ? 4u : 3u;
    EXPECT_EQ(list.Commands().size(), c.bootMessage ? 5u : 4u);
    EXPECT_EQ(list.splitIndex, c.pending ? below : ui::UiDrawList::kNoSplit);
    EXPECT_EQ(ui.upperPending, c.pending);
    Record(Part::Upper);
    EXPECT_TRUE(trace.steps.empty());  // no step runs in the upper part
    EXPECT_EQ(ui.upperPending, c.pending);
  }
}

TEST_F(GameUiRecordTest, StepsAbove200ThatDrawNothingLeaveNothingPending) {
  ui.theaterTitle = "title";  // 208: its piece draws nothing yet
  ui.fadeColor = {0.0f, 0.0f, 0.0f, 1.0f};
  ui.fadeSort = 100;
  Record(Part::Lower);
  EXPECT_EQ(trace.steps, (Steps{{100, 8}, {128, 2}, {129, 3}, {151, 4}, {208, 11}}));
  EXPECT_EQ(list.splitIndex, 1u);
  EXPECT_FALSE(ui.upperPending);
}

TEST_F(GameUiRecordTest, WholeRecordsEverythingAndLeavesThePendingFlag) {
  ui.bootMessage = "pc_boot";
  ui.upperPending = true;
  Record(Part::Whole);
  EXPECT_EQ(list.splitIndex, ui::UiDrawList::kNoSplit);
  EXPECT_TRUE(ui.upperPending);
  EXPECT_TRUE(ui.drewContent);
}

TEST_F(GameUiRecordTest, NotReadyOrNoDrawListRecordsNothing) {
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    ui.ready = ready;
    ui.drawList = ready ? nullptr : &list;
    ui.upperPending = true;
    ui.bootMessage = "pc_boot";
    for (const Part part : {Part::Lower, Part::Upper, Part::Whole}) {
      ui.upperPending = true;
      Record(part);
      EXPECT_FALSE(ui.upperPending);
      EXPECT_TRUE(trace.steps.empty());
      EXPECT_FALSE(ui.canvasValid);
    }
  }
}

TEST_F(GameUiRecordTest, UpperNeverBeginsAFrame) {
  ui.bootMessage = "pc_boot";
  ui.fadeColor = {0.0f, 0.0f, 0.0f, 1.0f};
  ui.fadeSort = 100;
  Record(Part::Lower);
  ASSERT_TRUE(ui.upperPending);
  const std::size_t commandsBefore = list.Commands().size();
  ui.bootMessage.clear();
  Record(Part::Upper, {640, 360});
  EXPECT_EQ(list.Commands().size(), commandsBefore);
  EXPECT_EQ(list.Extent().width, 1280u);
  EXPECT_EQ(ui.canvas.scale, 1.0f);
}

TEST_F(GameUiRecordTest, TheVrViewKeepsScreenPiecesOutAndRecordsInLayerMode) {
  Busy();
  ui.vrView = true;
  Record(Part::Whole);
  // With the menu open: no captions, hint vignette, letterbox, fade, menu
  // support button, support notice or ending-skip prompt.
  EXPECT_EQ(trace.steps, (Steps{{100, 1},  {128, 2},  {129, 3},  {151, 4},  {169, 23},   {171, 9},
                                {181, 12}, {207, 13}, {208, 11}, {209, 15}, {20000, 16}, {1000000, 14}}));
  ui.optionMenu.state = 0;
  Record(Part::Whole);  // closed: no frame-rate counter either
  EXPECT_EQ(trace.steps, (Steps{{100, 1},   {128, 2},    {129, 3},    {151, 4},    {169, 23},
                                {173, 21},  {181, 12},   {207, 13},   {208, 11},   {209, 15},
                                {18000, 17}, {19000, 19}, {20000, 16}, {1000000, 14}}));
  EXPECT_EQ(list.layerMode, 1);
  ui.vrView = false;
  Record(Part::Whole);
  EXPECT_EQ(list.layerMode, 0);
}

TEST_F(GameUiRecordTest, CoversAndTheMenuHideTheirSteps) {
  ui.survivalHud.shown = true;
  ui.survivalHud.dead = true;
  Record(Part::Whole);
  EXPECT_EQ(trace.steps, (Steps{{151, 4}, {173, 21}}));
  ui.survivalHud.dead = false;
  ui.survivalHud.suppressed = true;
  Record(Part::Whole);
  EXPECT_EQ(trace.steps, (Steps{{151, 4}}));
  ui.survivalHud = {};
  ui.optionMenu.state = 1;
  ui.menuHold = true;
  ui.supportPlace = 1;
  ui.creditsTime = 2.0f;
  ui.speedrunShown = true;
  Record(Part::Whole);
  EXPECT_EQ(trace.steps, (Steps{{128, 2}, {129, 3}, {151, 4}}));
}

TEST_F(GameUiRecordTest, TheCanvasAndTheFrameValues) {
  struct Case {
    gpu::Extent2D extent;
    float scale;
    glm::vec2 offset;
    std::size_t draws;  // the overlay picture and its strips
  };
  ui.overlayName = "overlay";
  for (const Case c : {Case{{1280, 720}, 1.0f, {0.0f, 0.0f}, 1}, Case{{2560, 1080}, 1.5f, {320.0f, 0.0f}, 3},
                       Case{{1280, 1024}, 1.0f, {0.0f, 152.0f}, 3}}) {
    SCOPED_TRACE(c.extent.width);
    Record(Part::Whole, c.extent);
    EXPECT_TRUE(ui.canvasValid);
    EXPECT_FLOAT_EQ(ui.canvas.scale, c.scale);
    EXPECT_EQ(ui.canvas.offset, c.offset);
    EXPECT_EQ(list.canvasOffset, c.offset);
    EXPECT_FLOAT_EQ(list.inverseCanvasHeight, 1.0f / (c.scale * 720.0f));
    ASSERT_EQ(list.Commands().size(), c.draws);
  }
  // The strips of the wide window: 320 pixels either side.
  Record(Part::Whole, {2560, 1080});
  const auto& v = list.Vertices();
  ASSERT_EQ(v.size(), 18u);
  EXPECT_EQ(v[6].position, glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(v[8].position, glm::vec2(320.0f, 1080.0f));
  EXPECT_EQ(v[12].position, glm::vec2(2240.0f, 0.0f));
  EXPECT_EQ(v[14].position, glm::vec2(2560.0f, 1080.0f));
  EXPECT_EQ(list.States()[1].effect, static_cast<float>(ui::kUiEffectFill));
  // A zero extent: scale 0, and the inverse height stays finite.
  Record(Part::Whole, {0, 0});
  EXPECT_FLOAT_EQ(list.inverseCanvasHeight, 1.0f);
}

TEST_F(GameUiRecordTest, TheTitlePictureFadesOverItsLastSixTenths) {
  ui.titleImage = 9;
  for (const auto& [time, alpha] : {std::pair{4.0f, 1.0f}, std::pair{0.6f, 1.0f}, std::pair{0.3f, 0.5f}}) {
    ui.titleTime = time;
    Record(Part::Whole);
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_FLOAT_EQ(list.Vertices()[0].colour.a, alpha);
    EXPECT_EQ(list.States()[0].images[0], 9u);
  }
  ui.titleTime = 0.0f;
  Record(Part::Whole);
  EXPECT_EQ(trace.steps, (Steps{{128, 2}, {129, 3}, {151, 4}}));  // no title picture
}

TEST_F(GameUiRecordTest, TheBootMessageIsBlackEvenWithoutAFont) {
  ui.bootMessage = "pc_boot";
  Record(Part::Whole, {1920, 1080});
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(list.Vertices()[0].colour, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(list.Vertices()[2].position, glm::vec2(1920.0f, 1080.0f));
}

TEST_F(GameUiRecordTest, TheFadeIsClampedAndCoversTheWindow) {
  ui.fadeColor = {0.2f, 0.4f, 0.6f, 3.0f};
  ui.fadeSort = 100;
  Record(Part::Whole, {800, 600});
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(list.Vertices()[0].colour, glm::vec4(0.2f, 0.4f, 0.6f, 1.0f));
  EXPECT_EQ(list.Vertices()[2].position, glm::vec2(800.0f, 600.0f));
}

TEST_F(GameUiRecordTest, TheMenuSupportButtonFollowsTheMenusOpening) {
  // Opening without a set-in counts as fully open.
  ui.optionMenu.state = 1;
  ui.supportPlace = 1;
  Record(Part::Whole);
  EXPECT_EQ(ui.supportShownAt, 0);  // no font here: nothing drawn, so nothing to click
  EXPECT_EQ(trace.supportText, Localize("pc_support_patreon", 0));
  EXPECT_EQ(trace.supportAnchor, glm::vec2(1198.0f, 670.0f));
  EXPECT_EQ(trace.supportMode, 2);
  EXPECT_FLOAT_EQ(trace.supportOpacity, 1.0f);
}

TEST_F(GameUiRecordTest, TheDateSoftensItsFlashesWithReducedFlashing) {
  ui.date = &date;
  for (const std::uint8_t reduced : {1, 0}) {
    ui.reducedFlashing = reduced;
    Record(Part::Whole, {1280, 720});
    EXPECT_EQ(date.softenedFlashes, reduced != 0);
  }
}

TEST_F(GameUiRecordTest, TheDateGetsTheNoisePicturesAndTheAspect) {
  // In its intro's static lines (a date not chosen from the menu, half a
  // second in) the date draws the noise picture with the state it is given.
  ui.date = &date;
  ui.noiseImage = 11;
  ui.noiseNormalImage = 12;
  date.phaseTime = 0.5f;
  for (const auto& [extent, ratio] : {std::pair{gpu::Extent2D{2560, 1080}, (2560.0f / 1080.0f) / 1.7777778f},
                                      std::pair{gpu::Extent2D{1280, 720}, 1.0f},
                                      std::pair{gpu::Extent2D{1280, 0}, 1.0f}}) {
    Record(Part::Whole, extent);
    EXPECT_EQ(date.screenSize, glm::vec2(static_cast<float>(extent.width), static_cast<float>(extent.height)));
    EXPECT_TRUE(date.pointerEnabled);
    int lines = 0;
    for (const ui::UiDrawState& s : list.States()) {
      if (s.effect != static_cast<float>(ui::kUiEffectStaticLines)) continue;
      ++lines;
      EXPECT_EQ(s.images[0], 11u);
      EXPECT_EQ(s.images[1], 12u);
      EXPECT_FLOAT_EQ(s.effectParameters[4], 1.0f);
      EXPECT_FLOAT_EQ(s.effectParameters[5], 1.0f);
      EXPECT_FLOAT_EQ(s.effectParameters[6], ratio);
      EXPECT_FLOAT_EQ(s.effectParameters[7], 0.0f);
    }
    EXPECT_GT(lines, 0) << extent.width << "x" << extent.height;
  }
}

TEST(GameUiPieces, LetterboxHeights) {
  struct Case {
    float w, h, ratio, bar;
  };
  for (const Case c : {Case{1280, 720, 2.39f, 92}, Case{1920, 1080, 1.85f, 21}, Case{1280, 720, 1.7f, 0},
                       Case{1280, 720, 0.0f, 0}, Case{1280, 0, 2.39f, 0}, Case{2560, 1080, 2.39f, 4},
                       Case{2580, 1080, 2.39f, 0}}) {
    EXPECT_EQ(LetterboxHeight(c.w, c.h, c.ratio), c.bar) << c.w << "x" << c.h << " @" << c.ratio;
  }
}

TEST(GameUiPieces, BackdropSidesOnlyWithColourAndRoom) {
  struct Case {
    gpu::Extent2D extent;
    float alpha;
    std::size_t fills;
  };
  for (const Case c : {Case{{2560, 1080}, 1.0f, 2}, Case{{2560, 1080}, 0.0f, 0}, Case{{1280, 720}, 1.0f, 0},
                       Case{{1281, 720}, 1.0f, 0}, Case{{1282, 720}, 1.0f, 2}}) {
    SCOPED_TRACE(c.extent.width);
    ui::UiDrawList list;
    list.BeginFrame(c.extent);
    DrawBackdropSides(list, FitUiCanvas(c.extent.width, c.extent.height), {0.5f, 0.0f, 0.0f, c.alpha});
    EXPECT_EQ(list.Commands().size(), c.fills);
  }
}

struct PlayingAudio final : GameAudio {
  std::vector<PlayingId> asked;
  PlayingId PostEvent(std::string_view, GameObject) override { return 0; }
  PlayingId PostEventId(std::uint32_t, GameObject) override { return 0; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(PlayingId id) override {
    asked.push_back(id);
    return id == 7;
  }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override {}
  void Update(double) override {}
};

TEST(GameUiPieces, TheIsPlayingCallbackAsksTheGameAudio) {
  PlayingAudio audio;
  const auto playing = GameUi::IsPlayingCallback(&audio);
  EXPECT_TRUE(playing(7));
  EXPECT_FALSE(playing(8));
  EXPECT_EQ(audio.asked, (std::vector<PlayingId>{7, 8}));
  EXPECT_FALSE(GameUi::IsPlayingCallback(nullptr)(7));
}

}  // namespace
}  // namespace hv::game
