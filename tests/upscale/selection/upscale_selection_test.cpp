// The upscaling choices: names, parsers, the ratio and render size, the
// jitter sequence, the vendor test, and the selection's hv.ini reading and
// writing.
#include "upscale/selection/upscale_selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "support/common/scratch.h"
#include "display/scoped_env.h"
#include "settings/settings.h"

namespace hv {
namespace {

// The expected strings are written out by hand, so renaming or reordering a table row fails here.
// Row numbers are the enum values, which makes the position in each array matter as much as its
// text.
TEST(UpscaleNames, EveryTableRowAndThePlacesPastIt) {
  const char* upscalers[] = {"off", "fsr3", "dlss", "xess", "spatial", "fsr4", "metalfx"};
  const char* upscalerShown[] = {"Off",        "AMD FSR 3", "NVIDIA DLSS",  "Intel XeSS",
                                 "Spatial (test)", "AMD FSR 4", "Apple MetalFX"};
  for (std::uint32_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(UpscalerName(i), upscalers[i]);
    EXPECT_STREQ(UpscalerDisplayName(i), upscalerShown[i]);
  }
  const char* qualities[] = {"native", "quality", "balanced", "performance", "ultra_performance", "custom"};
  const char* qualityShown[] = {"Native AA", "Quality", "Balanced", "Performance", "Ultra performance", "Custom"};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(UpscaleQualityName(i), qualities[i]);
    EXPECT_STREQ(UpscaleQualityDisplayName(i), qualityShown[i]);
  }
  const char* models[] = {"auto", "k", "l", "m"};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(DlssModelName(i), models[i]);
  const char* generations[] = {"off", "fsr3", "dlss", "metalfx", "xess"};
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(FrameGenerationName(i), generations[i]);
  // One row of each neural table is enough here, as the parse cases below cover more of their
  // words.
  EXPECT_STREQ(NeuralModeName(1), "dlss5");
  EXPECT_STREQ(NeuralStyleName(2), "cinematic");

  // An index past a table falls back instead of reading beyond it. The fallback differs by table:
  // stored names give a word that can be written to hv.ini, such as "off" or "quality", while
  // display names give "?". The largest 32-bit index is included because a bounds check that adds
  // one to the index would wrap round to 0.
  const std::pair<const char*, const char*> past[] = {
      {UpscalerName(7), "off"},          {UpscalerDisplayName(7), "?"},
      {UpscaleQualityName(6), "quality"}, {UpscaleQualityDisplayName(6), "?"},
      {DlssModelName(4), "auto"},        {FrameGenerationName(5), "off"},
      {NeuralModeName(2), "off"},        {NeuralStyleName(3), "default"},
      {UpscalerName(~0u), "off"},
  };
  for (const auto& [got, want] : past) EXPECT_STREQ(got, want);
}

TEST(UpscaleNames, StoredNamesParseBack) {
  // Each stored name is parsed and the result compared with its row number. This ties three things
  // together: the order of the name table, the enum's values and the words the parser takes. A row
  // added to the table but not to the parser stops at the ASSERT.
  for (std::uint32_t i = 0; i < 7; ++i) {
    UpscalerKind k{};
    ASSERT_TRUE(ParseUpscaler(UpscalerName(i), k));
    EXPECT_EQ(static_cast<std::uint32_t>(k), i);
  }
  for (std::uint32_t i = 0; i < 6; ++i) {
    UpscaleQuality q{};
    ASSERT_TRUE(ParseUpscaleQuality(UpscaleQualityName(i), q));
    EXPECT_EQ(static_cast<std::uint32_t>(q), i);
  }
  for (std::uint32_t i = 0; i < 4; ++i) {
    DlssModel m{};
    ASSERT_TRUE(ParseDlssModel(DlssModelName(i), m));
    EXPECT_EQ(static_cast<std::uint32_t>(m), i);
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    FrameGenerationKind f{};
    ASSERT_TRUE(ParseFrameGeneration(FrameGenerationName(i), f));
    EXPECT_EQ(static_cast<std::uint32_t>(f), i);
  }
}

// One parse: the parser by its table, the text, whether it parses and the
// value then held (the value written on success, else what was there or 0).
enum class Table { Upscaler, Quality, Model, FrameGeneration, Mode, Style };
struct ParseCase {
  Table table;
  const char* text;
  bool parses;
  std::uint32_t value;
};

// Runs a parser on a destination preset to 9, the "caller's default".
std::pair<bool, std::uint32_t> Parse(Table table, std::string_view text) {
  // The parsers write to different enum types, so E is deduced from the function pointer passed
  // in, and every result is then widened to one integer type that the case table can hold.
  auto run = [text]<typename E>(bool (*parse)(std::string_view, E&)) {
    // 9 lies past the end of every name table, the longest of which has seven rows, so a 9 read
    // back afterwards can only mean that the parser left the destination alone.
    E out = static_cast<E>(9);
    const bool ok = parse(text, out);
    return std::pair{ok, static_cast<std::uint32_t>(out)};
  };
  switch (table) {
    case Table::Upscaler: return run(ParseUpscaler);
    case Table::Quality: return run(ParseUpscaleQuality);
    case Table::Model: return run(ParseDlssModel);
    case Table::FrameGeneration: return run(ParseFrameGeneration);
    case Table::Mode: return run(ParseNeuralMode);
    case Table::Style: return run(ParseNeuralStyle);
  }
  // Reached only by a Table value without a case above. The enumerators all return from the
  // switch.
  return {false, 0};
}

TEST(UpscaleNames, ParsingWithCapitalsSpellingsAndRefusals) {
  // The rows pin down how loose each parser is. Aliases such as "DLAA" mean DLSS to the upscaler
  // parser but native quality to the quality parser. Blanks and line ends are not trimmed, so "
  // dlss" and "dlss\n" are refused. A "preset_" prefix counts only at the front and with a model
  // after it: "preset_K" gives 1, while "preset_" and "kpreset_" fail. An empty text is a valid
  // "off" for frame generation, yet a failure for the upscaler.
  const ParseCase cases[] = {
      // Capitals are folded; a failure leaves the caller's value (9).
      {Table::Upscaler, "DLAA", true, 2},
      {Table::Quality, "DLAA", true, 0},
      {Table::Upscaler, "FSR31", true, 1},
      {Table::Upscaler, "fsr3.1", false, 9},
      {Table::Upscaler, "FSR", true, 1},
      {Table::Upscaler, "MetalFX", true, 6},
      {Table::Upscaler, "", false, 9},
      {Table::Upscaler, "dlss\n", false, 9},
      {Table::Quality, "NativeAA", true, 0},
      {Table::Quality, "native_aa", true, 0},
      {Table::Quality, "Ultra_Performance", true, 4},
      {Table::Quality, "ultra performance", false, 9},
      {Table::Model, "preset_K", true, 1},
      {Table::Model, "Preset_auto", true, 0},
      {Table::Model, "default", true, 0},
      {Table::Model, "preset_", false, 9},
      {Table::Model, "presetk", false, 9},
      {Table::Model, "kpreset_", false, 9},
      {Table::Model, "j", false, 9},
      {Table::FrameGeneration, "DLSS_G", true, 2},
      {Table::FrameGeneration, "TRUE", true, 1},
      {Table::FrameGeneration, "", true, 0},
      {Table::FrameGeneration, "No", true, 0},
      {Table::FrameGeneration, "1", true, 1},
      {Table::FrameGeneration, "xess", true, 4},
      {Table::FrameGeneration, "dlss-g", false, 9},
      {Table::FrameGeneration, " dlss", false, 9},
      {Table::FrameGeneration, "2", false, 9},
      // The neural parsers write 0 when they fail.
      {Table::Style, "Cinematic", true, 2},
      {Table::Style, "noir", false, 0},
      {Table::Mode, "DLSS5", true, 1},
      {Table::Mode, "on", false, 0},
  };
  for (const ParseCase& c : cases) {
    const auto [ok, value] = Parse(c.table, c.text);
    // The text goes into the failure message in quotes, so that an empty string or a trailing line
    // end can still be recognised.
    EXPECT_EQ(ok, c.parses) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(UpscaleRatio, CustomFollowsTheScaleWithinItsLimits) {
  EXPECT_FLOAT_EQ(UpscaleRatio(UpscaleQuality::Custom, 1.5f), 1.0f);
  EXPECT_FLOAT_EQ(UpscaleRatio(UpscaleQuality::Custom, 0.1f), 4.0f);
  EXPECT_FLOAT_EQ(UpscaleRatio(UpscaleQuality::Custom, 0.5f), 2.0f);
  EXPECT_FLOAT_EQ(UpscaleRatio(UpscaleQuality::Balanced, 0.1f), 1.7f);
  EXPECT_FLOAT_EQ(UpscaleRatio(static_cast<UpscaleQuality>(9), 0.5f), 1.0f);
}

TEST(UpscaleRenderSize, ForA1440pOutput) {
  using Q = UpscaleQuality;
  // Sizes are the output divided by the ratio and rounded to the nearest pixel. Balanced gives
  // 2560 / 1.7 = 1505.9, so 1506. Quality and a custom scale of 0.667 differ by one pixel in
  // width, because 2560 / 1.5 is 1706.7 while 2560 * 0.667 is 1707.5.
  const struct {
    Q quality;
    float scale;
    UpscaleSize size;
  } cases[] = {
      {Q::Native, 0.667f, {2560, 1440}},         {Q::Quality, 0.667f, {1707, 960}},
      {Q::Balanced, 0.667f, {1506, 847}},        {Q::Performance, 0.667f, {1280, 720}},
      {Q::UltraPerformance, 0.667f, {853, 480}}, {Q::Custom, 0.667f, {1708, 960}},
      {Q::Custom, 0.1f, {640, 360}},             {Q::Custom, 2.0f, {2560, 1440}},
  };
  for (const auto& c : cases) {
    const UpscaleSize got = UpscaleRenderSize({2560, 1440}, c.quality, c.scale);
    EXPECT_EQ(got.width, c.size.width) << UpscaleQualityName(c.quality) << ' ' << c.scale;
    EXPECT_EQ(got.height, c.size.height) << UpscaleQualityName(c.quality) << ' ' << c.scale;
  }
  // Halves round up, so a one-pixel output stays one pixel at ratio 2 and a height of 5 becomes 3.
  // A zero width stays zero and is not raised to 1.
  EXPECT_EQ(UpscaleRenderSize({1, 1}, Q::Performance, 0.667f), (UpscaleSize{1, 1}));
  EXPECT_EQ(UpscaleRenderSize({0, 5}, Q::Performance, 0.667f), (UpscaleSize{0, 3}));
}

// The count is 8 times the square of output width over render width, with the fraction dropped.
// Half width gives 8 * 4 = 32. For 1707 of 2560 the product is 17.99, so the count is 17 and not
// 18.
TEST(UpscaleJitter, PhaseCounts) {
  EXPECT_EQ(JitterPhaseCount(1280, 2560), 32);
  EXPECT_EQ(JitterPhaseCount(1707, 2560), 17);
  EXPECT_EQ(JitterPhaseCount(2560, 2560), 8);
  EXPECT_EQ(JitterPhaseCount(0, 4), 128);  // a zero render width counts as 1
}

TEST(UpscaleJitter, HaltonOffsetsRepeatAfterTheCount) {
  // The offsets are the Halton sequence in base 2 for x and base 3 for y, less 0.5 to centre them
  // on the pixel. The sequence starts at index 1, not 0: frame 0 gives 1/2 - 0.5 = 0 and 1/3 - 0.5
  // = -0.16667, and frame 7 uses index 8, giving 1/16 - 0.5 = -0.4375.
  const JitterXY want[] = {{0.0f, -0.16667f},     {-0.25f, 0.16667f},   {0.25f, -0.38889f},
                           {-0.375f, -0.05556f},  {0.125f, 0.27778f},   {-0.125f, -0.27778f},
                           {0.375f, 0.05556f},    {-0.4375f, 0.38889f}};
  for (std::uint32_t frame = 0; frame < 8; ++frame) {
    const JitterXY got = JitterOffset(frame, 8);
    EXPECT_NEAR(got.x, want[frame].x, 1e-5) << frame;
    EXPECT_NEAR(got.y, want[frame].y, 1e-5) << frame;
  }
  EXPECT_EQ(JitterOffset(8, 8).x, JitterOffset(0, 8).x);
  EXPECT_EQ(JitterOffset(8, 8).y, JitterOffset(0, 8).y);
  // A count of zero or less acts like a count of one, so every frame gets the first offset and
  // there is no division by zero. The frame number 4000000000 does not fit a signed 32-bit
  // integer, so it also checks that the frame is not treated as negative.
  for (const std::int32_t count : {0, 1, -4}) {
    for (const std::uint32_t frame : {0u, 1u, 7u, 4000000000u}) {
      EXPECT_NEAR(JitterOffset(frame, count).x, 0.0f, 1e-6);
      EXPECT_NEAR(JitterOffset(frame, count).y, -0.16667f, 1e-5);
    }
  }
}

TEST(UpscaleVendor, OnlyNvidiasId) {
  EXPECT_TRUE(IsNvidiaVendor(0x10DE));
  EXPECT_FALSE(IsNvidiaVendor(0x1002));
  EXPECT_FALSE(IsNvidiaVendor(0x10005));  // lavapipe
}

class UpscaleSelectionSettings : public testing::Test {
 protected:
  // Both variables take precedence over the stored settings when they are set. One inherited from
  // the shell that runs the tests would otherwise decide their results.
  void SetUp() override { env_.Unset("HV_RR").Unset("HV_NEURAL_RENDERING"); }
  test::ScopedEnv env_;
  Settings settings_;
};

TEST_F(UpscaleSelectionSettings, ReadsTheWordsAndNumbers) {
  // Aliases and capitals are accepted from the settings just as the parsers accept them. "DLAA" as
  // the upscaler selects DLSS but does not touch the quality, which stays Balanced from its own
  // field.
  Settings::Upscaling& u = settings_.upscaling;
  u.upscaler = "DLAA";
  u.quality = "Balanced";
  u.scale = 0.5f;
  u.sharpness = 0.25f;
  u.dlss_model = "preset_L";
  u.frame_generation = "dlssg";
  u.dlssg_multiplier = 3;
  u.ray_reconstruction = false;
  const UpscaleSelection s = UpscaleSelection::LoadFrom(settings_);
  EXPECT_EQ(s, (UpscaleSelection{UpscalerKind::Dlss, UpscaleQuality::Balanced, 0.5f, 0.25f, DlssModel::L,
                                 FrameGenerationKind::Dlss, 3, false}));
}

TEST_F(UpscaleSelectionSettings, WordsOutsideTheTablesKeepTheDefaults) {
  Settings::Upscaling& u = settings_.upscaling;
  u.quality = "bogus";
  u.dlss_model = "z";
  u.frame_generation = "maybe";
  // "spatial" is a real row of the name table and parses, yet a stored "spatial" still loads as
  // off. The other two words are unknown to the parser. The bad words beside them must not stop
  // the load: each field falls back to its own default.
  for (const char* upscaler : {"spatial", "warp", "fsr3.1"}) {
    u.upscaler = upscaler;
    const UpscaleSelection s = UpscaleSelection::LoadFrom(settings_);
    EXPECT_EQ(s.upscaler, UpscalerKind::Off) << upscaler;
    EXPECT_EQ(s.quality, UpscaleQuality::Quality);
    EXPECT_EQ(s.dlssModel, DlssModel::Auto);
    EXPECT_EQ(s.frameGeneration, FrameGenerationKind::Off);
  }
}

TEST_F(UpscaleSelectionSettings, MultiplierHeldWithinTwoToFourBothWays) {
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it then convert to that type.
  for (const auto& [stored, used] : {std::pair{1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {-9, 2}}) {
    settings_.upscaling.dlssg_multiplier = stored;
    EXPECT_EQ(UpscaleSelection::LoadFrom(settings_).frameMultiplier, used) << stored;
    UpscaleSelection s;
    s.frameMultiplier = stored;
    s.SaveTo(settings_);
    // Saving clamps as well as loading, so an out-of-range multiplier set in memory never reaches
    // the settings: 5 is written as 4 and -9 as 2.
    EXPECT_EQ(settings_.upscaling.dlssg_multiplier, used) << stored;
  }
}

TEST_F(UpscaleSelectionSettings, RayReconstructionFollowsHvRrWhenSet) {
  // The variable is read as a number and anything but zero means on. Text that is not a number
  // counts as zero, so "on" switches the feature off. In every row the stored value is the
  // opposite of the expected one, so a load that ignored the variable would fail.
  const struct {
    const char* value;
    bool stored;
    bool on;
  } cases[] = {{"0", true, false}, {"2", false, true}, {"x", true, false}, {"on", true, false}, {"-1", false, true}};
  for (const auto& c : cases) {
    env_.Set("HV_RR", c.value);
    settings_.upscaling.ray_reconstruction = c.stored;
    EXPECT_EQ(UpscaleSelection::LoadFrom(settings_).rayReconstruction, c.on) << c.value;
  }
  env_.Unset("HV_RR");
  settings_.upscaling.ray_reconstruction = false;
  EXPECT_FALSE(UpscaleSelection::LoadFrom(settings_).rayReconstruction);
}

TEST_F(UpscaleSelectionSettings, WritesTheStoredNames) {
  using K = UpscalerKind;
  using Q = UpscaleQuality;
  using F = FrameGenerationKind;
  // The last row holds values one past the end of each enum and expects the fallback names, so a
  // corrupt selection still writes words that can be read back. The Spatial row expects "off",
  // because that choice is not stored.
  const struct {
    UpscaleSelection selection;
    const char* upscaler;
    const char* quality;
    const char* model;
    const char* frameGeneration;
  } cases[] = {
      {{.upscaler = K::Dlss, .quality = Q::Performance, .dlssModel = DlssModel::K, .frameGeneration = F::Dlss},
       "dlss", "performance", "k", "dlss"},
      {{.upscaler = K::Spatial, .quality = Q::Native, .dlssModel = DlssModel::M, .frameGeneration = F::Xess},
       "off", "native", "m", "xess"},
      {{.upscaler = K::Fsr4, .quality = Q::Custom, .dlssModel = DlssModel::L, .frameGeneration = F::MetalFx},
       "fsr4", "custom", "l", "metalfx"},
      {{.upscaler = static_cast<K>(7), .quality = static_cast<Q>(6), .dlssModel = static_cast<DlssModel>(4),
        .frameGeneration = static_cast<F>(5)},
       "off", "quality", "auto", "off"},
  };
  for (const auto& c : cases) {
    // The old word must be overwritten even when the new one is "off"; a save that skipped the
    // upscaler in that case would leave "stale" behind.
    settings_.upscaling.upscaler = "stale";
    c.selection.SaveTo(settings_);
    EXPECT_EQ(settings_.upscaling.upscaler, c.upscaler);
    EXPECT_EQ(settings_.upscaling.quality, c.quality);
    EXPECT_EQ(settings_.upscaling.dlss_model, c.model);
    EXPECT_EQ(settings_.upscaling.frame_generation, c.frameGeneration);
  }
}

TEST_F(UpscaleSelectionSettings, RoundTripThroughHvIniKeepsEveryOtherField) {
  const test::ScratchDir dir;
  const UpscaleSelection chosen{UpscalerKind::Fsr4,     UpscaleQuality::Custom, 0.5f, 0.75f, DlssModel::M,
                                FrameGenerationKind::Fsr3, 3,                   false};
  Settings written;
  // These three fields do not belong to the selection. They are set to values other than the ones
  // used elsewhere so that a SaveTo that reset the whole section, or a file that dropped a key,
  // shows up after the reload.
  written.upscaling.neural_rendering = "dlss5";
  written.upscaling.neural_intensity = 2.0f;
  written.display.width = 1234;
  chosen.SaveTo(written);
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", written));
  Settings read;
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", read));
  EXPECT_EQ(UpscaleSelection::LoadFrom(read), chosen);
  EXPECT_EQ(read.upscaling, written.upscaling);
  EXPECT_EQ(read.display.width, 1234);

  // A spatial selection comes back as off, and nothing else changes.
  UpscaleSelection spatial = chosen;
  spatial.upscaler = UpscalerKind::Spatial;
  spatial.SaveTo(written);
  ASSERT_TRUE(SaveSettings(dir / "hv.ini", written));
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", read));
  UpscaleSelection back = UpscaleSelection::LoadFrom(read);
  EXPECT_EQ(back.upscaler, UpscalerKind::Off);
  // Putting the one expected difference back lets a single comparison prove that the remaining
  // fields survived.
  back.upscaler = UpscalerKind::Spatial;
  EXPECT_EQ(back, spatial);
}

TEST_F(UpscaleSelectionSettings, NeuralOptionsFromTheSectionAndTheVariable) {
  // hv.ini's defaults: everything at the record's defaults but the network,
  // which is the small one.
  NeuralOptions defaults;
  defaults.optionFlag = true;
  EXPECT_EQ(NeuralOptions::LoadFrom(settings_), defaults);
  settings_.upscaling.neural_rendering = "DLSS5";
  settings_.upscaling.neural_style = "natural";
  settings_.upscaling.neural_intensity = 1.5f;
  NeuralOptions n = NeuralOptions::LoadFrom(settings_);
  EXPECT_EQ(n.mode, NeuralMode::Dlss5);
  EXPECT_EQ(n.style, NeuralStyle::Natural);
  EXPECT_EQ(n.intensity, 1.5f);
  // The settings set above do not mention passes or input scale, so both must still hold the
  // record's defaults.
  EXPECT_EQ(n.passes, 1);
  EXPECT_EQ(n.inputScale, 1.0f);
  // The variable decides when set; a word it does not know turns the mode off.
  env_.Set("HV_NEURAL_RENDERING", "bogus");
  EXPECT_EQ(NeuralOptions::LoadFrom(settings_).mode, NeuralMode::Off);
  settings_.upscaling.neural_rendering = "off";
  env_.Set("HV_NEURAL_RENDERING", "dlss5");
  EXPECT_EQ(NeuralOptions::LoadFrom(settings_).mode, NeuralMode::Dlss5);
}

// The option flag selects the small network; the start reads it from
// neural_model as the DLSS 5 rows do, so the backend runs the network the
// page shows before any row is touched.
TEST_F(UpscaleSelectionSettings, NeuralOptionFlagIsTheSmallNetwork) {
  struct Case {
    const char* model;
    bool small;
  };
  // The match is exact, unlike the parsers above: "Small" with a capital is not the small network,
  // and neither is an empty string. Both ways of asking must agree for each word.
  for (const Case c : {Case{"small", true}, Case{"large", false}, Case{"Small", false}, Case{"", false}}) {
    settings_.upscaling.neural_model = c.model;
    EXPECT_EQ(NeuralOptions::LoadFrom(settings_).optionFlag, c.small) << '"' << c.model << '"';
    EXPECT_EQ(NeuralSmallNetwork(c.model), c.small) << '"' << c.model << '"';
  }
}

}  // namespace
}  // namespace hv
