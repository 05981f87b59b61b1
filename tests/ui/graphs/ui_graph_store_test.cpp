// The UI graph store with stand-ins for the game UI, the game session, the
// cutscene player, the seeds and the extras: cached loading, cutscene UI
// graphs and their actions, the functor queue, closing with the cutscene,
// drawing, and the bug screens with their wait.
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "support/formats/log_capture.h"
#include "support/ui/ui_writers.h"
#include "support/ui_graphs/fake_services.h"
#include "support/vfs/fake_overrides.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"

namespace hv::ui {
namespace {

using namespace hv::test::ui;

// The first three keys are free choices of this test that DemoGraph wires to its events. The event
// of kKeyNowhere exists, but its action names an animation that none of the layouts has.
constexpr std::uint64_t kKeyHide = 0x0000AAAA0001ULL;
constexpr std::uint64_t kKeyHud = 0x0000AAAA0002ULL;
constexpr std::uint64_t kKeyNowhere = 0x0000AAAA0003ULL;
// These two have to equal the event keys the store looks up for bug screens 0 and 3. With other
// values FireEvent would find no event for those screens and their tests would fail.
constexpr std::uint64_t kScreen0Key = 0x119CABD7B66AULL;
constexpr std::uint64_t kScreen3Key = 0xF89D156E5DA1ULL;

// Animation files address a node by the 32-bit hash of its name, while the model lists the 48-bit
// hash. Key32("frame") therefore has to be built from the same text as the name in PanelModel, or
// the track moves nothing.
std::uint32_t Key32(const char* name) { return HashName32(name); }

// A root "frame" with two children. The node order fixes the positions the tests read in nodeFlags
// and States(): 0 is frame, 1 the target of bug screen 6, 2 hideMe.
std::vector<std::uint8_t> PanelModel() {
  UifContent fixture;
  fixture.names = {HashName48("frame"), kBugScreen6Target, HashName48("hideMe")};
  UifNodeSpec frame;
  UifNodeSpec target;
  target.id = 1;
  target.parentId = 0;
  UifNodeSpec hide;
  hide.id = 2;
  hide.parentId = 0;
  fixture.nodes = {frame, target, hide};
  return WriteUif(fixture).bytes;
}

// One track on one node, with a key of all zeros at frame 0 and a key of all ones at the last
// frame, so the value read back equals the fraction played: frame 15 of 30 gives 0.5. The last
// key's time is stored in a byte, so frames must stay at or below 255.
std::vector<std::uint8_t> Animation(std::uint32_t group, std::uint32_t track, std::uint32_t frames) {
  UiaNodeSpec node;
  node.key = group;
  UiaTrackSpec t;
  t.keys = {{0, {0, 0, 0, 0}}, {static_cast<std::uint8_t>(frames), {1, 1, 1, 1}}};
  node.block = UiaBlockSpec{frames, {{track, 0, {t}}}, std::nullopt};
  return WriteUia({node}).bytes;
}

// Names 0-3 classes, then "open" 4, "close" 5, "hudAnim" 6, "menu" 7,
// "hud" 8, "hideMe" 9, "nowhere" 10.
std::vector<std::uint8_t> DemoGraph() {
  UigbSpec fixture;
  fixture.names = UigbClassNames();
  // The actions below refer to these names by index, so a new name belongs at the end. Inserted
  // earlier, it would shift the indices and the actions would point at the wrong animation or
  // layout.
  for (const char* name : {"open", "close", "hudAnim", "menu", "hud", "hideMe", "nowhere"}) {
    fixture.names.push_back(HashName48(name));
  }
  // Only the first three strings count as layouts, which is why the tests expect three layout
  // paths. The fixture stores no file for gone.uilb, so that layout exists in the graph without
  // content.
  fixture.strings = {"/ui/menu.uilb", "/ui/hud.uilb", "/ui/gone.uilb", "not a layout"};
  // The list in braces on an action holds the ids of the events that run it. Firing kKeyHide
  // (event 2), for instance, runs actions 11 and 12: one hides the node hideMe in the menu layout,
  // the other hides the hud layout as a whole.
  fixture.nodes = {
      StartEvent(1),
      PlayAction(10, 4, {1}, 1.5f, true),
      KeyedEvent(2, kKeyHide),
      ShowAction(11, 7, HashName48("hideMe"), false, {2}),
      ShowAction(12, 8, kWholeLayoutTarget, false, {2}),
      KeyedEvent(3, kScreen0Key),
      ShowAction(13, 7, kBugScreen6Target, false, {3}),
      ShowAction(14, 7, HashName48("hideMe"), true, {3}),
      KeyedEvent(4, kScreen3Key),
      PlayAction(15, 5, {4}),
      KeyedEvent(5, kKeyHud),
      PlayAction(16, 6, {5}),
      KeyedEvent(6, kKeyNowhere),
      PlayAction(17, 10, {6}),
      KeyedEvent(7, kBugScreenEndEvent),
      ShowAction(18, 8, HashName48("hud"), true, {7}),
  };
  return WriteUigb(fixture).bytes;
}

// The first two elements use the panel model and the third a model the resources lack, so the
// layout yields two parts. Only "open" is listed by an element, the first one and the one without
// a model; "close" is listed by none and so plays on every part. "open" joins two files at speed
// 2, and "broken" points at a file that does not parse.
std::vector<std::uint8_t> MenuLayout() {
  UilbSpec fixture;
  fixture.names = {HashName48("open"), HashName48("close"), HashName48("broken")};
  fixture.strings = {"/ui/panel.uif", "/ui/missing.uif", "/ui/open.uia", "/ui/open2.uia", "/ui/close.uia", "/ui/bad.uia"};
  fixture.elements = {{0, {0, 0, 0}, {0}}, {0, {1, 0, 0}, {}}, {1, {2, 0, 0}, {0}}};
  fixture.animations = {{0, 2, 3, 2.0f}, {1, 4, kNoIndex, 1.0f}, {2, 5, kNoIndex, 1.0f}};
  return WriteUilb(fixture).bytes;
}

// Neither element lists hudAnim, so playing it reaches both parts.
std::vector<std::uint8_t> HudLayout() {
  UilbSpec fixture;
  fixture.names = {HashName48("hudAnim")};
  fixture.strings = {"/ui/panel.uif", "/ui/hud.uia"};
  fixture.elements = {{0, {0, 0, 0}, {}}, {0, {0, 0, 0}, {}}};
  fixture.animations = {{0, 1, kNoIndex, 1.0f}};
  return WriteUilb(fixture).bytes;
}

// Serves the graph, layout and animation files from memory and the panel model from the fake
// resources. The store gets its services once, at construction, but the fake game is handed to
// each Update call, so a test can change cutscene states, rate and queue between updates.
class UiGraphStoreTest : public ::testing::Test {
 protected:
  UiGraphStoreTest() {
    files_ = std::make_shared<test::FakeOverrides>();
    files_->Set("/ui/demo.uigb", DemoGraph());
    files_->Set("/ui/menu.uilb", MenuLayout());
    files_->Set("/ui/hud.uilb", HudLayout());
    files_->Set("/ui/open.uia", Animation(Key32("frame"), kUiaTranslation, 30));
    files_->Set("/ui/open2.uia", Animation(Key32("frame"), kUiaScale, 30));
    files_->Set("/ui/close.uia", Animation(Key32("hideMe"), kUiaColour, 30));
    files_->Set("/ui/hud.uia", Animation(Key32("frame"), kUiaColour, 6));
    // Three bytes that cannot be a UIA file, for the case where a file is found but fails to
    // parse.
    files_->Set("/ui/bad.uia", {1, 2, 3});
    vfs_.SetOverrides(files_);
    UifModel panel;
    EXPECT_TRUE(panel.Load(ByteSpan(PanelModel())));
    // Models reach the store through the resources and not through the file overrides. missing.uif
    // is added to neither, which makes the menu's third element give no part.
    resources_.AddModel("/ui/panel.uif", std::move(panel));
    store_ = std::make_unique<UiGraphStore>(UiGraphStore::Services{&vfs_, &resources_, &seeds_, &extras_});
  }

  // The graph must exist, since the lookup result is dereferenced unchecked. An unknown name
  // records a test failure and returns the first layout, so that the caller still has a valid
  // reference. The reference points into the graph and dies when that graph is replaced, closed or
  // cleared.
  DemoUiLayout& LayoutOf(std::uint64_t id, const char* name) {
    for (DemoUiLayout& layout : store_->FindDemoGraph(id)->layouts) {
      if (layout.name == HashName48(name)) return layout;
    }
    ADD_FAILURE() << name;
    return store_->FindDemoGraph(id)->layouts.front();
  }
  // The cast holds because the parts are made by FakeResources, which hands out FakeInstance
  // objects.
  FakeInstance& InstanceOf(DemoUiPart& part) { return static_cast<FakeInstance&>(*part.instance); }
  // Only queues the event, as the game would; it runs in the next Update. Tests that need the
  // result at once, or want to choose the bug screen themselves, call FireEvent instead.
  void Event(std::uint64_t id, std::uint64_t key) {
    game_.queue.push_back({"", kFireEventFunctor, id, "", key});
  }

  test::LogCapture log_;
  std::shared_ptr<test::FakeOverrides> files_;
  Vfs vfs_;
  FakeResources resources_;
  FakeSeeds seeds_;
  FakeExtras extras_;
  FakeGame game_;
  // Declared last so that it is destroyed first: the store holds the addresses of the members
  // above.
  std::unique_ptr<UiGraphStore> store_;
};

TEST_F(UiGraphStoreTest, CachesWhatLoadedAndRetriesWhatFailed) {
  const auto graph = store_->Graph("/ui/demo.uigb");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->layoutPaths.size(), 3u);
  // Counted after the graph has loaded. The five calls that follow ask for two new files,
  // menu.uilb and open.uia, so the count may rise by exactly two; anything more means a cache was
  // missed.
  const int asked = files_->Asked();
  EXPECT_EQ(store_->Graph("/ui/demo.uigb"), graph);
  EXPECT_EQ(store_->Layout("/ui/menu.uilb"), store_->Layout("/ui/menu.uilb"));
  const UiaAnimation* open = store_->Animation("/ui/open.uia");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(store_->Animation("/ui/open.uia"), open);
  EXPECT_EQ(files_->Asked(), asked + 2);

  EXPECT_EQ(store_->Graph("/ui/none.uigb"), nullptr);
  EXPECT_TRUE(log_.Contains("ui: graph /ui/none.uigb: not found"));
  EXPECT_EQ(store_->Animation("/ui/bad.uia"), nullptr);
  EXPECT_TRUE(log_.Contains("ui: animation /ui/bad.uia: not a UIA file"));
  EXPECT_EQ(store_->Layout("/ui/open.uia"), nullptr);
  EXPECT_TRUE(log_.Contains("ui: layout /ui/open.uia: not a UILB file"));
  // A failed load is not remembered, so asking again goes back to the file. A file that is
  // corrected while the program runs can therefore still load.
  const int before = files_->Asked();
  EXPECT_EQ(store_->Animation("/ui/bad.uia"), nullptr);  // read again
  EXPECT_EQ(files_->Asked(), before + 1);

  // With no file system at all the store reports a missing graph by returning null.
  UiGraphStore noFiles(UiGraphStore::Services{});
  EXPECT_EQ(noFiles.Graph("/ui/demo.uigb"), nullptr);
}

TEST_F(UiGraphStoreTest, CreatesGraphsWithTheirLayoutsAndParts) {
  ASSERT_TRUE(store_->CreateDemoGraph("cs1", 5, "/ui/demo.uigb"));
  EXPECT_TRUE(log_.Contains("ui: demo cs1 graph 0x5 /ui/demo.uigb (3 layouts)"));
  const DemoUiGraph* graph = store_->FindDemoGraph(5);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->cutscene, "cs1");
  EXPECT_FALSE(graph->started);
  ASSERT_EQ(graph->layouts.size(), 3u);
  // A layout's name is the hash of its file name without folder and extension: /ui/menu.uilb
  // becomes "menu". The actions find their layout by this name.
  EXPECT_EQ(graph->layouts[0].name, HashName48("menu"));
  EXPECT_EQ(graph->layouts[0].path, "/ui/menu.uilb");
  EXPECT_EQ(graph->layouts[0].parts.size(), 2u);  // the element with a missing model gives none
  EXPECT_EQ(graph->layouts[0].parts[0].animationNames, (std::vector<std::uint64_t>{HashName48("open")}));
  EXPECT_EQ(graph->layouts[0].parts[0].nodeFlags, (std::vector<std::uint16_t>{0, 0, 0}));
  EXPECT_EQ(graph->layouts[1].parts.size(), 2u);
  // A layout whose file is missing keeps its place in the list, with a null layout, no parts and
  // visible still true. Code that walks the layouts has to expect the null.
  EXPECT_EQ(graph->layouts[2].name, HashName48("gone"));
  EXPECT_EQ(graph->layouts[2].layout, nullptr);
  EXPECT_TRUE(graph->layouts[2].parts.empty());
  EXPECT_TRUE(graph->layouts[2].visible);
  EXPECT_TRUE(log_.Contains("ui: layout /ui/gone.uilb: not found"));
}

TEST_F(UiGraphStoreTest, CreateNeedsResourcesAndAFile) {
  EXPECT_FALSE(store_->CreateDemoGraph("cs", 5, ""));
  EXPECT_TRUE(log_.Contains("ui: demo cs graph 0x5 without a file"));
  // Missing resources are refused before anything is created, with the same log line as an empty
  // path.
  UiGraphStore noResources(UiGraphStore::Services{&vfs_, nullptr, nullptr, nullptr});
  EXPECT_FALSE(noResources.CreateDemoGraph("cs2", 6, "/ui/demo.uigb"));
  EXPECT_TRUE(log_.Contains("ui: demo cs2 graph 0x6 without a file"));
  EXPECT_TRUE(store_->DemoGraphs().empty());
  EXPECT_TRUE(noResources.DemoGraphs().empty());
}

TEST_F(UiGraphStoreTest, TheSameIdReplacesAndAFailedCreateKeepsTheOld) {
  ASSERT_TRUE(store_->CreateDemoGraph("first", 5, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("other", 6, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("second", 5, "/ui/demo.uigb"));
  ASSERT_EQ(store_->DemoGraphs().size(), 2u);
  // Replacing removes the old graph and appends the new one, so graph 6 moves to the front. The
  // list order is the order of the latest creation, not of the ids.
  EXPECT_EQ(store_->DemoGraphs()[0]->id, 6u);
  EXPECT_EQ(store_->FindDemoGraph(5)->cutscene, "second");
  // The new file fails to load before the old graph is given up, so graph 5 remains the one from
  // "second".
  EXPECT_FALSE(store_->CreateDemoGraph("third", 5, "/ui/none.uigb"));
  EXPECT_EQ(store_->FindDemoGraph(5)->cutscene, "second");
  EXPECT_EQ(store_->DemoGraphs().size(), 2u);
}

TEST_F(UiGraphStoreTest, StartRunsTheStartActions) {
  EXPECT_FALSE(store_->StartDemoGraph(5));
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x5 start before create"));
  ASSERT_TRUE(store_->CreateDemoGraph("cs", 5, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->StartDemoGraph(5));
  EXPECT_TRUE(store_->FindDemoGraph(5)->started);
  // "open" is listed by the first element only: only its part plays both
  // files, at the layout's speed times the action's.
  DemoUiLayout& menu = LayoutOf(5, "menu");
  const auto& playing = menu.parts[0].player.Entries();
  ASSERT_EQ(playing.size(), 2u);
  EXPECT_EQ(playing[0].animation, store_->Animation("/ui/open.uia"));
  EXPECT_EQ(playing[1].animation, store_->Animation("/ui/open2.uia"));
  // The layout's speed of 2.0 for "open" times the 1.5 of the graph's action gives 3.0.
  EXPECT_EQ(playing[0].speed, 3.0f);
  EXPECT_TRUE(playing[0].loop);
  EXPECT_TRUE(menu.parts[1].player.Entries().empty());
}

TEST_F(UiGraphStoreTest, PlayActions) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  // The last argument picks a bug screen; -1 means none is forced.
  ASSERT_TRUE(store_->FireEvent(5, kKeyHud, -1));  // no element lists it: every part plays
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x5 event 0xaaaa0002 (1 actions)"));
  for (DemoUiPart& part : LayoutOf(5, "hud").parts) EXPECT_EQ(part.player.Entries().size(), 1u);
  // The event was found and its action ran, so the result is true although the animation is
  // unknown; the log line is the only sign. False is kept for a missing event or a missing graph,
  // as below.
  ASSERT_TRUE(store_->FireEvent(5, kKeyNowhere, -1));
  EXPECT_TRUE(log_.Contains(fmt::format("ui: demo graph animation {:#x} not in its layouts", HashName48("nowhere"))));
  ASSERT_FALSE(store_->FireEvent(5, 0x1234, -1));
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x5 has no event 0x1234"));
  ASSERT_FALSE(store_->FireEvent(9, kKeyHud, -1));
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x9 text 0xaaaa0002 with no graph"));
}

TEST_F(UiGraphStoreTest, ShowActionsHideLayoutsOrNodes) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->FireEvent(5, kKeyHide, -1));
  DemoUiLayout& menu = LayoutOf(5, "menu");
  EXPECT_TRUE(menu.visible);
  // A node flag of 0 means no action has touched the node, 0x100 that it was hidden and 0x101 that
  // it was shown. Only hideMe, at position 2, changes here.
  for (DemoUiPart& part : menu.parts) EXPECT_EQ(part.nodeFlags, (std::vector<std::uint16_t>{0, 0, 0x100}));
  EXPECT_FALSE(LayoutOf(5, "hud").visible);  // the whole-layout target

  // Firing the event changes only the part's own flags. They reach the instance in Update, even
  // when no time passes.
  store_->Update(game_, 0.0f, false);
  EXPECT_EQ(InstanceOf(menu.parts[0]).States()[2].visibility, 0x100);
  EXPECT_EQ(InstanceOf(menu.parts[0]).States()[0].visibility, 0);

  ASSERT_TRUE(store_->FireEvent(5, kBugScreenEndEvent, -1));  // the layout's own name shows it again
  EXPECT_TRUE(LayoutOf(5, "hud").visible);
}

TEST_F(UiGraphStoreTest, UpdateAppliesAnimationsAndDrawShowsStartedVisibleLayouts) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("", 6, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->StartDemoGraph(5));
  game_.cutscenes.rate = 0.5f;
  // The cutscene rate scales the step: 0.5 s x 0.5 = 0.25 s, which is 15 frames at 60 a second and
  // 45 at speed 3. The loop of 30 frames leaves frame 15, so the translation is 0.5.
  store_->Update(game_, 0.5f, false);  // 0.25 s of cutscene time: 45 frames at speed 3, 15 into the loop
  DemoUiPart& part = LayoutOf(5, "menu").parts[0];
  EXPECT_EQ(InstanceOf(part).resets, 1);
  const UifNodeOverrides& frame = InstanceOf(part).States()[0];
  EXPECT_TRUE(frame.translationSet);
  EXPECT_TRUE(frame.scaleSet);
  EXPECT_NEAR(frame.translation.x, 0.5f, 1e-5f);
  store_->Update(game_, 0.1f, true);  // frozen
  EXPECT_NEAR(InstanceOf(part).States()[0].translation.x, 0.5f, 1e-5f);

  ASSERT_TRUE(store_->FireEvent(5, kKeyHide, -1));  // hides the hud layout
  // Raw storage in place of a draw list. It works because the fake instances only record the
  // address they are given; a real part that drew into it would touch an object that was never
  // constructed.
  alignas(16) unsigned char list[64];
  const UiCanvas canvas;
  store_->Draw(*reinterpret_cast<UiDrawList*>(list), canvas, 3);
  std::size_t drawn = 0;
  for (FakeInstance* instance : resources_.created) {
    for (const FakeInstance::DrawCall& call : instance->draws) {
      ++drawn;
      EXPECT_EQ(call.list, list);
      EXPECT_EQ(call.canvas, &canvas);
      EXPECT_EQ(call.language, 3);
      EXPECT_EQ(call.opacity, 1.0f);
      EXPECT_EQ(call.offset, glm::vec2(0.0f));
    }
  }
  EXPECT_EQ(drawn, 2u);  // graph 5's menu parts; graph 6 is not started
  EXPECT_EQ(InstanceOf(LayoutOf(5, "menu").parts[1]).draws.size(), 1u);
}

TEST_F(UiGraphStoreTest, UpdateTakesTheFunctorQueue) {
  // The four entries run in order within one Update, so the graph exists by the time it is started
  // and sent an event. The upper 16 bits of a functor are ignored, and the unknown functor
  // 0x123456 is passed over without stopping the rest.
  game_.queue = {{"cs", CreateGraphFunctor() | 0xFFFF000000000000ULL, 5, "/ui/demo.uigb", 0},
                 {"cs", StartGraphFunctor(), 5, "", 0},
                 {"cs", 0x123456, 5, "", 0},
                 {"cs", kFireEventFunctor, 5, "", kKeyHide}};
  // A default state counts as a playing cutscene. Once its cutscene has ended, a graph is closed
  // by Update.
  game_.cutscenes.states["cs"] = {};
  store_->Update(game_, 0.0f, false);
  EXPECT_TRUE(game_.queue.empty());
  ASSERT_NE(store_->FindDemoGraph(5), nullptr);
  EXPECT_TRUE(store_->FindDemoGraph(5)->started);
  EXPECT_FALSE(LayoutOf(5, "hud").visible);
  EXPECT_TRUE(game_.marked.empty());
}

TEST_F(UiGraphStoreTest, GraphsCloseWithTheirCutscene) {
  game_.cutscenes.states = {{"a", {}}, {"b", {}}, {"c", {}}};
  ASSERT_TRUE(store_->CreateDemoGraph("a", 1, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("b", 2, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("c", 3, "/ui/demo.uigb"));
  ASSERT_TRUE(store_->CreateDemoGraph("", 4, "/ui/demo.uigb"));
  store_->Update(game_, 0.1f, false);
  EXPECT_EQ(store_->DemoGraphs().size(), 4u);
  // Either sign closes a graph: its cutscene no longer plays, or the cutscene's frameMark is set.
  // Graph 3's cutscene shows neither, so it stays.
  game_.cutscenes.states["a"].playing = false;
  game_.cutscenes.states["b"].frameMark = true;
  store_->Update(game_, 0.1f, false);
  ASSERT_EQ(store_->DemoGraphs().size(), 2u);
  EXPECT_EQ(store_->DemoGraphs()[0]->id, 3u);
  EXPECT_EQ(store_->DemoGraphs()[1]->id, 4u);  // no cutscene: stays
  EXPECT_TRUE(log_.Contains("ui: 2 demo graphs closed with the demo"));
}

TEST_F(UiGraphStoreTest, AForcedBugScreenIsMarkedOnceOnTheSameTick) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  game_.forcedBugScreen = 3;
  // The upper bits of an event key are ignored too, just as those of a functor.
  Event(5, kBugScreenEvent | 0xFFFF000000000000ULL);
  store_->Update(game_, 0.0f, false);
  EXPECT_EQ(store_->BugIndex(), 3);
  EXPECT_EQ(store_->BugGraph(), 5u);
  EXPECT_TRUE(log_.Contains("ui: bug screen 3 of 7 (qorv_bug_5, red, I'm heading there now), forced"));
  EXPECT_EQ(game_.marked, (std::vector<std::string>{"bug:qorv_bug_5"}));
  // A forced screen takes no random seed.
  EXPECT_EQ(seeds_.asked, 0);
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(1, 0, 0, 1));
  // Screen 3's event ran: "close" plays on the element that lists it... none
  // does, so on every part of the menu.
  for (DemoUiPart& part : LayoutOf(5, "menu").parts) EXPECT_EQ(part.player.Entries().size(), 1u);

  // Later events mark nothing more: the notice is cleared once it is marked.
  Event(5, kBugScreenEndEvent);
  Event(7, 0x1234);  // no such graph: still an event functor
  store_->Update(game_, 0.0f, false);
  EXPECT_EQ(game_.marked, (std::vector<std::string>{"bug:qorv_bug_5"}));
}

TEST_F(UiGraphStoreTest, TheBugScreenIsRandomWithoutAForcedOne) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  // Seed 2 as an example: 2 ^ (2 << 13) = 16386, then ^ (16386 >> 7) = 16514, then ^ (16514 << 5)
  // = 544962, and 544962 mod 7 = 5. Seed 0 stays 0, and the seed above 32 bits counts as 3. The
  // cases reach the indices 0 to 5.
  struct Case {
    std::uint64_t seed;
    int index;
    const char* description;
  };
  // x = low 32 bits; x ^= x << 13; x ^= x >> 7; x ^= x << 5; index x mod 7.
  for (const Case& c : {Case{0, 0, "qorv_bug_1, grey, mirrored lines"},
                        Case{2, 5, "qorv_bug_7, black, This game is purely fictitious"},
                        Case{0x700000003ULL, 2, "qorv_bug_4, white, Knowing you ... -J"},
                        Case{4, 3, "qorv_bug_5, red, I'm heading there now"},
                        Case{6, 4, "qorv_bug_6, yellow, I'll call later"},
                        Case{12, 1, "qorv_bug_2, black, Fix this damn bug"}}) {
    seeds_.values = {c.seed};
    // Cleared for each case, because the check below compares the whole list and the marks would
    // otherwise add up.
    game_.marked.clear();
    Event(5, kBugScreenEvent);
    store_->Update(game_, 0.0f, false);
    EXPECT_EQ(store_->BugIndex(), c.index) << c.seed;
    EXPECT_EQ(game_.marked, (std::vector<std::string>{"bug:" + std::string(BugScreenName(c.index))}));
    // Without a forced screen the line ends after the description.
    EXPECT_TRUE(log_.Contains(fmt::format("ui: bug screen {} of 7 ({})\n", c.index, c.description))) << c.seed;
  }
  EXPECT_FALSE(log_.Contains(", forced"));
}

TEST_F(UiGraphStoreTest, BugScreenSixRunsScreenZerosEventWithOneTargetShown) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  // Screen 6 borrows the event of screen 0 but reverses what it shows: the stored actions hide the
  // target and show hideMe, while here the target gets 0x101 and hideMe 0x100. The log names the
  // event after screen 6 all the same.
  ASSERT_TRUE(store_->FireEvent(5, kBugScreenEvent, 6));
  EXPECT_TRUE(log_.Contains("ui: bug screen 6 of 7 (qorv_bug_3, yellow, Release the game for free (port addition)), forced"));
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x5 event qorv_bug_3 (2 actions)"));
  for (DemoUiPart& part : LayoutOf(5, "menu").parts) {
    EXPECT_EQ(part.nodeFlags, (std::vector<std::uint16_t>{0, 0x101, 0x100}));
  }
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(1, 1, 0, 1));

  // Running screen 0 afterwards overwrites both flags, so nothing of screen 6 carries over.
  ASSERT_TRUE(store_->FireEvent(5, kBugScreenEvent, 0));  // screen 0 as stored
  for (DemoUiPart& part : LayoutOf(5, "menu").parts) {
    EXPECT_EQ(part.nodeFlags, (std::vector<std::uint16_t>{0, 0x100, 0x101}));
  }
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(110 / 255.0f, 111 / 255.0f, 110 / 255.0f, 1));
}

TEST_F(UiGraphStoreTest, TheBugScreenWaitsAQuarterSecondAndForItsAnimations) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  EXPECT_FALSE(store_->BugScreenDone());
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(0.0f));
  // Screen 1 has no event in this graph: the screen shows, nothing plays.
  EXPECT_FALSE(store_->FireEvent(5, kBugScreenEvent, 1));
  EXPECT_TRUE(log_.Contains("ui: demo graph 0x5 has no event 0x69d97ac6af45"));
  EXPECT_EQ(store_->BugGraph(), 5u);
  store_->Update(game_, 0.2f, false);
  EXPECT_FALSE(store_->BugScreenDone());
  // The wait is inclusive: 0.2 + 0.05 reaches exactly a quarter of a second and the screen is
  // done.
  store_->Update(game_, 0.05f, false);
  EXPECT_FLOAT_EQ(store_->BugSeconds(), 0.25f);
  EXPECT_TRUE(store_->BugScreenDone());

  // While an animation of the graph plays, the screen is not done.
  ASSERT_TRUE(store_->FireEvent(5, kBugScreenEvent, 3));  // plays "close", 30 frames
  // A new bug screen starts the wait from zero again.
  EXPECT_EQ(store_->BugSeconds(), 0.0f);
  EXPECT_FALSE(store_->BugScreenDone());
  store_->Update(game_, 0.15f, false);
  store_->Update(game_, 0.5f, true);  // frozen: neither the wait nor the animation moves
  store_->Update(game_, 0.15f, false);
  EXPECT_FLOAT_EQ(store_->BugSeconds(), 0.3f);
  EXPECT_FALSE(store_->BugScreenDone());  // 18 of 30 frames
  // The total is now 0.5 s, or 30 frames at 60 a second, so "close" has reached its end. The
  // quarter second had passed earlier, which shows that both conditions must hold.
  store_->Update(game_, 0.2f, false);
  EXPECT_TRUE(store_->BugScreenDone());

  // The end event resets the bug screen, so done turns false again and the colour goes back to
  // fully transparent.
  ASSERT_TRUE(store_->FireEvent(5, kBugScreenEndEvent, -1));
  EXPECT_EQ(store_->BugGraph(), 0u);
  EXPECT_FALSE(store_->BugScreenDone());
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(0.0f));
}

TEST_F(UiGraphStoreTest, ClearEndsEverything) {
  ASSERT_TRUE(store_->CreateDemoGraph("", 5, "/ui/demo.uigb"));
  // The result is false because the graph has no event for this screen, yet the screen itself has
  // begun, which gives Clear some state to remove.
  EXPECT_FALSE(store_->FireEvent(5, kBugScreenEvent, 2));  // no event for screen 2
  EXPECT_EQ(store_->BugGraph(), 5u);
  store_->Clear();
  EXPECT_TRUE(store_->DemoGraphs().empty());
  EXPECT_EQ(store_->BugGraph(), 0u);
  EXPECT_EQ(store_->BugScreenColour(), glm::vec4(0.0f));
  EXPECT_NE(store_->Graph("/ui/demo.uigb"), nullptr);  // the caches stay
}

// The index is the store's own order and does not follow the number in the name: index 2 is
// qorv_bug_4 and index 6 is qorv_bug_3. An index outside 0 to 6 gives an empty name.
TEST(BugScreens, Names) {
  EXPECT_EQ(BugScreenName(0), "qorv_bug_1");
  EXPECT_EQ(BugScreenName(2), "qorv_bug_4");
  EXPECT_EQ(BugScreenName(6), "qorv_bug_3");
  EXPECT_EQ(BugScreenName(7), "");
  EXPECT_EQ(BugScreenName(-1), "");
  EXPECT_EQ(CreateGraphFunctor(), HashName48("DemoUiFunctor_Create"));
  EXPECT_EQ(StartGraphFunctor(), HashName48("DemoUiFunctor_Start"));
}

}  // namespace
}  // namespace hv::ui
