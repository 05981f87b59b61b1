// Photo mode's look on the scene renderer's options: it starts from the
// graphics settings as the options hold them, every Lens and Image row and
// the filter reach the options and the compositor while photo mode runs,
// and the options come back whole when it ends.
#include "app/loop/photo_look.h"

#include <gtest/gtest.h>

#include <functional>

#include "render/graphics/graphics_settings_apply.h"
#include "settings/settings.h"

namespace hv {
namespace {

// A game that only records; photo mode needs nothing else of it here.
struct QuietGame final : ExtrasGame {
  Camera ViewCamera() override { return Camera{}; }
  void SetOverrideCamera(const Camera&) override {}
  void ClearOverrideCamera() override {}
  void SetViewFlags(bool, bool) override {}
  void SetFreeCamera(bool) override {}
  bool Paused() override { return false; }
  void SetPaused(bool) override {}
  void PostSound(std::string_view) override {}
  bool DemoHoldsCamera() override { return true; }
  bool EndingWithoutNight() override { return false; }
  bool PlayerFacing(glm::vec3&, glm::vec3&) override { return false; }
  std::optional<float> Raycast(const glm::vec3&, const glm::vec3&, float) override { return std::nullopt; }
  bool DateRuns() override { return false; }
  bool TheaterRuns() override { return false; }
};

struct PhotoLookTest : ::testing::Test {
  QuietGame game;
  ExtrasOutputs out;
  CameraExtras photo{game, out};
  PhotoLookKeeper keeper;
  SceneRenderer::Options options;
  std::int32_t filter = -7;

  void Frame() { keeper.Frame(photo.photoMode(), out.look, options, filter); }
  // One frame of photo mode: the panel's values are applied by the flight.
  void PhotoFrame() {
    photo.Fly(FreeCameraInput{}, 0.0f, false, false);
    Frame();
  }
};

TEST_F(PhotoLookTest, ThePanelStartsFromTheGraphicsSettings) {
  options.bloom = false;
  options.depthOfField = false;
  options.lensDistortion = true;
  options.filmGrain = false;
  options.graphics.film_grain = 0.0f;
  Frame();
  EXPECT_EQ(filter, 0);
  photo.EnterPhotoMode();
  const PhotoSettings& s = photo.panel.settings;
  EXPECT_FALSE(s.bloom);
  EXPECT_FALSE(s.depthOfField);
  EXPECT_TRUE(s.lensEffect);
  EXPECT_FALSE(s.filmGrain);
  EXPECT_TRUE(s.grading);
}

// The graphics section of hv.ini as the start-up applies it.
TEST_F(PhotoLookTest, HvIniGraphicsKeysReachThePanelThroughTheOptions) {
  SceneRenderer scene;
  Settings settings;
  settings.graphics.bloom = false;
  settings.graphics.lens_distortion = false;
  settings.graphics.depth_of_field = true;
  settings.graphics.film_grain = 0.0f;
  GraphicsSummaryTexts texts;
  ApplyGraphicsSettings(settings, scene, false, nullptr, texts);
  keeper.Frame(false, out.look, scene.options, filter);
  photo.EnterPhotoMode();
  EXPECT_FALSE(photo.panel.settings.bloom);
  EXPECT_FALSE(photo.panel.settings.lensEffect);
  EXPECT_TRUE(photo.panel.settings.depthOfField);
  EXPECT_FALSE(photo.panel.settings.filmGrain);
}

TEST_F(PhotoLookTest, EachRowReachesTheOptionsAndLeavingRestoresThem) {
  options.graphics.film_grain = 0.6f;
  Frame();
  const SceneRenderer::Options before = options;
  photo.EnterPhotoMode();
  struct Case {
    const char* row;
    std::function<void(PhotoSettings&)> set;
    std::function<bool(const SceneRenderer::Options&)> changed;
  };
  const Case cases[] = {
      {"depth of field off", [](PhotoSettings& s) { s.depthOfField = false; },
       [](const SceneRenderer::Options& o) { return !o.depthOfField; }},
      {"bloom off", [](PhotoSettings& s) { s.bloom = false; }, [](const SceneRenderer::Options& o) { return !o.bloom; }},
      {"lens effect off", [](PhotoSettings& s) { s.lensEffect = false; },
       [](const SceneRenderer::Options& o) { return !o.lensDistortion; }},
      {"film grain off", [](PhotoSettings& s) { s.filmGrain = false; },
       [](const SceneRenderer::Options& o) { return !o.filmGrain; }},
      {"colour grading off", [](PhotoSettings& s) { s.grading = false; },
       [](const SceneRenderer::Options& o) { return !o.colourGrading; }},
  };
  for (const Case& c : cases) {
    photo.panel.settings = photo.panel.startSettings();
    PhotoFrame();
    EXPECT_FALSE(c.changed(options)) << c.row << ": before";
    c.set(photo.panel.settings);
    PhotoFrame();
    EXPECT_TRUE(c.changed(options)) << c.row;
  }
  // The filter goes to the compositor only in photo mode.
  for (std::uint8_t f : {1, 2, 3, 4}) {
    photo.panel.settings.filter = f;
    PhotoFrame();
    EXPECT_EQ(filter, f);
  }
  photo.LeavePhotoMode();
  Frame();
  EXPECT_EQ(filter, 0);
  EXPECT_EQ(options.depthOfField, before.depthOfField);
  EXPECT_EQ(options.bloom, before.bloom);
  EXPECT_EQ(options.lensDistortion, before.lensDistortion);
  EXPECT_EQ(options.filmGrain, before.filmGrain);
  EXPECT_EQ(options.colourGrading, before.colourGrading);
  EXPECT_FLOAT_EQ(options.graphics.film_grain, 0.6f);
}

// Film grain turned on in photo mode where the settings have no strength
// renders at strength 1, and the settings' 0 comes back afterwards.
TEST_F(PhotoLookTest, GrainOnWithoutAStrengthUsesOneAndGivesTheZeroBack) {
  options.filmGrain = false;
  options.graphics.film_grain = 0.0f;
  Frame();
  photo.EnterPhotoMode();
  photo.panel.settings.filmGrain = true;
  PhotoFrame();
  EXPECT_TRUE(options.filmGrain);
  EXPECT_FLOAT_EQ(options.graphics.film_grain, 1.0f);
  photo.LeavePhotoMode();
  Frame();
  EXPECT_FALSE(options.filmGrain);
  EXPECT_FLOAT_EQ(options.graphics.film_grain, 0.0f);
}

}  // namespace
}  // namespace hv
