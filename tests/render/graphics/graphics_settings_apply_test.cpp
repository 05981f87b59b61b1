// Graphics settings application: the scene renderer's options and flags,
// the lens-flare switches, the summary lines, the HDR grading and the
// anisotropy override.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/log_capture.h"
#include "render/effects/lens_flare_settings.h"
#include "render/graphics/graphics_settings_apply.h"
#include "settings/settings.h"
#include "display/scoped_env.h"

namespace hv {
namespace {

// Follows settings through ApplyGraphicsSettings into the places that use them: the scene
// renderer's options, the lens-flare settings and the logged summary lines. The fixture clears the
// environment overrides first, then each test changes settings, applies them and reads the result
// back. The last texts passed to each call decide whether a summary line is logged again, so tests
// that count lines depend on the order of calls. The remaining tests call the summary, anisotropy
// and HDR conversions directly.
constexpr const char* kRtOverrides[] = {"HV_RT_SHADOWS", "HV_RT_REFLECTIONS", "HV_RT_AO",
                                        "HV_RT_CONTACT", "HV_RT_FULL",        "HV_RT_PATH",
                                        "HV_RT_FULL_SHADOWS", "HV_RT_GI",     "HV_RT_GLOSSY"};

// Preset n sets the shadow quality to n; ultra's ray-traced variant also
// traces soft shadows.
class NumberedPresets final : public GraphicsPresets {
 public:
  // Writes just these two fields, and rayTracing matters for preset 3 alone. Preset 3 therefore
  // has two variants, with shadows 2 or without, and both must be recognised as ultra.
  void Apply(Settings& s, int preset, bool rayTracing) const override {
    s.graphics.shadow_quality = preset;
    if (rayTracing && preset == 3) s.raytracing.shadows = 2;
  }
  bool ApplyOlder(Settings&, int) const override { return false; }
};

// GoogleTest builds a new fixture for each test, so last_ starts without texts and the first apply
// in a test logs both lines.
class GraphicsApply : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kRtOverrides) env_.Unset(name);
    env_.Unset("HV_ANISOTROPY");
  }
  test::ScopedEnv env_;
  Settings settings_;
  SceneRenderer scene_;
  GraphicsSummaryTexts last_;
};

TEST_F(GraphicsApply, CopiesTheBlockAndSetsTheFlags) {
  // These effects are on by default, as the summary test's first lines show, so the false flags
  // below can only come from these changes.
  settings_.graphics.shadow_quality = 0;
  settings_.graphics.reflections = false;
  settings_.graphics.bloom = false;
  // Film grain is a strength rather than a switch; 0 turns its flag off.
  settings_.graphics.film_grain = 0.0f;
  settings_.graphics.motion_blur = false;
  settings_.graphics.anisotropy = 8;
  test::LogCapture log;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  const SceneRenderer::Options& o = scene_.options;
  EXPECT_EQ(o.graphics, settings_.graphics);
  EXPECT_EQ(o.rtFeatures, RtFeatures({.fullShadows = true, .bounceLight = true, .glossyReflections = true}));
  EXPECT_FALSE(o.shadowsNeeded);
  EXPECT_FALSE(o.reflections);
  EXPECT_FALSE(o.bloom);
  EXPECT_FALSE(o.filmGrain);
  EXPECT_FALSE(o.motionBlur);
  // These three settings were left alone, so their flags keep the defaults.
  EXPECT_TRUE(o.ambientOcclusion);
  EXPECT_TRUE(o.depthOfField);
  EXPECT_TRUE(o.lensDistortion);
  EXPECT_FALSE(o.originalPreset);

  // Traced contact shadows need the shadow pass; traced reflections turn
  // reflections on.
  settings_.raytracing.contact_shadows = true;
  // The plain reflections setting is still false and shadow quality is still 0, so the flags
  // checked next are turned on by ray tracing alone.
  settings_.raytracing.reflections = true;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  EXPECT_TRUE(scene_.options.shadowsNeeded);
  EXPECT_TRUE(scene_.options.reflections);
  EXPECT_TRUE(scene_.options.rtFeatures.contactShadows);
}

// Covers two steps: applying the settings fills the scene options, then ApplyFeatureFlags turns
// those options into the renderer's shadow toggle.
TEST_F(GraphicsApply, ShadowsOffTurnsTheShadowPassOffUnlessTracedShadowsNeedIt) {
  struct Case {
    int quality;
    int tracedShadows;
    bool contactShadows;
    int toggle;
  };
  // With quality 0 the toggle is 0 when nothing is traced, but sharp, soft or contact tracing each
  // bring it back to 1. Qualities 1 to 3 need no tracing.
  const Case cases[] = {
      {0, 0, false, 0}, {0, 1, false, 1}, {0, 2, false, 1}, {0, 0, true, 1},
      {1, 0, false, 1}, {2, 0, false, 1}, {3, 0, false, 1},
  };
  for (const Case& c : cases) {
    settings_.graphics.shadow_quality = c.quality;
    settings_.raytracing.shadows = c.tracedShadows;
    settings_.raytracing.contact_shadows = c.contactShadows;
    ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
    // New toggles for each row keep one row's result from passing for the next one's.
    RendererToggles toggles;
    ApplyFeatureFlags(scene_.options, false, toggles);
    EXPECT_EQ(toggles.shadows, c.toggle) << "quality " << c.quality << ", traced " << c.tracedShadows
                                         << ", contact " << c.contactShadows;
  }
}

// Four applies give four lines: the first logs both, the repeat logs none, the grain change logs
// the graphics line and the shadow change logs the ray tracing line.
TEST_F(GraphicsApply, SummaryLinesOnlyWhenTheyChange) {
  test::LogCapture log;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  settings_.graphics.film_grain = 0.5f;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  settings_.raytracing.shadows = 2;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "info  ray tracing: shadows off, contact shadows off, ambient occlusion off, reflections off, ray "
                "quality 1",
                "info  graphics: preset custom, shadow maps 3, ambient occlusion on, reflections on, bloom on, depth "
                "of field on, motion blur on, lens distortion on, film grain 1.00, anisotropy 0, texture detail 1",
                "info  graphics: preset custom, shadow maps 3, ambient occlusion on, reflections on, bloom on, depth "
                "of field on, motion blur on, lens distortion on, film grain 0.50, anisotropy 0, texture detail 1",
                "info  ray tracing: shadows soft (4 rays), contact shadows off, ambient occlusion off, reflections "
                "off, ray quality 1"}));
}

// This overload takes no last texts and compares with those kept for the whole process, so the
// result could depend on earlier tests without a first call that sets a known state.
TEST_F(GraphicsApply, TheProcessKeepsItsOwnLastTexts) {
  // Whatever an earlier test of this process left as the last texts, these
  // settings differ from the ones applied just before them in both lines.
  Settings other = settings_;
  // Film grain changes the graphics line and traced shadows change the ray tracing line, so both
  // texts differ from those of settings_.
  other.graphics.film_grain = 0.5f;
  other.raytracing.shadows = 2;
  ApplyGraphicsSettings(other, scene_, false, nullptr);
  // Capture starts after the preparing call, whose lines must not count. Of the two calls that
  // follow, the first logs both lines and the repeat none.
  test::LogCapture log;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr);
  ApplyGraphicsSettings(settings_, scene_, false, nullptr);
  EXPECT_EQ(log.Texts().size(), 2u);
}

TEST_F(GraphicsApply, NamesTheMatchingPreset) {
  const NumberedPresets presets;
  // Shadow quality 3 matches ultra with traced shadows 2 or 0. Quality 2 with sharp traced shadows
  // fits no variant, and 9 is no preset's number, so both are custom.
  const struct {
    int shadowQuality;
    int rtShadows;
    const char* name;
    bool original;
  } cases[] = {{0, 0, "low", false},
               {1, 0, "original", true},
               {3, 2, "ultra", false},  // the ray-traced variant
               {3, 0, "ultra", false},  // the plain one
               {2, 1, "custom", false},
               {9, 0, "custom", false}};
  for (const auto& c : cases) {
    settings_.graphics.shadow_quality = c.shadowQuality;
    settings_.raytracing.shadows = c.rtShadows;
    test::LogCapture log;
    // Empty last texts for each row make sure the graphics text read below was written by this
    // row's call.
    GraphicsSummaryTexts last;
    ApplyGraphicsSettings(settings_, scene_, false, &presets, last);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The comma
    // after the name keeps a longer name from matching.
    EXPECT_EQ(last.graphics.rfind(std::string("preset ") + c.name + ", ", 0), 0u) << last.graphics;
    EXPECT_EQ(scene_.options.originalPreset, c.original) << c.name;
  }
  // With no presets to compare against the answer is 4, one past ultra's 3, and the summary calls
  // such settings custom.
  EXPECT_EQ(MatchedGraphicsPreset(settings_, nullptr), 4);
}

TEST_F(GraphicsApply, LensFlareSettingsOfBothPipelines) {
  GraphicsOptions& g = settings_.graphics;
  // The original pipeline without lens ghosts.
  g.lens_ghosts = false;
  // The original pipeline reads the percentages, the enhanced one the factors. The two sets
  // differ, so reading the wrong one would show: intensity is 150 / 100 = 1.5 in the first and 0.8
  // in the second.
  g.flarePercent = 150;
  g.ghostPercent = 50;
  g.flare_type = 1;
  g.flareFactor = 0.8f;
  g.ghostFactor = 2.0f;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  vfx::FlareSettings s = vfx::LoadFlareSettings();
  EXPECT_FALSE(s.enhanced);
  EXPECT_FLOAT_EQ(s.ghostScale, 0.0f);
  // flare_type is 1, yet the original pipeline reports style 0; the type takes effect only in the
  // enhanced pipeline below.
  EXPECT_EQ(s.style, 0);
  EXPECT_FLOAT_EQ(s.intensity, 1.5f);
  EXPECT_FLOAT_EQ(s.ghostIntensity, 0.5f);

  g.lens_ghosts = true;
  ApplyGraphicsSettings(settings_, scene_, false, nullptr, last_);
  EXPECT_FLOAT_EQ(vfx::LoadFlareSettings().ghostScale, 0.75f);

  // The enhanced pipeline with flare type 1.
  ApplyGraphicsSettings(settings_, scene_, true, nullptr, last_);
  // s still holds the values read before the pipeline changed, so it has to be loaded again.
  s = vfx::LoadFlareSettings();
  EXPECT_TRUE(s.enhanced);
  EXPECT_FLOAT_EQ(s.ghostScale, 1.5f);
  EXPECT_EQ(s.style, 1);
  EXPECT_FLOAT_EQ(s.intensity, 0.8f);
  EXPECT_FLOAT_EQ(s.ghostIntensity, 1.0f);
}

// Soft shadows take 2, 4 or 8 rays for ray quality 0, 1 or 2. Values outside that range use the
// nearest count, so -1 gives 2 and 4 gives 8, while the text still prints the number as stored.
TEST(RayTracingSummary, RaysAndSuffixes) {
  GraphicsOptions g;
  RtFeatures soft{.shadows = true, .softShadows = true};
  const struct {
    int rayQuality;
    const char* part;
  } rays[] = {{-1, "soft (2 rays)"}, {0, "soft (2 rays)"}, {1, "soft (4 rays)"}, {2, "soft (8 rays)"},
              {4, "soft (8 rays)"}};
  for (const auto& r : rays) {
    g.ray_quality = r.rayQuality;
    EXPECT_EQ(RayTracingSummary(g, soft),
              std::string("shadows ") + r.part +
                  ", contact shadows off, ambient occlusion off, reflections off, ray quality " +
                  std::to_string(r.rayQuality));
  }
  // Sharp shadows report 1 ray even at quality 3, where soft ones would report 8.
  g.ray_quality = 3;
  const std::string head = "shadows sharp (1 ray), contact shadows on, ambient occlusion on, reflections on, ray quality 3";
  RtFeatures f{.shadows = true, .ambientOcclusion = true, .contactShadows = true, .reflections = true};
  EXPECT_EQ(RayTracingSummary(g, f), head);
  f.full = true;
  f.bounceLight = true;
  EXPECT_EQ(RayTracingSummary(g, f),
            head + " (full: every light's shadow off, bounce light on, glossy reflections off)");
  // full is still true here, so this shows that the path tracing suffix replaces the longer one
  // instead of following it.
  f.pathTraced = true;
  EXPECT_EQ(RayTracingSummary(g, f), head + " (path traced lighting)");
  const RtFeatures dropped{.fullDropped = true};
  EXPECT_EQ(RayTracingSummary(g, dropped),
            "shadows off, contact shadows off, ambient occlusion off, reflections off, ray quality 3 (Ultra's bounce "
            "light and glossy reflections off: no traced shadows, reflections or ambient occlusion)");
}

// The argument is the configured value and is returned when the variable is unset. A set variable
// wins, and a word such as "high" counts as 0.
TEST_F(GraphicsApply, AnisotropyOverride) {
  EXPECT_EQ(AnisotropyOverride(8), 8);
  env_.Set("HV_ANISOTROPY", "4");
  EXPECT_EQ(AnisotropyOverride(8), 4);
  env_.Set("HV_ANISOTROPY", "high");
  EXPECT_EQ(AnisotropyOverride(8), 0);
  env_.Set("HV_ANISOTROPY", "");
  EXPECT_EQ(AnisotropyOverride(16), 0);
}

TEST(HdrGrade, FromTheDisplaySettings) {
  Settings s;
  // The values differ from one another, so two fields swapped in the conversion would be noticed.
  s.display.hdr_gamma = 2;
  s.display.hdr_keep_hue = true;
  // Exposure is stored in tenths, so -5 becomes -0.5. The other scaled values are percentages:
  // contrast 150 becomes 1.5 and blowout 25 becomes 0.25.
  s.display.hdr_exposure = -5;
  s.display.hdr_contrast = 150;
  s.display.hdr_highlights = 80;
  s.display.hdr_shadows = 120;
  s.display.hdr_saturation = 90;
  s.display.hdr_highlight_saturation = 110;
  s.display.hdr_blowout = 25;
  const struct {
    int stored;
    int range;
  } ranges[] = {{2, 1}, {1, 2}, {0, 0}, {3, 0}};
  // The stored range isn't the one handed on: 1 and 2 change places, while 0 and the out-of-range
  // 3 both give 0.
  for (const auto& r : ranges) {
    s.display.hdr_colour_range = r.stored;
    const HdrGrade g = HdrGradeFromSettings(s);
    EXPECT_EQ(g.colourRange, r.range) << r.stored;
    EXPECT_EQ(g.gamma, 2);
    EXPECT_TRUE(g.keepHue);
    EXPECT_FLOAT_EQ(g.exposure, -0.5f);
    EXPECT_FLOAT_EQ(g.contrast, 1.5f);
    EXPECT_FLOAT_EQ(g.highlights, 0.8f);
    EXPECT_FLOAT_EQ(g.shadows, 1.2f);
    EXPECT_FLOAT_EQ(g.saturation, 0.9f);
    EXPECT_FLOAT_EQ(g.highlightSaturation, 1.1f);
    EXPECT_FLOAT_EQ(g.blowout, 0.25f);
  }
  // Untouched settings must give a neutral grade: contrast 1 and exposure 0.
  const HdrGrade defaults = HdrGradeFromSettings(Settings{});
  EXPECT_EQ(defaults.colourRange, 1);
  EXPECT_FLOAT_EQ(defaults.contrast, 1.0f);
  EXPECT_FLOAT_EQ(defaults.exposure, 0.0f);
}

}  // namespace
}  // namespace hv
