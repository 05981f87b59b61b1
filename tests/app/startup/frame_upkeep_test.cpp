// The frame upkeep's pictures: a normal frame writes its capture list after
// the presentation; a VR frame writes it of each view as the view is drawn
// (one picture per eye, "_left"/"_right" before the extension, the whole
// frame, in the foreground) and the frame's end then writes none of its own.
#include "app/frame_upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "display/scoped_env.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "game/stages/stage_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/d3d12/recording_device.h"
#include "text/localize.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"
#include "vfs/vfs.h"
#include "xr/host/xr_host.h"

namespace hv {
namespace {

struct Written {
  std::string path;
  CropRect crop;
  bool background = true;
  bool hdrCopy = false;
};

struct Fixture {
  App app;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  std::vector<Written> written;
  std::vector<std::string> failing;  // paths the writer cannot write
  FrameUpkeep upkeep{app, game, [] { return std::uint64_t{0}; }, 0,
                     [this](const std::string& path, const CropRect& crop, bool background, bool hdrCopy) {
                       written.push_back({path, crop, background, hdrCopy});
                       return std::find(failing.begin(), failing.end(), path) == failing.end();
                     }};

  // One frame with `queued` asked for, its VR views saving with `views`
  // (none: the normal view); the paths written over the frame.
  std::vector<std::string> Frame(std::uint64_t frame, const std::vector<std::string>& queued,
                                 const std::vector<std::string_view>& views) {
    written.clear();
    for (const std::string& path : queued) game.QueueScreenshot(path);
    upkeep.GatherShots(frame - 1);
    for (std::string_view suffix : views) upkeep.SaveViewShots(frame, suffix);
    upkeep.AfterPresent(frame, true, false);
    std::vector<std::string> paths;
    for (const Written& w : written) paths.push_back(w.path);
    return paths;
  }
};

// Photo mode over a game with nothing in view.
struct StillExtras final : ExtrasGame {
  Camera ViewCamera() override { return {}; }
  void SetOverrideCamera(const Camera&) override {}
  void ClearOverrideCamera() override {}
  void SetViewFlags(bool, bool) override {}
  void SetFreeCamera(bool) override {}
  bool Paused() override { return paused; }
  void SetPaused(bool p) override { paused = p; }
  void PostSound(std::string_view) override {}
  bool DemoHoldsCamera() override { return false; }
  bool EndingWithoutNight() override { return false; }
  bool PlayerFacing(glm::vec3&, glm::vec3&) override { return false; }
  std::optional<float> Raycast(const glm::vec3&, const glm::vec3&, float) override { return std::nullopt; }
  bool DateRuns() override { return false; }
  bool TheaterRuns() override { return false; }
  bool paused = false;
};

// A photo queued on a frame that was not presented (an output being made
// again, a photo-size target that could not be made) is not lost in
// silence after its notice said "saved": it fails as a failed write does.
TEST(FrameUpkeepShots, APhotoOfAFrameNotPresentedFailsAloud) {
  Fixture f;
  StillExtras extras;
  ExtrasOutputs outputs;
  CameraExtras photo(extras, outputs);
  photo.EnterPhotoMode();
  f.upkeep.SetPhoto(&photo);
  test::LogCapture log;

  photo.notice = "saved hv_1.png";
  photo.noticeSeconds = 4.0f;
  f.game.QueueScreenshot("photos/hv_1.png");
  ASSERT_TRUE(f.upkeep.GatherShots(0));
  f.upkeep.AfterPresent(1, /*shown=*/false, false);
  EXPECT_TRUE(f.written.empty());
  EXPECT_EQ(photo.notice, Localize("pc_photo_save_failed", f.game.options.language));
  EXPECT_EQ(photo.noticeSeconds, 4.0f);
  EXPECT_TRUE(log.Contains("screenshot: the frame was not presented, photos/hv_1.png is not written"));
  EXPECT_FALSE(f.upkeep.CapturesPending());

  // The next frame writes only its own photo, and its notice stands.
  photo.notice = "saved hv_2.png";
  EXPECT_EQ(f.Frame(2, {"photos/hv_2.png"}, {}), (std::vector<std::string>{"photos/hv_2.png"}));
  EXPECT_EQ(photo.notice, "saved hv_2.png");
}

TEST(FrameUpkeepShots, EachViewWritesItsOwnPictureAndTheFrameEndNoneMore) {
  struct Case {
    const char* name;
    std::vector<std::string_view> views;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"normal view", {}, {"shots/a.png", "shots/b.jpg"}},
      {"VR virtual screen", {""}, {"shots/a.png", "shots/b.jpg"}},
      {"VR stereo eyes",
       {"_left", "_right"},
       {"shots/a_left.png", "shots/b_left.jpg", "shots/a_right.png", "shots/b_right.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    EXPECT_EQ(f.Frame(1, {"shots/a.png", "shots/b.jpg"}, c.views), c.want);
    for (const Written& w : f.written) {
      EXPECT_FALSE(w.background) << w.path;
      EXPECT_TRUE(w.hdrCopy) << w.path;
      EXPECT_EQ(w.crop.x, 0.0f);
      EXPECT_EQ(w.crop.y, 0.0f);
      EXPECT_EQ(w.crop.width, 1.0f);
      EXPECT_EQ(w.crop.height, 1.0f);
    }
  }
}

TEST(FrameUpkeepShots, AStereoFrameLeavesTheNextNormalFrameItsOwnPicture) {
  Fixture f;
  EXPECT_EQ(f.Frame(1, {"a.png"}, {"_left", "_right"}), (std::vector<std::string>{"a_left.png", "a_right.png"}));
  // Nothing asked: the eyes write nothing and neither does the frame's end.
  EXPECT_TRUE(f.Frame(2, {}, {"_left", "_right"}).empty());
  // The VR view gave way to the normal view: its picture comes after the
  // presentation, once.
  EXPECT_EQ(f.Frame(3, {"c.png"}, {}), (std::vector<std::string>{"c.png"}));
}

// A VR run's end picture joins the last frame's captures: each view writes
// it with its suffix beside what the frame asked for; it is written whole
// only by the virtual screen or by both eyes, and the frame's end never
// writes it of the renderer's last picture.
TEST(FrameUpkeepShots, TheEndPictureOfAVrRunIsWrittenByTheViewsAlone) {
  using EndShot = FrameUpkeep::EndShot;
  struct Case {
    const char* name;
    std::vector<std::string_view> views;
    std::vector<std::string> failing;
    std::vector<std::string> want;
    EndShot result;
  };
  const Case cases[] = {
      {"both eyes", {"_left", "_right"}, {}, {"s_left.png", "end_left.png", "s_right.png", "end_right.png"},
       EndShot::kWritten},
      {"the virtual screen", {""}, {}, {"s.png", "end.png"}, EndShot::kWritten},
      {"the right eye not drawn", {"_left"}, {}, {"s_left.png", "end_left.png"}, EndShot::kNotDrawn},
      {"no view drawn", {}, {}, {"s.png"}, EndShot::kNotDrawn},
      {"an eye's write failed", {"_left", "_right"}, {"end_right.png"},
       {"s_left.png", "end_left.png", "s_right.png", "end_right.png"}, EndShot::kFailed},
      {"another shot's write failed", {"_left", "_right"}, {"s_left.png"},
       {"s_left.png", "end_left.png", "s_right.png", "end_right.png"}, EndShot::kWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.failing = c.failing;
    f.game.QueueScreenshot("s.png");
    f.upkeep.QueueEndShot("end.png");
    EXPECT_EQ(f.Frame(7, {}, c.views), c.want);
    EXPECT_EQ(f.upkeep.EndShotResult(), c.result);
  }
}

// The date's polaroid when the photo folder cannot give it a name (the
// folder's name is longer than a file name may be): the date hears in the
// same frame that it was not saved and shows its failure notice, instead of
// waiting for a frame that never takes it.
TEST(FrameUpkeepShots, ASelfieThePhotoFolderCannotNameFailsInTheSameFrame) {
  test::ScratchDir dir;
  test::ScopedEnv env("HV_PHOTO_DIR", (dir.path() / std::string(300, 'p')).string());
  Fixture f;
  f.game.date = std::make_unique<game::NerithDate>(&f.vfs, nullptr, nullptr, nullptr);
  game::NerithDate& date = *f.game.date;
  date.selfieStage = static_cast<std::int32_t>(game::SelfieStage::Saving);
  date.polaroidRect = {0.25f, 0.0f, 0.5f, 0.9f};
  date.captureRequest = true;
  test::LogCapture log;
  EXPECT_TRUE(f.Frame(1, {}, {}).empty());
  EXPECT_FALSE(date.captureRequest);
  EXPECT_TRUE(date.SelfieIs(game::SelfieStage::Done));
  EXPECT_EQ(date.noticeText, "ui_photo_failed");
  EXPECT_EQ(date.noticeTimer, 6.0f);
  EXPECT_EQ(log.LinesStartingWith("nerith date: the polaroid could not be saved").size(), 1u) << log.Text();
}

// ---------------------------------------------------------------- pacing

// A windowed frame's pacing: the times the loop sleeps to (the clock stands
// at 0, so a limit of n sleeps to 1,000,000,000 / n ns).
struct PacedFrames : Fixture {
  PacedFrames() {
    app.window = reinterpret_cast<SDL_Window*>(windowStandIn.data());
    upkeep.SetSleep([this](std::uint64_t targetNs) { sleeps.push_back(targetNs); });
  }
  ~PacedFrames() { app.window = nullptr; }
  void Frame(bool menuOpen, bool settingsShown, bool paused, bool photoMode) {
    upkeep.FrameStart();
    upkeep.AfterPresent(1, /*shown=*/true, false, menuOpen, settingsShown, paused, photoMode);
  }
  alignas(16) std::array<unsigned char, 512> windowStandIn{};
  std::vector<std::uint64_t> sleeps;
};

TEST(FrameUpkeepPacing, AnOpenMenuAloneCapsTheRateAsTheSettingsWindowAndThePauseDo) {
  struct Case {
    const char* name;
    bool menuOpen, settingsShown, paused, photoMode;
    int fpsLimit;
    std::vector<std::uint64_t> sleeps;
  };
  const Case cases[] = {
      {"a menu open, no limit set", true, false, false, false, 0, {16'666'666}},
      {"a menu open, a limit above 60", true, false, false, false, 144, {16'666'666}},
      {"a menu open, a limit under 60", true, false, false, false, 30, {33'333'333}},
      {"the settings window", false, true, false, false, 0, {16'666'666}},
      {"the pause", false, false, true, false, 0, {16'666'666}},
      {"a menu open in photo mode", true, false, false, true, 0, {}},
      {"nothing up, no limit set", false, false, false, false, 0, {}},
      {"nothing up, the settings' limit", false, false, false, false, 144, {6'944'444}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedFrames f;
    f.app.settings.display.fps_limit = c.fpsLimit;
    f.Frame(c.menuOpen, c.settingsShown, c.paused, c.photoMode);
    EXPECT_EQ(f.sleeps, c.sleeps);
  }
}

// A VR run is paced by the headset's runtime: the window's menu cap and the
// settings' frame limit never sleep its frames, and its frames do not count
// towards the Streamline marker, which a clean end removes.
TEST(FrameUpkeepPacing, AVrRunIsPacedByNeitherTheMenuCapNorTheSettingsLimit) {
  struct Case {
    const char* name;
    bool menuOpen, paused;
    int fpsLimit;
  };
  const Case cases[] = {
      {"a menu open, no limit set", true, false, 0},
      {"the pause, a limit under 60", false, true, 30},
      {"nothing up, the settings' limit", false, false, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedFrames f;
    f.app.vr = std::make_unique<xr::Host>();
    f.app.settings.display.fps_limit = c.fpsLimit;
    f.Frame(c.menuOpen, false, c.paused, false);
    EXPECT_TRUE(f.sleeps.empty());
  }
}

TEST(FrameUpkeepPacing, OnlyWindowedFramesWithoutVrCountTowardsTheStreamlineMarker) {
  for (const bool vr : {false, true}) {
    SCOPED_TRACE(vr ? "VR" : "no VR");
    test::FakeRuntime runtime;
    test::CurrentFake() = &runtime;
    streamline::UseRuntime(runtime.Seams());
    std::string reason;
    ASSERT_TRUE(streamline::Load("/logs", reason, false)) << reason;
    test::ScratchDir dir;
    const std::filesystem::path marker = dir.path() / "streamline-starting.txt";
    std::ofstream(marker) << "pid 1\n";
    {
      PacedFrames f;
      f.app.streamlineMarker = marker;
      if (vr) f.app.vr = std::make_unique<xr::Host>();
      for (int i = 0; i < 600; ++i) f.Frame(false, false, false, false);
      EXPECT_EQ(std::filesystem::exists(marker), vr);
    }
    streamline::Shutdown();
    streamline::UseRuntime(streamline::RuntimeSeams{});
    test::CurrentFake() = nullptr;
  }
}

// A DLSS Frame Generation that only tells whether it is active.
class StandingFrameGeneration final : public FrameGeneration {
 public:
  explicit StandingFrameGeneration(bool active) : active_(active) {}
  bool CheckAvailable(std::string&) override { return true; }
  bool Start(bool) override { return active_; }
  bool IsActive() override { return active_; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}

 private:
  bool active_;
};

// With Streamline loaded, an active DLSS Frame Generation paces the frames
// outside menu pacing: Streamline gets the frame limit and the loop does not
// sleep; otherwise Streamline's limit is 0 and the loop paces itself. On
// DirectX 12 the generation is the device presenter's, with Reflex on.
TEST(FrameUpkeepPacing, AnActiveDlssFrameGenerationPacesThroughStreamlineOutsideMenus) {
  struct Case {
    const char* name;
    bool loaded, exists, active, menuPacing;
    int fpsLimit;
    std::vector<std::uint32_t> streamlineLimitsUs;  // what Streamline was handed
    std::vector<std::uint64_t> sleeps;
    std::uint8_t d3d12Kind = kFgOff;  // DirectX 12 runs with this kind active; off: Vulkan
  };
  const Case cases[] = {
      {"active, a limit", true, true, true, false, 144, {6944}, {}},
      {"active, no limit", true, true, true, false, 0, {0}, {}},
      {"active under menu pacing", true, true, true, true, 0, {0}, {16'666'666}},
      {"active under menu pacing, a limit under 60", true, true, true, true, 30, {0}, {33'333'333}},
      {"not active", true, true, false, false, 144, {0}, {6'944'444}},
      {"no object", true, false, false, false, 144, {0}, {6'944'444}},
      {"Streamline not loaded", false, true, true, false, 144, {}, {6'944'444}},
      // Reflex starts with limit 0 on DirectX 12, so a limit of 0 is not handed again.
      {"DirectX 12, DLSS active, a limit", true, false, false, false, 144, {6944}, {}, kFgDlss},
      {"DirectX 12, DLSS active under menu pacing", true, false, false, true, 144, {}, {16'666'666}, kFgDlss},
      {"DirectX 12, another kind active", true, false, false, false, 144, {}, {6'944'444}, kFgFsr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeRuntime runtime;
    test::CurrentFake() = &runtime;
    streamline::UseRuntime(runtime.Seams());
    if (c.loaded) {
      std::string reason;
      ASSERT_TRUE(streamline::Load("/logs", reason, c.d3d12Kind != kFgOff)) << reason;
      if (c.d3d12Kind != kFgOff) {
        streamline::SetD3d12Reflex(true);  // as the DLSS presenter does when it starts
        runtime.reflex.clear();
      }
    }
    test::d3d12::RecordingD3d12Device device;
    device.active = static_cast<gpu::d3d12::FrameGenerationKind>(c.d3d12Kind);
    vk::Context context;
    UpscaleHost host;
    host.makers.streamlineLoaded = [] { return false; };  // the device hooks ask nothing of it
    host.makers.dlssFrameGeneration = [&c](vk::Context&) -> std::unique_ptr<FrameGeneration> {
      if (!c.exists) return nullptr;
      return std::make_unique<StandingFrameGeneration>(c.active);
    };
    host.DeviceCreated(context);
    {
      PacedFrames f;
      f.app.scene.upscaleHost = &host;
      f.app.settings.display.fps_limit = c.fpsLimit;
      Renderer& r = f.app.renderer;
      if (c.d3d12Kind != kFgOff) {
        r.d3d12 = &device;
        r.window = f.app.window;
        r.fgKind = c.d3d12Kind;
        r.fgPaused = c.menuPacing;  // the menu pauses the generation before the frame
        r.layerPipeline = 1;
      }
      f.Frame(false, /*settingsShown=*/c.menuPacing, false, false);
      r.d3d12 = nullptr;
      r.window = nullptr;
      r.layerPipeline = 0;
      std::vector<std::uint32_t> limits;
      for (const streamline::ReflexOptions& r : runtime.reflex) limits.push_back(r.frameLimitUs);
      EXPECT_EQ(limits, c.streamlineLimitsUs);
      EXPECT_EQ(f.sleeps, c.sleeps);
      f.app.scene.upscaleHost = nullptr;
    }
    streamline::Shutdown();
    streamline::UseRuntime(streamline::RuntimeSeams{});
    test::CurrentFake() = nullptr;
  }
}

// ---------------------------------------------------------------- timing

// A run with the status line on (HV_STATUS_LOG, as a window would) and a
// clock the test moves (ns).
struct TimedFrames {
  test::ScopedEnv statusLog{"HV_STATUS_LOG", "1"};
  App app;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  std::uint64_t now = 1'000'000'000;
  FrameUpkeep upkeep{app, game, [this] { return now; }, 0};
};

constexpr std::uint64_t kMs = 1'000'000;

// The scene's parts of a drawn frame are the spans between its stamps: the
// build, the effects list and the recording each under its own name, so a
// slow recording is not reported as a slow build.
TEST(FrameUpkeepTiming, TheBuildVfxAndRecordPartsAreTheSpansBetweenTheFramesStamps) {
  TimedFrames t;
  test::LogCapture log;
  t.upkeep.AfterPresent(1, /*shown=*/true, false);  // the first frame sets the mark
  FramePartStamps stamps;
  stamps.frame = 2;
  stamps.beforeBegin = t.now + 1 * kMs;
  stamps.afterBegin = t.now + 2 * kMs;
  stamps.afterBuild = t.now + 5 * kMs;
  stamps.afterVfx = t.now + 10 * kMs;
  stamps.beforeEnd = t.now + 50 * kMs;
  t.now += 60 * kMs;
  t.upkeep.DrawnFrame(stamps);
  t.upkeep.AfterPresent(2, /*shown=*/true, false);
  EXPECT_EQ(log.LinesStartingWith("frame spike:"),
            (std::vector<std::string>{
                "frame spike: 60.0 ms at frame 2, record 40.0 ms (ticks 0.0, loop 12.0, fps cap 0.0, fence 0.0, "
                "reflex 0.0, acquire 0.0, build 3.0, vfx 5.0, record 40.0, end record 0.0, submit 0.0, present 0.0; "
                "gpu 0.00 ms two frames back)"}));
}

// The status line tells whether its figures came from an open menu (which
// paces the frames).
TEST(FrameUpkeepTiming, TheStatusLineSaysWhenAMenuIsOpen) {
  for (const bool menuOpen : {false, true}) {
    SCOPED_TRACE(menuOpen ? "menu open" : "no menu");
    TimedFrames t;
    test::LogCapture log;
    t.upkeep.AfterPresent(1, /*shown=*/true, false, menuOpen);
    t.now += 11'000 * kMs;
    t.upkeep.AfterPresent(2, /*shown=*/true, false, menuOpen);
    const std::vector<std::string> lines = log.LinesStartingWith("status:");
    ASSERT_EQ(lines.size(), 1u);
    const std::string floor = t.game.floors->CurrentFloorName();
    EXPECT_NE(lines[0].find(", floor " + floor + (menuOpen ? ", menu open" : "") + "; cpu frame"), std::string::npos)
        << lines[0];
  }
}

// The memory back-off over a game: while memory is low no stage prefetch
// starts (the one pending when it turned low is dropped, a deferred path
// waits), and once there is room again the waiting path starts.
TEST(FrameUpkeepMemory, NoStagePrefetchStartsWhileMemoryIsLow) {
  constexpr std::uint64_t kS = 1'000'000'000ull;
  App app;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  MemoryBackOffHooks hooks = GameMemoryHooks(app, game);
  bool low = true;
  hooks.low = [&low](double, double) { return low; };
  hooks.reportVideoMemory = [](const std::string&) {};  // no device to report on
  MemoryBackOffStep step(hooks);
  test::LogCapture log;
  game::StageManager& stages = *game.stages;

  stages.StartPrefetch("/Assets/a.fpk");
  step.Frame(0);
  EXPECT_TRUE(stages.prefetchPath.empty()) << "the pending prefetch is dropped";
  stages.deferredPrefetchPath = "/Assets/b.fpk";
  stages.Update();
  EXPECT_EQ(stages.prefetch, nullptr) << "no new prefetch while memory is low";
  EXPECT_EQ(stages.deferredPrefetchPath, "/Assets/b.fpk");

  low = false;
  step.Frame(2 * kS);
  EXPECT_TRUE(log.Contains("memory: room again, backing off ends"));
  stages.Update();
  EXPECT_EQ(stages.prefetchPath, "/Assets/b.fpk");
  EXPECT_TRUE(stages.deferredPrefetchPath.empty());
  stages.CancelPrefetch();
}

}  // namespace
}  // namespace hv
