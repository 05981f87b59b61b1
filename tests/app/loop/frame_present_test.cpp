// The presentation rules of a frame: the bug screen's still state and its
// log line, the render size a window asks for with the exclusive-mode line,
// the capture crop of photo mode, the photo-size frame with its
// settings put back, and the view-distortion state.
#include "app/loop/frame_present.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "render/effects/effect_runtime.h"
#include "render/scene/scene_renderer.h"
#include "upscale/host/upscale_host.h"
#include "support/common/log_capture.h"
#include "support/effect/vfx_effects.h"

namespace hv {
namespace {

TEST(FramePresentTest, BugScreenWatchFollowsTheStillStateAndLogsOncePerChange) {
  test::LogCapture log;
  BugScreenWatch watch;
  watch.Update(true, false, 1);
  EXPECT_FALSE(watch.still());
  watch.Update(true, true, 7);
  watch.Update(true, true, 8);
  EXPECT_TRUE(watch.still());
  watch.Update(true, false, 12);
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"ui: bug screen still, presenting stops at frame 7",
                                                          "ui: bug screen released at frame 12"}));
  // Without the game UI there is no bug screen to follow.
  BugScreenWatch noUi;
  noUi.Update(false, true, 3);
  EXPECT_FALSE(noUi.still());
}

// Only a still bug screen with nothing else to show skips a windowed frame:
// VR, a pending capture and anything drawn over the game present.
TEST(FramePresentTest, AStillBugScreenSkipsOnlyAFrameWithNothingElseToShow) {
  struct Case {
    const char* name;
    WindowedFrame frame;
    bool presents;
  };
  const Case cases[] = {
      {"no bug screen", {}, true},
      {"still bug screen", {.bugScreenStill = true}, false},
      {"VR", {.bugScreenStill = true, .vr = true}, true},
      {"capture pending", {.bugScreenStill = true, .capturePending = true}, true},
      {"photo mode", {.bugScreenStill = true, .photoMode = true}, true},
      {"free camera", {.bugScreenStill = true, .freeCamera = true}, true},
      {"game menu", {.bugScreenStill = true, .menuOpen = true}, true},
      {"settings window", {.bugScreenStill = true, .settingsShown = true}, true},
      {"debug panel", {.bugScreenStill = true, .debugPanelShown = true}, true},
      {"photo mode without a bug screen", {.photoMode = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowedFramePresents(c.frame), c.presents);
  }
}

TEST(FramePresentTest, CaptureCropFramesThePhotoAspect) {
  struct Case {
    const char* name;
    bool photoMode;
    float output, photo;
    CropRect crop;
  };
  const Case cases[] = {
      {"no photo mode", false, 16.0f / 9.0f, 1.0f, {}},
      {"a square photo in 16:9", true, 16.0f / 9.0f, 1.0f, {(1.0f - 0.5625f) / 2.0f, 0.0f, 0.5625f, 1.0f}},
      {"a wide photo in 4:3", true, 4.0f / 3.0f, 2.0f, {0.0f, (1.0f - 2.0f / 3.0f) / 2.0f, 1.0f, 2.0f / 3.0f}},
      {"a zero photo aspect", true, 16.0f / 9.0f, 0.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropRect crop = CaptureCrop(c.photoMode, c.output, c.photo);
    EXPECT_FLOAT_EQ(crop.x, c.crop.x);
    EXPECT_FLOAT_EQ(crop.y, c.crop.y);
    EXPECT_FLOAT_EQ(crop.width, c.crop.width);
    EXPECT_FLOAT_EQ(crop.height, c.crop.height);
  }
}

// The render size a window asks for: its size in pixels, except that an
// exclusive window that is minimised or has no size keeps the mode's size;
// a zero side anywhere else follows the output.
TEST(FramePresentTest, TheWindowAsksForItsOwnSizeOrTheExclusiveModesWhenItHasNone) {
  struct Case {
    const char* name;
    WindowRenderState window;
    RenderOverrides request;
  };
  const Case cases[] = {
      {"window", {.mode = 0, .width = 1280, .height = 720, .exclusiveWidth = 1920, .exclusiveHeight = 1080},
       {1280, 720}},
      {"borderless", {.mode = 1, .width = 2560, .height = 1440, .fullscreenFlag = true, .exclusiveWidth = 1920,
                      .exclusiveHeight = 1080},
       {2560, 1440}},
      {"exclusive, the mode taken",
       {.mode = 2, .width = 1920, .height = 1080, .fullscreenFlag = true, .exclusiveWidth = 1920,
        .exclusiveHeight = 1080},
       {1920, 1080}},
      {"exclusive, another size", {.mode = 2, .width = 1280, .height = 720, .exclusiveWidth = 1920,
                                   .exclusiveHeight = 1080},
       {1280, 720}},
      {"exclusive, minimised with its size",
       {.mode = 2, .width = 1280, .height = 720, .minimised = true, .exclusiveWidth = 1920, .exclusiveHeight = 1080},
       {1920, 1080}},
      {"exclusive, minimised to nothing",
       {.mode = 2, .minimised = true, .exclusiveWidth = 1920, .exclusiveHeight = 1080}, {1920, 1080}},
      {"exclusive, no width", {.mode = 2, .width = 0, .height = 720, .exclusiveWidth = 1920, .exclusiveHeight = 1080},
       {1920, 1080}},
      {"window, minimised to nothing", {.mode = 0, .minimised = true, .exclusiveWidth = 1920, .exclusiveHeight = 1080},
       {0, 0}},
      {"window, no height", {.mode = 0, .width = 1280, .height = 0}, {0, 0}},
      {"borderless, a negative side", {.mode = 1, .width = -1, .height = 720}, {0, 0}},
      {"window, 1 x 1", {.mode = 0, .width = 1, .height = 1}, {1, 1}},
      {"exclusive without a mode size", {.mode = 2, .minimised = true}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExclusiveModeCheck check;
    EXPECT_EQ(check.Check(c.window), c.request);
  }
}

// An exclusive window shown at another size than its mode's says so once
// per window size, naming the fullscreen flag it lacks. The size is
// forgotten whenever there is nothing to tell (the mode's size, a
// minimised or sizeless window, another mode), so the line comes again.
TEST(FramePresentTest, AnExclusiveWindowWithoutItsModeIsLoggedOncePerSize) {
  test::LogCapture log;
  ExclusiveModeCheck check;
  WindowRenderState window{.mode = 2, .exclusiveWidth = 1920, .exclusiveHeight = 1080};
  const auto frameAt = [&](int width, int height, bool fullscreenFlag = false, bool minimised = false) {
    window.width = width;
    window.height = height;
    window.fullscreenFlag = fullscreenFlag;
    window.minimised = minimised;
    return check.Check(window);
  };
  const auto line = [](const char* pixels) {
    return fmt::format(
        "display: the window did not get the exclusive mode 1920x1080 ({}): frames render at the window's size",
        pixels);
  };
  std::vector<std::string> expected;
  EXPECT_EQ(frameAt(1280, 720), (RenderOverrides{1280, 720})) << "rendered at the window's size";
  frameAt(1280, 720);
  frameAt(1280, 720, true);  // the flag came, the size is the same: nothing new
  expected.push_back(line("1280x720 pixels, no fullscreen flag"));
  frameAt(1600, 900, true);
  frameAt(1600, 900, true);
  expected.push_back(line("1600x900 pixels"));
  EXPECT_EQ(log.Lines("info"), expected);

  const struct {
    const char* name;
    std::function<void()> frame;
  } ends[] = {
      {"the mode's size", [&] { frameAt(1920, 1080, true); }},
      {"minimised", [&] { frameAt(1600, 900, true, true); }},
      {"no size", [&] { frameAt(0, 0); }},
      {"borderless", [&] { window.mode = 1; frameAt(1600, 900, true); window.mode = 2; }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    end.frame();
    EXPECT_EQ(log.Lines("info"), expected) << "nothing to tell";
    frameAt(1600, 900, true);
    expected.push_back(line("1600x900 pixels"));
    EXPECT_EQ(log.Lines("info"), expected) << "told again after the mismatch ended";
  }

  // The other modes never tell.
  for (const int mode : {0, 1}) {
    ExclusiveModeCheck other;
    other.Check({.mode = mode, .width = 1280, .height = 720, .exclusiveWidth = 1920, .exclusiveHeight = 1080});
  }
  EXPECT_EQ(log.Lines("info"), expected);
}

TEST(FramePresentTest, FullSizeSquarePhotoRendersAt3840AndTheNextFrameAsBefore) {
  RenderOverrides settings;
  const RenderOverrides before = settings;
  UpscaleSelection upscale;
  upscale.upscaler = UpscalerKind::Dlss;
  upscale.frameGeneration = FrameGenerationKind::Dlss;
  const UpscaleSelection upscaleBefore = upscale;
  PhotoSizeFrame photo;
  PhotoSizeRequest request{true, true, true, 1.0f};
  Camera camera;
  camera.fieldOfView = 1.0f;
  CropRect crop = CaptureCrop(true, 1920.0f / 1080.0f, 1.0f);
  ASSERT_TRUE(photo.Begin(request, false, 1920, 1080, settings, upscale, camera, crop));
  EXPECT_EQ(settings, (RenderOverrides{3840, 3840}));
  EXPECT_EQ(upscale.upscaler, UpscalerKind::Off);
  EXPECT_EQ(upscale.frameGeneration, FrameGenerationKind::Off);
  EXPECT_EQ(crop, CropRect{});
  EXPECT_FLOAT_EQ(camera.fieldOfView, 1.0f) << "the crop has the full height";
  photo.End(settings, upscale);
  EXPECT_EQ(settings, before);
  EXPECT_EQ(upscale, upscaleBefore);
  EXPECT_FALSE(photo.active());

  // A wide photo narrows the field of view to the crop's height.
  CropRect wide = CaptureCrop(true, 16.0f / 9.0f, 2.39f);
  camera.fieldOfView = 1.0f;
  ASSERT_TRUE(photo.Begin({true, true, true, 2.39f}, false, 1920, 1080, settings, upscale, camera, wide));
  EXPECT_EQ(settings.width, 3840u);
  EXPECT_EQ(settings.height, static_cast<std::uint32_t>(std::lround(3840.0 / 2.39)));
  EXPECT_NEAR(camera.fieldOfView, 2.0f * std::atan(std::tan(0.5f) * (16.0f / 9.0f) / 2.39f), 1e-5f);
  photo.End(settings, upscale);
  EXPECT_EQ(settings, before);
  EXPECT_EQ(upscale, upscaleBefore);

  // Anything missing leaves the frame as it is.
  const PhotoSizeRequest missing[] = {{false, true, true, 1.0f}, {true, false, true, 1.0f}, {true, true, false, 1.0f}};
  for (const PhotoSizeRequest& r : missing) {
    CropRect c = CaptureCrop(true, 16.0f / 9.0f, 1.0f);
    EXPECT_FALSE(photo.Begin(r, false, 1920, 1080, settings, upscale, camera, c));
    EXPECT_EQ(settings, before);
    EXPECT_EQ(upscale, upscaleBefore);
  }
  CropRect c = CaptureCrop(true, 16.0f / 9.0f, 1.0f);
  EXPECT_FALSE(photo.Begin(request, true, 1920, 1080, settings, upscale, camera, c)) << "not in VR";
}

// The photo-size frame switches off what the scene renderer reads of the
// running selection: its frame asks for no upscaler (it renders natively at
// the photo size) and the frame after it asks for the chosen one again.
TEST(FramePresentTest, ThePhotoSizeFrameRendersWithoutTheUpscaler) {
  UpscaleHost host;
  SceneRenderer scene;
  scene.upscaleHost = &host;
  scene.upscaleSelection.upscaler = UpscalerKind::Fsr3;
  scene.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
  RenderOverrides settings;
  PhotoSizeFrame photo;
  Camera camera;
  CropRect crop = CaptureCrop(true, 16.0f / 9.0f, 2.39f);
  ASSERT_TRUE(photo.Begin({true, true, true, 2.39f}, false, 1920, 1080, settings, scene.upscaleSelection, camera, crop));
  EXPECT_FALSE(scene.UpdateUpscaling({settings.width, settings.height}));
  EXPECT_EQ(scene.Upscale().requestedKind, UpscalerKind::Off);
  EXPECT_EQ(scene.upscaleSelection.frameGeneration, FrameGenerationKind::Off);
  photo.End(settings, scene.upscaleSelection);
  scene.UpdateUpscaling({1920, 1080});
  EXPECT_EQ(scene.Upscale().requestedKind, UpscalerKind::Fsr3);
  EXPECT_EQ(scene.upscaleSelection.frameGeneration, FrameGenerationKind::Fsr3);
}

TEST(FramePresentTest, ViewDistortionLogsItsChangesOnce) {
  EXPECT_TRUE(IsViewDistortionEffect("fx_viwdis_01", false));
  EXPECT_FALSE(IsViewDistortionEffect("fx_viwdis_01", true));
  EXPECT_TRUE(IsViewDistortionEffect("viwdis", false));
  EXPECT_FALSE(IsViewDistortionEffect("", false));
  EXPECT_TRUE(IsViewDistortionEffect("aviwdis", false));
  EXPECT_FALSE(IsViewDistortionEffect("fx_smoke_01", false));

  test::LogCapture log;
  ViewDistortion state;
  EXPECT_FALSE(state.Update(false));
  EXPECT_TRUE(state.Update(true));
  EXPECT_TRUE(state.frameReactive());
  EXPECT_FALSE(state.Update(true));
  EXPECT_TRUE(state.Update(false));
  EXPECT_FALSE(state.frameReactive());
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"upscale: view distortion on (history reset, frame reactive while on)",
                                      "upscale: view distortion off (history reset, frame reactive while on)"}));
}

// The frame's scan: any instance of a "viwdis" effect distorts the view, for
// as long as it lives.
TEST(FramePresentTest, AViewDistortionInstanceDistortsTheViewWhileItLives) {
  vfx::EffectRuntime runtime;
  runtime.fileReader = [](const std::string&) -> std::optional<std::vector<unsigned char>> {
    const std::vector<std::uint8_t> bytes = test::SimpleEffect();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  };
  EXPECT_FALSE(DistortsView(runtime));
  ASSERT_TRUE(runtime.CreateInstance({1, 1}, "fx_smoke_01", glm::mat4(1.0f), 0));
  EXPECT_FALSE(DistortsView(runtime));
  ASSERT_TRUE(runtime.CreateInstance({2, 1}, "fx_viwdis_01", glm::mat4(1.0f), 0));
  EXPECT_TRUE(DistortsView(runtime));
  runtime.RemoveInstance({2, 1});
  EXPECT_FALSE(DistortsView(runtime));
}

}  // namespace
}  // namespace hv
