// The graphics preset table through Settings::ApplyGraphicsPreset and
// MatchGraphicsPreset, and the settings load's upgrade of the older high and
// ultra through the same table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "settings/settings.h"
#include "support/common/scratch.h"
#include "ui/pc_settings/pc_settings_graphics.h"

namespace hv::test {
namespace {

const GraphicsPresets& Table() { return BuiltInGraphicsPresets(); }

// Sets pipelineMode before applying, because the preset reads it to decide whether flare and ghost
// strengths go into the percent fields or the factor fields. Setting it afterwards would leave the
// strengths in the other pipeline's units.
Settings Applied(int preset, bool rayTracing, int pipeline = 0) {
  Settings s;
  s.pipelineMode = pipeline;
  Settings::ApplyGraphicsPreset(s, preset, rayTracing, Table());
  return s;
}

// Covers 2 pipelines x 2 ray tracing answers x 4 presets. Matching is given the same answer as
// applying, since ultra holds different values for each.
TEST(GraphicsPresets, EveryPresetMatchesItselfForEachRayTracingAnswerAndPipeline) {
  for (const int pipeline : {0, 1}) {
    for (const bool rayTracing : {false, true}) {
      for (int preset = 0; preset < 4; ++preset) {
        // Applied over a record that holds another preset's values.
        Settings s = Applied(3 - preset, !rayTracing, pipeline);
        // The pairs are 0 with 3 and 1 with 2, so the starting preset is never the one under test.
        // A compared field that this preset forgot to write would keep the other's value wherever
        // the two differ, and the match would fail.
        Settings::ApplyGraphicsPreset(s, preset, rayTracing, Table());
        EXPECT_EQ(Settings::MatchGraphicsPreset(s, rayTracing, Table()), preset)
            << "preset " << preset << " ray tracing " << rayTracing << " pipeline " << pipeline;
      }
    }
  }
}

// Each preset's own fields, typed in from the preset table rather than
// taken from the code's.
TEST(GraphicsPresets, EachPresetHoldsItsOwnValues) {
  // One column per field that varies between presets; `effects` stands for six switches that go on
  // and off together.
  struct Row {
    int anisotropy, shadows;
    bool effects, motionBlur, deband;
    float grain;
    int grainType;
    float clarity;
    int detail, rayQuality, flare, ghost;
  };
  // The row index is the preset number: low, original, high, ultra. The numbers hold for pipeline
  // 0 without ray tracing, which is why ultra has ray quality 3 here and not 4.
  const Row rows[] = {
      {0, 1, false, false, true, 0.25f, 0, 0.0f, 0, 1, 100, 100},
      {0, 3, true, true, false, 1.0f, 0, 0.0f, 1, 1, 100, 100},
      {16, 3, true, false, true, 0.5f, 1, 0.25f, 2, 1, 50, 25},
      {16, 3, true, true, true, 0.5f, 1, 0.4f, 2, 3, 50, 25},
  };
  for (int preset = 0; preset < 4; ++preset) {
    const Row& r = rows[preset];
    const GraphicsOptions g = Applied(preset, false).graphics;
    EXPECT_EQ(g.anisotropy, r.anisotropy) << preset;
    EXPECT_EQ(g.shadow_quality, r.shadows) << preset;
    for (const bool on : {g.ambient_occlusion, g.reflections, g.bloom, g.depth_of_field, g.lens_distortion,
                          g.lens_ghosts})
      EXPECT_EQ(on, r.effects) << preset;
    EXPECT_EQ(g.motion_blur, r.motionBlur) << preset;
    EXPECT_EQ(g.deband, r.deband) << preset;
    // Exact float comparison is intended: matching has no tolerance, so a preset must store
    // precisely these values.
    EXPECT_EQ(g.film_grain, r.grain) << preset;
    EXPECT_EQ(g.film_grain_type, r.grainType) << preset;
    EXPECT_EQ(g.clarity, r.clarity) << preset;
    EXPECT_EQ(g.texture_detail, r.detail) << preset;
    EXPECT_EQ(g.ray_quality, r.rayQuality) << preset;
    EXPECT_EQ(g.flarePercent, r.flare) << preset;
    EXPECT_EQ(g.ghostPercent, r.ghost) << preset;
    // The rest is the shared base.
    EXPECT_EQ(g.bloomPercent, 100);
    EXPECT_TRUE(g.camera_motion_blur);
    EXPECT_EQ(g.motion_blur_strength, 100);
    EXPECT_EQ(g.hv_floor_reflection, 100);
    EXPECT_EQ(g.hv_glass_reflection, 100);
    EXPECT_EQ(g.hv_reflection_softness, 50);
    // With pipeline 0 the factor fields keep these base values in all four presets, and only the
    // percent fields carry a preset's flare and ghost.
    EXPECT_EQ(g.bloomFactor, 1.0f);
    EXPECT_EQ(g.flareFactor, 0.75f);
    EXPECT_EQ(g.ghostFactor, 1.0f);
    for (const int type : {g.bloom_type, g.flare_type, g.lut_sampling, g.post_sampling, g.sharpening_type})
      EXPECT_EQ(type, 1);
  }
}

TEST(GraphicsPresets, CustomAndNumbersOutsideTheTableChangeNothingAndAFreshRecordIsOriginal) {
  Settings mixed;
  // Neither shadow quality 2 nor clarity 0.7 occurs in any preset, so a stray write to either
  // field would show in the comparison below.
  mixed.graphics.shadow_quality = 2;
  mixed.graphics.clarity = 0.7f;
  mixed.raytracing.shadows = 1;
  // 4 is the number the match returns for custom, so applying it must be harmless; the others lie
  // past either end of the table.
  for (const int preset : {4, 5, -1, 99}) {
    Settings s = mixed;
    Settings::ApplyGraphicsPreset(s, preset, true, Table());
    EXPECT_EQ(s, mixed) << preset;
  }
  // A default record equals preset 1 under both answers, so a change to a default in Settings
  // needs the same change in the table, and the other way round.
  const Settings fresh;
  EXPECT_EQ(Applied(1, false), fresh);
  EXPECT_EQ(Applied(1, true), fresh);
  EXPECT_EQ(Settings::MatchGraphicsPreset(fresh, true, Table()), 1);
  EXPECT_EQ(Settings::MatchGraphicsPreset(fresh, false, Table()), 1);
}

TEST(GraphicsPresets, UltraWithoutRayTracingLeavesTheTracedFeaturesOffAndMatchesOnlyWhenAskedWithout) {
  const Settings plain = Applied(3, false);
  EXPECT_EQ(plain.graphics.ray_quality, 3);
  EXPECT_EQ(plain.raytracing.shadows, 0);
  EXPECT_FALSE(plain.raytracing.ambient_occlusion || plain.raytracing.contact_shadows || plain.raytracing.reflections);
  EXPECT_EQ(Settings::MatchGraphicsPreset(plain, false, Table()), 3);
  // The match compares with the ultra for the answer it is given. Ray quality 3 with tracing off
  // is not the traced ultra's 4 with tracing on, so the result is 4, custom.
  EXPECT_EQ(Settings::MatchGraphicsPreset(plain, true, Table()), 4);

  const Settings traced = Applied(3, true);
  EXPECT_EQ(traced.graphics.ray_quality, 4);
  EXPECT_EQ(traced.raytracing.shadows, 2);
  EXPECT_TRUE(traced.raytracing.ambient_occlusion && traced.raytracing.contact_shadows && traced.raytracing.reflections);
  EXPECT_EQ(Settings::MatchGraphicsPreset(traced, false, Table()), 4);
}

TEST(GraphicsPresets, HighKeepsItsFlareAndGhostInThePipelinesOwnUnits) {
  const Settings original = Applied(2, false, 0);
  EXPECT_EQ(original.graphics.flarePercent, 50);
  EXPECT_EQ(original.graphics.ghostPercent, 25);
  EXPECT_EQ(original.graphics.flareFactor, 0.75f);
  EXPECT_EQ(original.graphics.ghostFactor, 1.0f);
  EXPECT_FALSE(original.graphics.motion_blur);
  EXPECT_EQ(original.graphics.anisotropy, 16);
  EXPECT_EQ(original.graphics.clarity, 0.25f);

  // In pipeline 1 the same look moves to the factors: 50 and 25 percent become 0.5 and 0.25, while
  // the percent fields go back to the base 100. In pipeline 0 it is the factors that stay at base.
  const Settings enhanced = Applied(2, false, 1);
  EXPECT_EQ(enhanced.graphics.flarePercent, 100);
  EXPECT_EQ(enhanced.graphics.ghostPercent, 100);
  EXPECT_EQ(enhanced.graphics.flareFactor, 0.5f);
  EXPECT_EQ(enhanced.graphics.ghostFactor, 0.25f);
  EXPECT_TRUE(enhanced.graphics.lens_ghosts);
  EXPECT_EQ(enhanced.graphics.film_grain_type, 1);
  EXPECT_EQ(enhanced.graphics.film_grain, 0.5f);

  const Settings low = Applied(0, false, 1);
  EXPECT_EQ(low.graphics.bloomFactor, 0.0f);
  EXPECT_EQ(low.graphics.ghostFactor, 0.0f);
  EXPECT_TRUE(low.graphics.deband);
  EXPECT_EQ(low.graphics.shadow_quality, 1);
}

TEST(GraphicsPresets, ThereIsNoToleranceAndANanMatchesNothing) {
  Settings s = Applied(2, false);
  // The next float above 0.5 is about 0.50000006, the smallest possible step away from high's
  // grain, and already enough for custom.
  s.graphics.film_grain = std::nextafter(0.5f, 1.0f);
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, false, Table()), 4);
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, true, Table()), 4);
  // A NaN compares unequal to everything, itself included, so no preset can match a record that
  // holds one.
  s.graphics.film_grain = std::nanf("");
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, false, Table()), 4);
}

TEST(GraphicsPresets, ARayTracingFieldAloneMakesAnyPresetCustom) {
  for (const bool rayTracing : {false, true}) {
    for (int preset = 0; preset < 4; ++preset) {
      Settings s = Applied(preset, rayTracing);
      // All four presets keep full_shadows on, so clearing it fits none of them, whichever ray
      // tracing answer the match is asked with.
      s.raytracing.full_shadows = false;
      EXPECT_EQ(Settings::MatchGraphicsPreset(s, rayTracing, Table()), 4) << preset;
      EXPECT_EQ(Settings::MatchGraphicsPreset(s, !rayTracing, Table()), 4) << preset;
    }
  }
}

TEST(GraphicsPresets, APresetTouchesOnlyTheGraphicsBlockAndTheRayTracingFields) {
  Settings s;
  s.display.width = 1280;
  s.upscaling.upscaler = "dlss";
  s.display.letterbox = 2;
  s.enhancedGraphics.clarity = 0.9f;
  s.originalGraphics.shadow_quality = 0;
  Settings expected = s;
  Settings::ApplyGraphicsPreset(s, 0, true, Table());
  // Copying over the two blocks a preset may write leaves the final comparison to cover everything
  // else, including the enhancedGraphics and originalGraphics blocks set above.
  expected.graphics = s.graphics;
  expected.raytracing = s.raytracing;
  EXPECT_EQ(s, expected);
}

// ---------------------------------------------------------------- the load's upgrade

// `s` written as hv.ini, without [graphics]'s flare_strength line, as older
// versions wrote it.
std::filesystem::path WriteWithoutFlareStrength(const ScratchDir& dir, const Settings& s) {
  std::string text = ComposeSettingsText(s);
  // The newlines on both sides tie the search to a whole header line, so a longer section name
  // that contains the word cannot match.
  const std::size_t section = text.find("\n[graphics]\n");
  const std::size_t line = text.find("\nflare_strength", section);
  // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a path.
  EXPECT_NE(section, std::string::npos);
  EXPECT_NE(line, std::string::npos);
  // The key must lie before the next section header, or the line found would belong to another
  // section. If no header follows, find gives npos, the largest value, and the check still holds.
  EXPECT_LT(line, text.find("\n[", section + 1));
  // `line` is the newline before the key, so the erase starts one past it and takes the line with
  // its own newline. With `line` at 10 and the next newline at 28, it removes the 18 characters 11
  // to 28.
  text.erase(line + 1, text.find('\n', line + 1) - line);
  const std::filesystem::path path = dir / "hv.ini";
  EXPECT_TRUE(WriteTextFile(path, text));
  return path;
}

TEST(GraphicsPresets, TheLoadTurnsAnOlderUltraIntoTheCurrentOneAndKeepsAnythingElse) {
  const ScratchDir dir;
  for (const bool rayTracing : {false, true}) {
    const Settings current = Applied(3, rayTracing);
    Settings older = current;
    // ApplyOlder overwrites the record with the older values of the preset and returns whether the
    // table has any; for preset 1, at the end of this test, it returns false and writes nothing.
    ASSERT_TRUE(Table().ApplyOlder(older, 3));
    EXPECT_EQ(older.graphics.flarePercent, 100);
    EXPECT_EQ(older.graphics.ghostPercent, 100);
    EXPECT_FALSE(older.graphics.lens_ghosts);
    EXPECT_EQ(older.graphics.film_grain_type, 0);
    EXPECT_EQ(older.graphics.film_grain, 1.0f);

    Settings loaded;
    // The table is passed so that the load can upgrade; the missing flare_strength line is what
    // makes the file look like an older one.
    ASSERT_TRUE(LoadSettings(WriteWithoutFlareStrength(dir, older), loaded, &Table()));
    EXPECT_EQ(loaded.graphics, current.graphics) << rayTracing;
    EXPECT_EQ(Settings::MatchGraphicsPreset(loaded, rayTracing, Table()), 3);

    // One field more away from the older ultra: the file's values stay.
    Settings other = older;
    other.graphics.texture_detail = 1;
    Settings kept;
    ASSERT_TRUE(LoadSettings(WriteWithoutFlareStrength(dir, other), kept, &Table()));
    // The upgrade is all or nothing: with one field off, neither the edited value nor the older
    // grain and ghost values around it are touched.
    EXPECT_EQ(kept.graphics.texture_detail, 1);
    EXPECT_EQ(kept.graphics.film_grain, 1.0f);
    EXPECT_EQ(kept.graphics.ghostPercent, 100);
    EXPECT_FALSE(kept.graphics.lens_ghosts);
  }
  Settings original;
  EXPECT_FALSE(Table().ApplyOlder(original, 1));
  EXPECT_EQ(original, Settings{});
}

}  // namespace
}  // namespace hv::test
