// The program's session over a run without a window: the frame time its
// per-frame consumers and the renderer move by, the microphone trigger over
// one pad, the frame head's freeze of the game's and a replay's sound, the
// pause menu a VR headset's focus loss opens, the end of a date still
// running at the quit, the frame-generation pause, the exposure clock calmed
// by a floor change, the bug screen that holds a window's frames still, and
// the render size an exclusive window asks for.
#include "app/program_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/loop/session_shutdown.h"
#include "app/loop/still_theater.h"
#include "app/loop/tick_diagnostics.h"
#include "app/pc_settings_parts.h"
#include "audio/controller_speaker/fake_system.h"
#include "audio/sound/sound_system.h"
#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_player.h"
#include "game/date/nerith_date.h"
#include "game/scripts/nazo.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "input/pads/gamepad_manager.h"
#include "input/state/input_state.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "support/anim/file_writers.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/game/recording_audio.h"
#include "support/game/running_demos.h"
#include "support/gpu/fake_device.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/ui_writers.h"
#include "support/ui_graphs/fake_services.h"
#include "support/vfs/synthetic_model.h"
#include "support/xr/recording_host.h"
#include "ui/graphs/ui_graph_store.h"
#include "ui/pc_settings/pc_settings.h"
#include "update/check/in_game_update.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// A hitch of seconds (a long load, a debugger stop) reaches the free camera,
// the theater cameras, the photo notice, the rumble and the VR frame as the
// loop's capped frame time, not as the clock's difference: otherwise the
// free camera would cross metres in one step, through walls.
// What a session without a window stands on, with a clock the test moves
// (`now`, in nanoseconds). A test joins the HDR query before its session ends.
struct QuietApp {
  App app;
  QuietApp() { app.settings.network.discord_presence = false; }
};
struct SessionParts : QuietApp {
  Vfs vfs;
  game::Game game{vfs, nullptr};
  game::GameUi ui;
  vk::PipelineWarmup warmup;
  ProgramFrameHeadServices headServices{nullptr};
  FrameHead head{headServices, false, 0.0f};
  ProgramHdrServices hdrServices{app, true};
  WindowsHdrOwner hdr{hdrServices, app.settings, false, "off", nullptr};
  std::uint64_t now = 1'000'000'000;
  ProgramSession Session(GamepadManager* pads) {
    return ProgramSession(app, game, ui, warmup, pads, head, hdr, hdrServices, [this] { return now; }, 0);
  }
};

// What a session stands on when its game draws through a model cache on the
// fake device: the cache is the app's, as the program's start makes it.
struct ModelSessionParts : QuietApp {
  test::FakeDevice device;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  bool texturesStarted = [this] {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    app.scene.SetDevice(&device);
    vfs.SetOverrides(overrides);
    return app.textures.Init(&device);
  }();
  ModelCache* cache = (app.modelCache = MakeModelCache(vfs, app.scene, app.textures)).get();
  game::Game game{vfs, cache};
  game::GameUi ui;
  vk::PipelineWarmup warmup;
  ProgramFrameHeadServices headServices{nullptr};
  FrameHead head{headServices, false, 0.0f};
  ProgramHdrServices hdrServices{app, true};
  WindowsHdrOwner hdr{hdrServices, app.settings, false, "off", nullptr};
  std::uint64_t now = 1'000'000'000;
  ProgramSession Session() {
    return ProgramSession(app, game, ui, warmup, nullptr, head, hdr, hdrServices, [this] { return now; }, 0);
  }
  ~ModelSessionParts() {
    game.demos->demos.clear();
    app.modelCache.reset();
    app.textures.Release();
  }
};

// A cutscene's actor model, fetched once when the actor is made: the
// session starts a new frame of the cache once per frame, so once the demo
// has ended the next release frees the model.
TEST(ProgramSession, ACutscenesModelIsFreedAtTheFirstReleaseAfterItsDemoEnds) {
  constexpr char kProp[] = "/Assets/qorv/prop/cup/Scenes/cutscene_cup.fmdl";
  ModelSessionParts parts;
  ASSERT_TRUE(parts.texturesStarted);
  parts.overrides->Put(kProp, test::SyntheticSkinnedModel());
  ProgramSession session = parts.Session();
  game::DemoPlayer& demos = *parts.game.demos;
  demos.demoNames[HashName48("Cup")] = "Cup";
  game::RunningDemo& demo = test::AddRunningDemo(demos, test::StartedDemo("cup_demo", 0.0, 30));
  auto info = std::make_shared<game::DemoInfo>();
  info->modelFiles = {{"Cup", kProp}};
  demo.info = info;
  demo.stream = std::make_shared<DemoStream>();
  ASSERT_TRUE(demo.stream->Load(test::anim::WriteSmallDemoStream(30, {test::anim::CreateModelEvent(0, "Cup", false)})));
  demos.Update(1.0f / 60.0f);
  ASSERT_EQ(demo.actors.size(), 1u);
  const ModelEntry* cup = demo.actors[0].modelEntry;
  ASSERT_NE(cup, nullptr);

  // Frames while the demo runs: the actor keeps its model.
  std::uint64_t frame = 0;
  for (; frame < 10; ++frame) session.Upkeep(frame, FramePresent::kShown);
  parts.game.ReleaseUnusedAssets("ending load");
  ASSERT_TRUE(parts.cache->Holds(cup));
  // The demo ends; nothing fetches the model again.
  demo.finished = true;
  demos.Update(1.0f / 60.0f);
  ASSERT_TRUE(demos.demos.empty());
  session.Upkeep(frame, FramePresent::kShown);
  parts.game.ReleaseUnusedAssets("ending load");
  EXPECT_FALSE(parts.cache->Holds(cup));
  parts.hdrServices.JoinQuery();
}

// Frame generation learns each frame, before the frame begins, whether a
// menu or the pause is up: its objects and the DirectX 12 hand-over read the
// host's flag, which nothing else writes. The flag follows the state both
// ways, also on a frame that renders nothing.
TEST(ProgramSession, EachFrameTellsFrameGenerationWhetherAMenuOrThePauseIsUp) {
  SessionParts parts;
  UpscaleHost host;
  parts.app.scene.upscaleHost = &host;
  ProgramSession session = parts.Session(nullptr);
  const struct {
    const char* what;
    int menu;
    bool paused;
    bool generationPaused;
  } cases[] = {
      {"the option menu opens", game::OptionMenu::kOpening, false, true},
      {"nothing is up", game::OptionMenu::kClosed, false, false},
      {"the game is paused", game::OptionMenu::kClosed, true, true},
      {"the menu over the pause", game::OptionMenu::kOpen, true, true},
      {"the menu closing", game::OptionMenu::kClosing, false, true},
      {"closed again", game::OptionMenu::kClosed, false, false},
  };
  std::uint64_t frame = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    parts.ui.optionMenu.state = c.menu;
    parts.game.paused = c.paused;
    EXPECT_EQ(session.Present(frame++, false), FramePresent::kSkipped);
    EXPECT_EQ(host.generationPaused, c.generationPaused);
  }
  parts.ui.optionMenu.state = game::OptionMenu::kClosed;
  parts.hdrServices.JoinQuery();
}

// Each frame's presentation runs the stage-change guard over the main
// game's step and floor, also when the frame does not present: the walk
// onto another floor in the play step calms the exposure's clock (its last
// interval primed at 1/30 s), the first floor and a change in another step
// do not.
TEST(ProgramSession, AFloorChangeInThePlayStepCalmsTheExposureClock) {
  SessionParts parts;
  ProgramSession session = parts.Session(nullptr);
  game::FloorProgress& floors = *parts.game.floors;
  const AdaptationClock& clock = parts.app.scene.Clock();
  parts.game.steps->currentStep = 15;
  std::uint64_t frame = 1;
  EXPECT_EQ(session.Present(frame++, false), FramePresent::kSkipped);
  EXPECT_FALSE(clock.lastIntervalSet) << "the first floor seen";
  floors.index = 1;
  parts.game.steps->currentStep = 13;
  session.Present(frame++, false);
  EXPECT_FALSE(clock.lastIntervalSet) << "a change in another step";
  parts.game.steps->currentStep = 15;
  session.Present(frame++, false);
  EXPECT_TRUE(clock.lastIntervalSet) << "the play step on the new floor";
  EXPECT_EQ(clock.lastInterval, 1.0f / 30.0f);
  EXPECT_EQ(clock.smoothedInterval, 1.0 / 60.0) << "not above 1/15 s: kept";
  parts.hdrServices.JoinQuery();
}

// The game UI's demo graphs with one graph (id 1) that has no layouts, so
// nothing of a bug screen it shows ever plays; the bug screen's clock moves
// by Advance, as a game tick moves it.
class BugScreenGraphs {
 public:
  explicit BugScreenGraphs(Vfs& vfs) {
    game_.forcedBugScreen = 1;
    test::ui::UigbSpec graph;
    graph.names = test::ui::UigbClassNames();
    graph.nodes = {test::ui::StartEvent(0), test::ui::KeyedEvent(1, ui::kBugScreenEndEvent)};
    files_->Put("/ui/bug.uigb", test::ui::WriteUigb(graph).bytes);
    vfs.SetOverrides(files_);
    store = std::make_unique<ui::UiGraphStore>(ui::UiGraphStore::Services{&vfs, &resources_});
    created = store->CreateDemoGraph("", 1, "/ui/bug.uigb");
  }
  void Show() { store->FireEvent(1, ui::kBugScreenEvent, 1); }
  void End() { store->FireEvent(1, ui::kBugScreenEndEvent, -1); }
  void Advance(float seconds) { store->Update(game_, seconds, false); }

  std::unique_ptr<ui::UiGraphStore> store;
  bool created = false;

 private:
  std::shared_ptr<test::MemoryOverrides> files_ = std::make_shared<test::MemoryOverrides>();
  test::ui::FakeResources resources_;
  test::ui::FakeGame game_;
};

// A session whose game UI shows the bug screen above, with a window stand-in
// lent after the session is made (nothing of a frame's present reads the
// window itself). The session has no Vulkan device, so a frame that goes on
// to the renderer says so in the log: the test counts those lines.
// With `debugPanel` (--debug) the window is lent before the session is
// made, as the debug panel shows only in a windowed run.
struct BugScreenSession : SessionParts {
  BugScreenGraphs graphs{vfs};
  alignas(16) std::array<unsigned char, 512> windowStandIn{};
  bool debugPanel;
  ProgramSession session;
  test::LogCapture log;

  explicit BugScreenSession(bool debugPanelAtStart = false)
      : debugPanel(DebugPanelAtStart(debugPanelAtStart)), session(Session(nullptr)) {
    ui.demoUi = graphs.store.get();
  }
  bool DebugPanelAtStart(bool on) {
    app.options.debugPanel = on;
    if (on) Windowed(true);
    return on;
  }
  ~BugScreenSession() {
    app.window = nullptr;
    ui.demoUi = nullptr;
    hdrServices.JoinQuery();
  }
  void Windowed(bool on) { app.window = on ? reinterpret_cast<SDL_Window*>(windowStandIn.data()) : nullptr; }
  // Whether the frame went on to the renderer.
  bool Renders(std::uint64_t frame, bool render) {
    const std::size_t before = RendererAsks();
    EXPECT_EQ(session.Present(frame, render), FramePresent::kSkipped) << "no device, no picture";
    return RendererAsks() > before;
  }
  std::size_t RendererAsks() const {
    std::size_t n = 0;
    for (const std::string& line : log.Lines("error")) n += line.find("renderer: no Vulkan device") != std::string::npos;
    return n;
  }
  std::vector<std::string> BugLines() const { return log.LinesStartingWith("ui: bug screen "); }
  // The bug screen shown long enough that it holds still.
  ::testing::AssertionResult ShowStill() {
    if (!graphs.created) return ::testing::AssertionFailure() << "the graph was not created";
    graphs.Show();
    graphs.Advance(0.5f);
    if (!graphs.store->BugScreenDone()) return ::testing::AssertionFailure() << "the bug screen is not still";
    return ::testing::AssertionSuccess();
  }
};

// A windowed run stops presenting once the bug screen has shown for a
// quarter second with nothing of it moving: the change is logged once, with
// the frame before the frame's count, and the frames after it leave the last
// picture on screen until the graph's end event lets them present again.
TEST(ProgramSession, AStillBugScreenStopsTheWindowsFramesUntilItEnds) {
  BugScreenSession s;
  ASSERT_TRUE(s.graphs.created);
  s.Windowed(true);
  EXPECT_TRUE(s.Renders(1, false)) << "no bug screen: a windowed frame presents";
  s.graphs.Show();
  s.graphs.Advance(0.2f);
  EXPECT_TRUE(s.Renders(2, false)) << "shown for less than a quarter second";
  s.graphs.Advance(0.05f);
  ASSERT_TRUE(s.graphs.store->BugScreenDone());
  for (std::uint64_t frame = 3; frame <= 5; ++frame) EXPECT_FALSE(s.Renders(frame, false)) << frame;
  s.graphs.End();
  EXPECT_TRUE(s.Renders(6, false)) << "the end event releases the frames";
  EXPECT_EQ(s.BugLines(), (std::vector<std::string>{"ui: bug screen 1 of 7 (qorv_bug_2, black, Fix this damn bug), forced",
                                                    "ui: bug screen still, presenting stops at frame 2",
                                                    "ui: bug screen released at frame 5"}))
      << s.log.Text();
}

// A picture asked for while the bug screen holds still (the report keys, a
// script's screenshot, a photo) presents its frame, the same still picture,
// so that the shot is taken and not dropped.
TEST(ProgramSession, AWindowedCaptureFramePresentsOverAStillBugScreen) {
  BugScreenSession s;
  s.Windowed(true);
  ASSERT_TRUE(s.ShowStill());
  EXPECT_FALSE(s.Renders(1, false));
  s.game.QueueScreenshot("bug_report.png");
  ASSERT_TRUE(s.session.GatherCaptures(1));
  EXPECT_TRUE(s.Renders(2, false)) << "the capture's frame presents";
}

// Photo mode, the free camera or the option menu over a still bug screen
// (their pause keeps it still) present every frame: their panels are seen.
TEST(ProgramSession, WhatIsDrawnOverAStillBugScreenPresents) {
  struct Case {
    const char* name;
    void (*open)(BugScreenSession&);
  };
  const Case cases[] = {
      {"photo mode", [](BugScreenSession& s) {
         s.app.extrasRequest = 2;
         s.session.Extras();
         ASSERT_TRUE(s.app.photoModeOn);
       }},
      {"free camera", [](BugScreenSession& s) {
         s.app.extrasRequest = 1;
         s.session.Extras();
         ASSERT_TRUE(s.app.freeCameraOn);
       }},
      {"option menu", [](BugScreenSession& s) { s.ui.optionMenu.state = game::OptionMenu::kOpen; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BugScreenSession s;
    s.Windowed(true);
    ASSERT_TRUE(s.ShowStill());
    EXPECT_FALSE(s.Renders(1, false));
    c.open(s);
    EXPECT_TRUE(s.Renders(2, false));
    EXPECT_TRUE(s.Renders(3, false)) << "and the frames after it";
  }
  // The debug panel (--debug) is shown from the start: every frame over the
  // still bug screen presents, so the panel is laid out and seen.
  BugScreenSession s(true);
  ASSERT_TRUE(s.ShowStill());
  EXPECT_TRUE(s.Renders(1, false)) << "debug panel";
  EXPECT_TRUE(s.Renders(2, false)) << "debug panel, the frames after it";
}

// Without a window the still bug screen changes nothing: the frames the loop
// asks for (a capture, the last frame, --render-all) render, the others do
// not.
TEST(ProgramSession, AHeadlessRunRendersItsCaptureFramesOverAStillBugScreen) {
  BugScreenSession s;
  ASSERT_TRUE(s.ShowStill());
  EXPECT_FALSE(s.Renders(1, false));
  EXPECT_TRUE(s.Renders(2, true)) << "a capture frame renders";
  EXPECT_TRUE(s.Renders(3, true)) << "and the next one too";
  EXPECT_EQ(s.log.LinesStartingWith("ui: bug screen still"),
            (std::vector<std::string>{"ui: bug screen still, presenting stops at frame 0"}));
}

// A windowed frame hands the renderer the render size its window asks for:
// an exclusive window without a size (the stand-in has none) keeps hv.ini's
// exclusive mode size, so the targets do not follow a minimise; the other
// modes then follow the output, as does a run without a window.
TEST(ProgramSession, AnExclusiveWindowWithoutASizeRendersAtTheModesSize) {
  struct Case {
    const char* name;
    bool window;
    int mode;
    std::array<std::uint32_t, 2> request;
  };
  const Case cases[] = {
      {"exclusive fullscreen", true, 2, {1920, 1080}},
      {"borderless", true, 1, {0, 0}},
      {"window", true, 0, {0, 0}},
      {"no window", false, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionParts parts;
    alignas(16) std::array<unsigned char, 512> windowStandIn{};
    parts.app.settings.display.fullscreen = c.mode;
    parts.app.settings.display.width = 1920;
    parts.app.settings.display.height = 1080;
    if (c.window) parts.app.window = reinterpret_cast<SDL_Window*>(windowStandIn.data());
    ProgramSession session = parts.Session(nullptr);
    EXPECT_EQ(session.Present(1, true), FramePresent::kSkipped) << "no device, no picture";
    EXPECT_EQ(parts.app.renderer.renderSize, c.request);
    parts.app.window = nullptr;
    parts.hdrServices.JoinQuery();
  }
}

TEST(ProgramSession, AHitchReachesTheFramesConsumersCapped) {
  SessionParts parts;
  std::uint64_t& now = parts.now;
  ProgramSession session = parts.Session(nullptr);

  struct Step {
    std::uint64_t ns;
    double want;
  };
  // With a window the loop caps the frame at 0.1 s (and no frame is
  // shorter than 0.1 ms); without one each frame is one display frame.
  for (const bool window : {true, false}) {
    SCOPED_TRACE(window ? "window" : "headless");
    const Step steps[] = {
        {3'000'000'000, window ? 0.1 : 1.0 / 144.0},
        {16'000'000, window ? 0.016 : 1.0 / 144.0},
        {0, window ? 0.0001 : 1.0 / 144.0},
    };
    for (const Step& s : steps) {
      now += s.ns;
      const double elapsed = session.ElapsedSeconds();
      EXPECT_DOUBLE_EQ(elapsed, static_cast<double>(s.ns) * 1e-9);
      InputState frame;
      session.Sample(frame, FrameDelta(window, elapsed, 144.0f, 60.0f));
      EXPECT_DOUBLE_EQ(session.FrameSeconds(), s.want);
    }
  }
  parts.hdrServices.JoinQuery();
}

// The renderer moves by the frame's time on a frame that runs no tick (a
// display faster than the tick rate): motion blur and the persistence blur
// would otherwise see no time pass on three frames in four at 240 fps.
TEST(ProgramSession, TheRendererIsHandedTheFramesTimeOnAFrameWithoutATick) {
  SessionParts parts;
  parts.app.options.displayRate = 240.0f;
  ProgramSession session = parts.Session(nullptr);
  InputState frame;
  session.Sample(frame, FrameDelta(false, 0.0, 240.0f, 60.0f));  // no tick runs in this frame
  EXPECT_FLOAT_EQ(session.RenderSeconds(false), 1.0f / 240.0f);
  EXPECT_EQ(session.RenderSeconds(true), 0.0f);  // a warm-up frame
  parts.hdrServices.JoinQuery();
}

// One pad with id 1 whose two triggers are held or let go together.
class TriggerPadLayer : public PadLayer {
 public:
  bool held = false;
  std::vector<sdl::JoystickId> Gamepads() override { return {1}; }
  PadHandle Open(sdl::JoystickId id, std::string&) override { return id; }
  void Close(PadHandle) override {}
  sdl::PadProperties Properties(PadHandle) override { return {}; }
  bool Button(PadHandle, int) override { return false; }
  std::int16_t Axis(PadHandle, int axis) override {
    return held && (axis == sdl::kAxisLeftTrigger || axis == sdl::kAxisRightTrigger) ? 32767 : 0;
  }
  void Rumble(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  void RumbleTriggers(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  bool SetGyro(PadHandle, bool, std::string&) override { return true; }
  std::uint64_t NowMs() override { return 0; }
};

// The microphone trigger (the sound page's row 27 stores [voice] key: "J"
// for On, empty for Off) takes effect in the running session: a press of
// both triggers stands for the word exactly while a key is assigned now,
// whatever the key was when the session started.
TEST(ProgramSession, TheMicrophoneTriggerFollowsTheSettingWithoutARestart) {
  struct Case {
    const char* atStart;
    const char* chosen;
    bool heard;
  };
  for (const Case c : {Case{"", "J", true}, Case{"J", "", false}, Case{"J", "J", true}, Case{"", "", false}}) {
    SCOPED_TRACE(std::string("from '") + c.atStart + "' to '" + c.chosen + "'");
    SessionParts parts;
    parts.app.settings.voice.key = c.atStart;
    game::Game& game = parts.game;
    game.puzzles = std::make_unique<game::Nazo>();
    game.puzzles->voiceOn = true;  // the riddle asks for the word
    TriggerPadLayer layer;
    GamepadManager pads(layer);
    pads.OpenConnected();
    ProgramSession session = parts.Session(&pads);

    parts.app.settings.voice.key = c.chosen;
    layer.held = true;
    parts.now += 16'000'000;
    InputState frame;
    session.Sample(frame, FrameDelta(false, session.ElapsedSeconds(), 60.0f, 60.0f));
    ASSERT_NE(frame.triggers_pressed, 0) << "the fixture's press reaches the sample";
    session.Voice(1.0 / 60.0);
    EXPECT_EQ(game.puzzles->jackHeard, c.heard);
    session.CloseMicrophone();
    parts.hdrServices.JoinQuery();
  }
}

// An open menu is sampled in cursor mode: its keys reach it (Tab steps to
// the next tab), and a left click is a click for what the pointer is on,
// never the act binding's accept of whichever row has the focus. Once the
// menu has closed the game is sampled in gameplay mode again, where the
// button still down from the menu acts only after it was let go.
TEST(ProgramSession, AnOpenMenuIsSampledInCursorMode) {
  SessionParts parts;
  TriggerPadLayer layer;
  GamepadManager pads(layer);
  ProgramSession session = parts.Session(&pads);
  InputState frame;
  const auto sample = [&] { session.Sample(frame, 1.0 / 60.0); };
  constexpr int kTab = 43;
  pads.ScriptMouseButton(1, true);
  sample();
  EXPECT_EQ(frame.raw_pressed & raw_button::kCross, raw_button::kCross) << "gameplay: the left button acts";
  pads.ScriptMouseButton(1, false);
  sample();

  parts.ui.optionMenu.state = game::OptionMenu::kOpen;
  pads.ScriptKey(kTab, true);
  sample();
  EXPECT_EQ(frame.extra2_pressed & 0x2u, 0x2u) << "Tab: the next tab";
  pads.ScriptKey(kTab, false);
  pads.ScriptMouseButton(1, true);
  sample();
  EXPECT_EQ(frame.left_click, 1);
  EXPECT_EQ(frame.raw & raw_button::kCross, 0u) << "a click in the menu is no accept";

  parts.ui.optionMenu.state = game::OptionMenu::kClosed;
  sample();
  EXPECT_EQ(frame.raw & raw_button::kCross, 0u) << "held from the menu";
  EXPECT_EQ(frame.extra2_pressed, 0u);
  pads.ScriptMouseButton(1, false);
  sample();
  pads.ScriptMouseButton(1, true);
  sample();
  EXPECT_EQ(frame.raw_pressed & raw_button::kCross, raw_button::kCross) << "pressed again in gameplay";
  pads.ScriptMouseButton(1, false);
  parts.hdrServices.JoinQuery();
}

// A Game+ tier-4 save (five finishes) read at the start keeps the Archive
// unlocks and the night entry hv.ini holds: the session takes hv.ini's
// progress into the game before the write-back's first pass looks at it, so
// that pass finds nothing new and rebuilds no list from an empty game.
TEST(ProgramSession, ATierFourSaveKeepsHvIniArchiveUnlocks) {
  SessionParts parts;
  Settings::Progress& progress = parts.app.settings.progress;
  progress.game_finished = true;
  progress.loops_reached = kAllLoopEntries;
  progress.night_unlocked = true;
  progress.archive_backfill = 1;
  progress.archive = "floor:f010,nerith_date";
  game::Game& game = parts.game;
  game.saveStore.folder = "saves";
  game.saveLoaded = true;  // the session's first step read the save
  game.saveFinished = true;
  game.finishes = 5;
  ProgramSession session = parts.Session(nullptr);
  session.Services(1);
  EXPECT_EQ(progress.archive, "floor:f010,nerith_date");
  EXPECT_TRUE(progress.night_unlocked);
  EXPECT_EQ(game.archiveReached, (std::set<std::string>{"floor:f010", "nerith_date"}));
  EXPECT_TRUE(game.survivalEntryUnlocked);
  session.Services(2);
  EXPECT_EQ(progress.archive, "floor:f010,nerith_date");
  parts.hdrServices.JoinQuery();
}

// A Game+ tier is announced only on a frame whose game UI is up to show the
// notice: before that the tier stays unannounced in the game and the save.
TEST(ProgramSession, AGamePlusTierWaitsForTheGameUi) {
  if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
  SessionParts parts;
  game::Game& game = parts.game;
  game.SetGamePlus(true, true);
  game.finished = true;
  game.finishes = 2;
  game.steps->currentStep = game.steps->requestedStep = 15;
  game.floors->SetFloorLevel("f050");
  test::AddRunningDemo(*game.demos, test::StartedDemo("gc_p00_010"));
  ProgramSession session = parts.Session(nullptr);
  session.Services(1);
  EXPECT_EQ(game.tier, 0u);
  EXPECT_TRUE(parts.app.startNotices.empty());
  parts.ui.ready = true;
  session.Services(2);
  EXPECT_EQ(game.tier, 2u);
  game.demos->demos.clear();
  parts.hdrServices.JoinQuery();
}

// A session whose open menu shows the PC pages' armory page.
struct ArmoryPageSession {
  explicit ArmoryPageSession(SessionParts& parts)
      : parts(parts),
        session(parts.Session(nullptr)),
        pcApp(parts.app),
        pcGame(parts.game, parts.app.textures),
        pads(nullptr),
        pc(pcApp, pcGame, pads),
        menu(parts.ui.optionMenu) {
    session.SetPcSettings(&pc);
    menu.source = &pc;
    menu.page = 1;
    menu.state = game::OptionMenu::kOpen;
    pc.currentPage = 23;
  }
  ~ArmoryPageSession() {
    menu.state = game::OptionMenu::kClosed;
    menu.source = nullptr;
    session.SetPcSettings(nullptr);
    parts.hdrServices.JoinQuery();
  }
  SessionParts& parts;
  ProgramSession session;
  ProgramPcApp pcApp;
  ProgramPcGame pcGame;
  ProgramPcPads pads;
  PcSettings pc;
  game::OptionMenu& menu;
};

// The armory's weapon view takes the scene's place while the PC pages show
// the armory, and not once the menu has begun to close: the close ended the
// armory's preview and put the worn looks back on the night's models, which
// a view still drawn under the fading menu would dress again (a mythic skin
// on every frame) and leave on them.
TEST(ProgramSession, TheArmoryViewEndsWhenTheMenuBeginsToClose) {
  SessionParts parts;
  ArmoryPageSession a(parts);
  const struct {
    int state;
    bool shown;
  } cases[] = {{game::OptionMenu::kOpening, true},
               {game::OptionMenu::kOpen, true},
               {game::OptionMenu::kClosing, false},
               {game::OptionMenu::kClosed, false}};
  for (const auto& c : cases) {
    a.menu.state = c.state;
    EXPECT_EQ(a.session.ArmoryPageShown(), c.shown ? &a.pc : nullptr) << "menu state " << c.state;
  }
  a.menu.state = game::OptionMenu::kOpen;
  a.pc.currentPage = 20;
  EXPECT_EQ(a.session.ArmoryPageShown(), nullptr);  // the survival page
}

// The free camera and photo mode (the extras page starts them over the open
// menu) show the game from their own camera: the weapon view's reset camera
// would leave them nothing to fly or photograph. The view is back once they
// end.
TEST(ProgramSession, TheArmoryViewGivesWayToTheFreeCameraAndPhotoMode) {
  SessionParts parts;
  ArmoryPageSession a(parts);
  ASSERT_EQ(a.session.ArmoryPageShown(), &a.pc);
  for (const int request : {1, 2}) {  // the free camera, photo mode
    parts.app.extrasRequest = request;
    a.session.Extras();
    ASSERT_TRUE(parts.app.freeCameraOn) << request;
    EXPECT_EQ(a.session.ArmoryPageShown(), nullptr) << request;
    parts.app.extrasRequest = request;
    a.session.Extras();
    ASSERT_FALSE(parts.app.freeCameraOn) << request;
    EXPECT_EQ(a.session.ArmoryPageShown(), &a.pc) << request;
  }
}

// A wired DualSense (id 1) whose close notes the DualSense audio path
// reports the controller speaker's services had written by then.
class DualSensePadLayer final : public TriggerPadLayer {
 public:
  explicit DualSensePadLayer(test::FakeSystem& speaker) : speaker_(speaker) {}
  sdl::PadProperties Properties(PadHandle) override {
    sdl::PadProperties p;
    p.vendor = 0x054C;
    p.product = 0x0CE6;
    p.name = "DualSense Wireless Controller";
    p.path = "/dev/hidraw7";
    p.connection = sdl::Connection::kWired;
    return p;
  }
  void Close(PadHandle) override {
    pathsAtClose.clear();
    for (const std::vector<std::uint8_t>& r : speaker_.hid.Reports())
      if (r.size() > 1 && r[0] == 0x02) pathsAtClose.push_back(r[1]);
    ++closes;
  }
  std::vector<std::uint8_t> pathsAtClose;  // 0xA0 the built-in speaker, 0x80 the jack
  int closes = 0;

 private:
  test::FakeSystem& speaker_;
};

// The session's end closes the controller speaker's route before the pads:
// a wired DualSense's audio path goes back to its jack while the pad is
// still open, not after the pads, the sound and the GPU are gone.
TEST(ProgramSession, TheSessionsEndClosesTheControllerSpeakerBeforeThePads) {
  test::FakeSystem speaker;
  speaker.devices = {{3, "DualSense Wireless Controller", 4}};
  speaker.openable = {"/dev/hidraw7"};
  DualSensePadLayer layer(speaker);
  GamepadManager pads(layer);
  pads.OpenConnected();
  SessionParts parts;
  parts.app.settings.audio.controller_speaker = true;
  alignas(16) std::array<unsigned char, 512> windowStandIn{};
  {
    ProgramSession session(parts.app, parts.game, parts.ui, parts.warmup, &pads, parts.head, parts.hdr,
                           parts.hdrServices, [&parts] { return parts.now; }, 0, speaker);
    // A windowed frame opens the route and moves the pad's audio to its speaker.
    parts.app.window = reinterpret_cast<SDL_Window*>(windowStandIn.data());
    audio::SoundSystem sound;
    session.ControllerSpeaker(sound, true);
    parts.app.window = nullptr;
    ASSERT_EQ(speaker.hid.Reports().size(), 1u) << "the route is open on the built-in speaker";
    (void)ShutDownSession(session);
    EXPECT_EQ(layer.closes, 1);
    EXPECT_EQ(layer.pathsAtClose, (std::vector<std::uint8_t>{0xA0, 0x80})) << "back on the jack before the pad closed";
  }
  parts.hdrServices.JoinQuery();
}

// Photo mode or the free camera asked for on the PC pages' extras page
// starts once the option menu has closed: the menu is asked to close and the
// request waits through the close. Started under the open menu, photo mode
// would keep the menu up (the UI leaves it alone in photo mode) and with it
// the photo keys: no photo, no hidden panel, no way out but Esc. Outside the
// menu a request is carried out at once.
TEST(ProgramSession, AnExtrasRequestFromTheMenuWaitsForTheMenuToClose) {
  for (const int request : {1, 2}) {  // the free camera, photo mode
    SCOPED_TRACE(request);
    SessionParts parts;
    alignas(16) std::array<unsigned char, 512> windowStandIn{};
    parts.app.window = reinterpret_cast<SDL_Window*>(windowStandIn.data());
    parts.head.SetInitialFocus(true);
    ProgramSession session = parts.Session(nullptr);
    parts.ui.ready = true;
    parts.app.extrasRequest = request;
    for (const int state : {game::OptionMenu::kOpen, game::OptionMenu::kClosing}) {
      parts.ui.optionMenu.state = state;
      parts.game.closeMenuRequest = false;
      session.Extras();
      EXPECT_TRUE(parts.game.closeMenuRequest) << state;
      EXPECT_EQ(parts.app.extrasRequest, request) << state;
      EXPECT_FALSE(parts.app.freeCameraOn) << state;
    }
    parts.ui.optionMenu.state = game::OptionMenu::kClosed;
    parts.game.closeMenuRequest = false;
    session.Extras();
    EXPECT_EQ(parts.app.extrasRequest, 0);
    EXPECT_TRUE(parts.app.freeCameraOn);
    EXPECT_EQ(parts.app.photoModeOn, request == 2);
    EXPECT_FALSE(parts.game.closeMenuRequest);
    EXPECT_FALSE(session.MenuOpen());  // the extras keys are the player's again
    parts.ui.ready = false;
    parts.app.window = nullptr;
    parts.hdrServices.JoinQuery();
  }
}

// Quitting while the date runs: the date goes with the session's end, its
// music and loops stopped while the game's sound still stands and the UI no
// longer pointing at it. Left to the game's destructor, the date would stop
// them through a sound the run has freed by then.
TEST(ProgramSession, AQuitDuringTheDateStopsItsSoundsBeforeTheSoundGoes) {
  test::RecordingAudio audio;
  auto parts = std::make_unique<SessionParts>();
  game::Game& game = parts->game;
  game.SetAudio(&audio);
  game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, &audio);
  game::NerithDate& date = *game.date;
  date.musicId = 11;
  date.ambientId = 12;
  date.unrestId = 13;
  date.thirdLoopId = 14;
  date.killDemoId = 15;
  parts->ui.date = game.date.get();
  std::vector<std::string> atShutdown;
  {
    ProgramSession session = parts->Session(nullptr);
    audio.calls.clear();
    (void)ShutDownSession(session);
    atShutdown = audio.calls;
  }
  EXPECT_EQ(game.date, nullptr);
  EXPECT_EQ(parts->ui.date, nullptr);
  EXPECT_EQ(game.Audio(), nullptr);
  EXPECT_EQ(audio.Starting("StopPlaying"),
            (std::vector<std::string>{"StopPlaying 11 0.00", "StopPlaying 12 0.50", "StopPlaying 13 0.50",
                                      "StopPlaying 14 0.50", "StopPlaying 15 0.00"}));
  // The game's end reaches the audio no more.
  parts.reset();
  EXPECT_EQ(audio.calls, atShutdown);
}

// A minimised window freezes both mixers, the main game's and the running
// replay's (whose cutscene follows its own mixer's clock), and restoring the
// window resumes both.
TEST(ProgramSession, MinimisingFreezesTheGamesAndTheTheatersSound) {
  audio::SoundSystem sound;
  test::RecordingAudio theaterAudio;
  test::StillTheaterParts parts;
  parts.audio = &theaterAudio;
  TheaterSlot::Hooks hooks;
  hooks.uiStarted = [] { return true; };
  hooks.options = [] {
    game::TheaterOptions options;
    options.soundOn = true;
    return options;
  };
  TheaterSlot slot(parts, hooks);
  ASSERT_TRUE(slot.Open("door"));
  parts.calls.clear();

  ProgramFrameHeadServices headServices(nullptr);
  headServices.SetSound(&sound);
  headServices.SetTheater(&slot);
  FrameHead head(headServices, true, 0.0f);
  EXPECT_TRUE(head.Decide(1, false, std::nullopt, 15, true));  // minimised
  EXPECT_TRUE(head.frozen());
  EXPECT_TRUE(sound.frozen());
  EXPECT_EQ(parts.calls, (test::Calls{"sound frozen 1"}));

  parts.calls.clear();
  (void)head.Decide(2, true, std::nullopt, 15, true);  // restored
  EXPECT_FALSE(head.frozen());
  EXPECT_FALSE(sound.frozen());
  EXPECT_EQ(parts.calls, (test::Calls{"sound frozen 0"}));
}

// A VR run in gameplay (step 15, the UI up with its option menu built from
// the fixture's files) over a recording host whose session is running and
// focused; `prepare` sets the case up before the headset loses the focus.
// The loss pauses the game into its pause menu where the player could pause
// it, ending the free camera first; elsewhere nothing opens, and the game
// freezes unless a menu is open already.
TEST(ProgramSession, AHeadsetFocusLossOpensThePauseMenuWhereThePlayerCouldPause) {
  struct Case {
    const char* name;
    std::function<void(SessionParts&, ProgramSession&)> prepare;
    bool opens;   // the pause menu opens and pauses the game
    bool menu;    // a menu is open after the loss
    bool frozen;  // the frame after the loss is idle
  };
  const Case cases[] = {
      {"gameplay", [](SessionParts&, ProgramSession&) {}, true, true, false},
      {"the free camera on",
       [](SessionParts& p, ProgramSession& session) {
         p.app.extrasRequest = 1;
         session.Extras();
         ASSERT_TRUE(p.app.freeCameraOn);
       },
       true, true, false},
      {"a menu open already", [](SessionParts& p, ProgramSession&) { p.ui.optionMenu.state = game::OptionMenu::kOpen; },
       false, true, false},
      {"the pause held",
       [](SessionParts& p, ProgramSession&) { p.game.disabledOptions["S_DISABLE_GAME_PAUSE"].insert("ResetGame"); },
       false, false, true},
      {"before the game's first step", [](SessionParts& p, ProgramSession&) { p.game.steps->currentStep = -1; }, false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionParts parts;
    const auto overrides = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::OptionMenuFiles({.pictures = false})) overrides->Put(path, std::move(bytes));
    parts.vfs.SetOverrides(overrides);
    parts.ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    // The assets read the files (the fonts they lack only warn); the option
    // menu builds from them.
    parts.ui.resourceLoad = [](game::UiAssets& assets, Vfs* vfs, TextureManager* textures) {
      (void)assets.Init(vfs, textures);
      return true;
    };
    ASSERT_TRUE(parts.ui.Init(nullptr, nullptr, &parts.vfs));
    ASSERT_TRUE(parts.ui.optionMenu.Built());
    parts.game.steps->currentStep = parts.game.steps->requestedStep = 15;
    auto owned = std::make_unique<test::xr::RecordingHost>();
    test::xr::RecordingHost& host = *owned;
    parts.app.vr = std::move(owned);
    {
      ProgramSession session = parts.Session(nullptr);
      bool running = true;
      EXPECT_TRUE(session.Head(1, running)) << "focused: the frame runs";
      c.prepare(parts, session);
      test::LogCapture log;
      host.visibleUnfocused = true;
      EXPECT_EQ(session.Head(2, running), !c.frozen);
      EXPECT_EQ(parts.head.frozen(), c.frozen);
      EXPECT_TRUE(log.Contains("focus: lost at frame 2: "));
      EXPECT_EQ(parts.ui.optionMenu.state != game::OptionMenu::kClosed, c.menu);
      EXPECT_EQ(parts.game.paused, c.opens);
      EXPECT_EQ(parts.ui.pausedGame, c.opens);
      EXPECT_FALSE(parts.game.freeCamera);
      EXPECT_EQ(log.Contains("extras: free camera off"), std::string_view(c.name) == "the free camera on");
      parts.ui.optionMenu.state = game::OptionMenu::kClosed;
      parts.hdrServices.JoinQuery();
    }
    parts.app.vr.reset();
    parts.ui.Shutdown();
  }
}

// Each part of a tick is timed on its own: the game's update, the effects,
// the game UI and the tick's audio, here one clock reading apart each.
TEST(ProgramSession, TheTickTimingRowTimesTheEffectsAndTheGameUiApart) {
  // The tick timing switch is read once a process: in a child of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("HV_TICK_CSV", "/nonexistent/ticks.csv", 1);
        SessionParts parts;
        // Every reading moves the clock on by 1 ms.
        ProgramSession session(parts.app, parts.game, parts.ui, parts.warmup, nullptr, parts.head, parts.hdr,
                               parts.hdrServices, [&parts] { return parts.now += 1'000'000; }, 0);
        InputState input;
        session.UpdateGame(1.0f / 60.0f, input, false);
        session.AfterGame(1.0f / 60.0f, input);
        parts.hdrServices.JoinQuery();
        if (TickTimingRows().size() != 1) std::_Exit(1);
        const TickTimingRow& row = TickTimingRows().back();
        std::fprintf(stderr, "row game %.4f vfx %.4f ui %.4f audio %.4f\n", row.gameMs, row.vfxMs, row.uiMs,
                     row.audioMs);
        std::_Exit(0);  // before the exit writer
      },
      testing::ExitedWithCode(0), "row game 1\\.0000 vfx 1\\.0000 ui 1\\.0000 audio 1\\.0000");
}

// A newer release that this installation cannot install itself is told to
// the player: with the game UI up, its notice is queued once.
TEST(ProgramSession, AnUpdateThatCannotInstallHereIsNoticedOnce) {
  SessionParts parts;
  parts.app.updateCheck.StartFake("99.0");
  const std::optional<update::Release> release = parts.app.updateCheck.NewRelease();
  ASSERT_TRUE(release.has_value());
  ASSERT_FALSE(update::CanUpdateAutomatically(release->packaged)) << "the test program's folder is no installation";
  parts.ui.ready = true;
  ProgramSession session = parts.Session(nullptr);
  session.Services(1);
  session.Services(2);
  EXPECT_FALSE(parts.app.updateQuestionPending);
  const std::deque<std::string>& queued = parts.ui.notices.queue();
  EXPECT_EQ(std::vector<std::string>(queued.begin(), queued.end()),
            std::vector<std::string>{update::AvailableMessage(*release)});
  parts.hdrServices.JoinQuery();
}

}  // namespace
}  // namespace hv
