/*
 * Feeds short hv.ini texts to the settings load and checks the record that comes out. Most inputs
 * are rows of one table, run by a single parameterized test that also compares the complete log,
 * so a row with an empty log list requires its input to load silently. The tests after the table
 * load real files from a scratch folder, pin a few defaults, and follow [graphics] sections of
 * older versions through their upgrade. The upgrade tests need a preset table handed to the load,
 * because without one the file's values are taken as they stand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "settings_fixtures.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Works in two steps: the text is first collected into key and value pairs, then these are applied
// to a fresh record. The second step sets the order in which keys are handled, so the order of
// lines in the text matters only between lines of the same key, where the later one wins. With
// presets left null, an older [graphics] section is not upgraded.
Settings LoadText(const std::string& text, const GraphicsPresets* presets = nullptr) {
  IniValues values;
  ReadIniText(values, text);
  Settings s;
  ApplyIniValues(values, s, presets);
  return s;
}

// One row of the table: a text to load and everything expected of it, both in the record and in
// the log.
struct LoadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  const char* ini;
  // Rows that are about the log alone pass a lambda with an empty body. It can't be left null,
  // since calling an empty std::function throws.
  std::function<void(const Settings&)> check;
  std::vector<std::string> log;  // every line the load writes
};

class SettingsLoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadTable, LoadsAsExpected) {
  const LoadCase& c = GetParam();
  // Must stand before the load, or the lines the load writes would be missed.
  test::LogCapture log;
  const Settings s = LoadText(c.ini);
  // An ASSERT that fails inside the lambda leaves just the lambda, so the log is still compared
  // afterwards.
  c.check(s);
  // Compares text, number and order of the lines. Warnings come in the load's own reading order:
  // in WarningsFollowTheReadOrder the text starts with extras.speedrun, yet its warning is
  // expected last, and hdr_color.exposure is reported between two keys of [display].
  EXPECT_EQ(log.LevelLines(), c.log);
}

// The rows separate three kinds of bad number. One that can be read but lies outside its range is
// adjusted without a warning, as a height of 99999 becomes 16384. One that can't be read, or
// doesn't fit the field's 32 bits, such as 4294967296 (2 to the power of 32), is logged and the
// default stays. A float given as nan or inf is replaced silently, by the default or, where 0
// means off as for refresh_rate, by 0.
const LoadCase kLoadCases[] = {
    {"ClampsDisplaySizes",
     "[display]\nwidth = 100\nheight = 99999\n",
     [](const Settings& s) {
       // Each size moves to the nearest bound and not back to the default of 1600 by 900.
       EXPECT_EQ(s.display.width, 320);
       EXPECT_EQ(s.display.height, 16384);
     },
     {}},
    {"SizeWithHeightTakesTheLeadingNumber",
     "[display]\nwidth = 1920x1080\n",
     [](const Settings& s) { EXPECT_EQ(s.display.width, 1920); },
     {}},
    {"MalformedNumberWarnsAndKeepsDefault",
     "[display]\nwidth = wide\n",
     [](const Settings& s) { EXPECT_EQ(s.display.width, 1600); },
     {"warn settings: display.width = 'wide' is not a number"}},
    {"IntOutOfRangeWarns",
     "[display]\nheight = 4294967296\n",
     [](const Settings& s) { EXPECT_EQ(s.display.height, 900); },
     {"warn settings: display.height = '4294967296' is not a number"}},
    {"FpsLimitSteps", "[display]\nfps_limit = 5\n", [](const Settings& s) { EXPECT_EQ(s.display.fps_limit, 20); }, {}},
    {"FpsLimitNegative",
     "[display]\nfps_limit = -3\n",
     [](const Settings& s) { EXPECT_EQ(s.display.fps_limit, 0); },
     {}},
    {"FpsLimitHigh",
     "[display]\nfps_limit = 5000\n",
     [](const Settings& s) { EXPECT_EQ(s.display.fps_limit, 1000); },
     {}},
    {"FpsLimitWithRemark",
     "[display]\nfps_limit = 30; capped\nrendering_api = vulkan ; remark\n",
     [](const Settings& s) {
       // Text after a semicolon is not cut off as a remark. The number comes out right because
       // reading stops at the first character that can't belong to it, while a text key keeps the
       // whole rest of the line.
       EXPECT_EQ(s.display.fps_limit, 30);
       EXPECT_EQ(s.display.rendering_api, "vulkan ; remark");
     },
     {}},
    {"RefreshRateLow",
     "[display]\nrefresh_rate = 15\n",
     [](const Settings& s) { EXPECT_EQ(s.display.refresh_rate, 20.0f); },
     {}},
    {"RefreshRateNegative",
     "[display]\nrefresh_rate = -60\n",
     [](const Settings& s) { EXPECT_EQ(s.display.refresh_rate, 0.0f); },
     {}},
    {"RefreshRateNan",
     "[display]\nrefresh_rate = nan\n",
     [](const Settings& s) { EXPECT_EQ(s.display.refresh_rate, 0.0f); },
     {}},
    {"RefreshRateKept",
     "[display]\nrefresh_rate = 143.856\n",
     [](const Settings& s) { EXPECT_EQ(s.display.refresh_rate, 143.856f); },
     {}},
    {"BoolWordsWithoutWarnings",
     "[display]\nvsync = 2\nhdr = Yes\n",
     [](const Settings& s) {
       // A 2 does not count as true although it is not zero, and Yes is accepted with its capital
       // letter. Neither is logged.
       EXPECT_FALSE(s.display.vsync);
       EXPECT_TRUE(s.display.hdr);
     },
     {}},
    {"QuotedDeviceLosesItsQuotes",
     "[voice]\ndevice = \"USB Mic (2)\"\nkey = \"\n",
     [](const Settings& s) {
       // Quotes come off as a pair around the whole value. A single quote mark has no partner and
       // stays as the value.
       EXPECT_EQ(s.voice.device, "USB Mic (2)");
       EXPECT_EQ(s.voice.key, "\"");
     },
     {}},
    {"LaterLineWins",
     "[display]\nwidth = 800\nwidth = 1024\n",
     [](const Settings& s) { EXPECT_EQ(s.display.width, 1024); },
     {}},
    {"RenderingPipelineOtherTextIsOriginal",
     "[display]\nrendering_pipeline = Enhanced\n",
     [](const Settings& s) { EXPECT_EQ(s.display.rendering_pipeline, "original"); },
     {}},
    {"RenderingPipelineEnhancedStays",
     "[display]\nrendering_pipeline = enhanced\n",
     [](const Settings& s) { EXPECT_EQ(s.display.rendering_pipeline, "enhanced"); },
     {}},
    {"RenderScaleBounds",
     "[display]\nrender_scale = 0.1\n",
     [](const Settings& s) { EXPECT_EQ(s.display.render_scale, 0.25f); },
     {}},
    {"RenderScaleNotFinite",
     "[display]\nrender_scale = -inf\n",
     [](const Settings& s) { EXPECT_EQ(s.display.render_scale, 1.0f); },
     {}},
    {"HdrColorLimits",
     "[hdr_color]\nexposure = 9\ncontrast = nan\nblowout = -1\nwide_gamut = 0\n",
     [](const Settings& s) {
       // Out-of-range values move to the nearest bound, but nan has none: it compares false with
       // both ends, so a plain clamp would let it through. It takes the default of 1 instead.
       EXPECT_EQ(s.display.hdr_color.exposure, 4.0f);
       EXPECT_EQ(s.display.hdr_color.contrast, 1.0f);
       EXPECT_EQ(s.display.hdr_color.blowout, 0.0f);
       EXPECT_FALSE(s.display.hdr_color.wide_gamut);
     },
     {}},
    {"HdrLevels",
     "[display]\nhdr_ui_brightness = 20\nhdr_sdr_eotf = 9\nhdr_exposure = -99\nhdr_peak = 99999\n",
     [](const Settings& s) {
       EXPECT_EQ(s.display.hdr_ui_brightness, 80);
       EXPECT_EQ(s.display.hdr_sdr_eotf, 2);
       EXPECT_EQ(s.display.hdr_exposure, -30);
       EXPECT_EQ(s.display.hdr_peak, 99999);  // not limited here
     },
     {}},
    {"InputLimitsAndNan",
     "[input]\nmouse_sensitivity = nan\ngamepad_dead_zone = 5\nrumble_profile = 7\nprompt_style = -1\n",
     [](const Settings& s) {
       // Four kinds of key in one text: nan gives the default, and the numbers outside their
       // ranges are brought back in, here 5 to 0.9, 7 to 1 and -1 to 0.
       EXPECT_EQ(s.input.mouse_sensitivity, 1.0f);
       EXPECT_EQ(s.input.gamepad_dead_zone, 0.9f);
       EXPECT_EQ(s.input.rumble_profile, 1);
       EXPECT_EQ(s.input.prompt_style, 0);
     },
     {}},
    {"NeuralBalancedWithoutModel",
     "[upscaling]\nneural_quality = balanced\n",
     [](const Settings& s) {
       // The word balanced is not kept: it loads as quality. As the file names no model, the model
       // is set to large along with it.
       EXPECT_EQ(s.upscaling.neural_model, "large");
       EXPECT_EQ(s.upscaling.neural_quality, "quality");
     },
     {}},
    {"NeuralBalancedWithSmallModel",
     "[upscaling]\nneural_quality = balanced\nneural_model = small\n",
     [](const Settings& s) {
       // The same word with a model in the file: quality is still replaced, but the model the file
       // names is left alone.
       EXPECT_EQ(s.upscaling.neural_model, "small");
       EXPECT_EQ(s.upscaling.neural_quality, "quality");
     },
     {}},
    {"NeuralUnknownWords",
     "[upscaling]\nneural_quality = ultra\nneural_model = huge\n",
     [](const Settings& s) {
       // The model huge is replaced by small, while the quality ultra comes through unchanged.
       // Neither word is logged.
       EXPECT_EQ(s.upscaling.neural_model, "small");
       EXPECT_EQ(s.upscaling.neural_quality, "ultra");
     },
     {}},
    {"DlssgMultiplier",
     "[upscaling]\ndlssg_multiplier = 9\n",
     [](const Settings& s) { EXPECT_EQ(s.upscaling.dlssg_multiplier, 4); },
     {}},
    {"LivesplitPortOutsideRange",
     "[extras]\nlivesplit_zeda = 0\n",
     [](const Settings& s) { EXPECT_EQ(s.extras.livesplit_zeda, 16834); },
     {}},
    {"LivesplitPortTooHigh",
     "[extras]\nlivesplit_zeda = 70000\nspeedrun = 3\n",
     [](const Settings& s) {
       // This key does not clamp: 0 in the row above and 70000 here both give 16834. speedrun does
       // clamp, so its 3 becomes 2.
       EXPECT_EQ(s.extras.livesplit_zeda, 16834);
       EXPECT_EQ(s.extras.speedrun, 2);
     },
     {}},
    {"LoopsReachedHex",
     "[progress]\nloops_reached = ff\n",
     [](const Settings& s) { EXPECT_EQ(s.progress.loops_reached, 255u); },
     {}},
    {"LoopsReachedNotHex",
     "[progress]\nloops_reached = zz\n",
     [](const Settings& s) { EXPECT_EQ(s.progress.loops_reached, 0u); },
     {"warn settings: progress.loops_reached = 'zz' is not a hex number"}},
    {"LoopsReachedTooLarge",
     "[progress]\nloops_reached = 1ffffffff\n",
     [](const Settings& s) { EXPECT_EQ(s.progress.loops_reached, 0u); },
     {"warn settings: progress.loops_reached = '1ffffffff' is not a hex number"}},
    {"GyroBias",
     "[gyro_bias]\nbad = 0.5 0 0\ngood = 0.01 -0.02 0.003\nshort = 0.01 0.02\n",
     [](const Settings& s) {
       // Has to be an ASSERT, since at() below throws when the entry is missing. Of the three
       // lines one survives: bad holds a value beyond the bound of 0.35, and short has two numbers
       // instead of three. A refused line leaves no entry behind.
       ASSERT_EQ(s.accessibility.gyro_bias.size(), 1u);
       const Settings::GyroOffset expected{0.01f, -0.02f, 0.003f};
       EXPECT_EQ(s.accessibility.gyro_bias.at("good"), expected);
     },
     {"warn settings: gyro_bias.bad = '0.5 0 0' is not a gyro offset",
      "warn settings: gyro_bias.short = '0.01 0.02' is not a gyro offset"}},
    // An older build wrote six significant digits, so an accepted offset just
    // below the bound came back as 0.35: it is kept, just inside the bound,
    // so that a save writes it back readable; a value above stays refused.
    {"GyroBiasRoundedUpByTheOlderWriter",
     "[gyro_bias]\nold = 0.35 -0.35 0.001\nover = 0.350001 0 0\n",
     [](const Settings& s) {
       // 0.350001 is the next number above 0.35 that six significant digits can show, so it can't
       // have come from rounding a value below the bound, and it is refused.
       ASSERT_EQ(s.accessibility.gyro_bias.size(), 1u);
       const Settings::GyroOffset& o = s.accessibility.gyro_bias.at("old");
       // The two limits together allow a shift of less than 0.0001, and y checks that a negative
       // value is drawn towards zero as well. z is far from the bound and must come back exactly.
       EXPECT_LT(std::fabs(o.x), 0.35f);
       EXPECT_GT(o.x, 0.3499f);
       EXPECT_LT(std::fabs(o.y), 0.35f);
       EXPECT_LT(o.y, -0.3499f);
       EXPECT_EQ(o.z, 0.001f);
     },
     {"warn settings: gyro_bias.over = '0.350001 0 0' is not a gyro offset"}},
    {"Mods",
     "[mods]\na = 1\nb = on\nc = no\nd =\n",
     [](const Settings& s) {
       // The line without a value still makes an entry, switched off. Comparing the whole map also
       // catches entries that should not be there.
       const std::map<std::string, bool> expected{{"a", true}, {"b", true}, {"c", false}, {"d", false}};
       EXPECT_EQ(s.mods, expected);
     },
     {}},
    {"KeysWithEmptyBindingAddNothing",
     "[keys]\nact = key:E\nzoom =\n",
     [](const Settings& s) {
       // Unlike in [mods], a name with nothing after the equals sign makes no entry at all.
       const std::map<std::string, std::string> expected{{"act", "key:E"}};
       EXPECT_EQ(s.keys, expected);
     },
     {}},
    {"AccessibilityLimits",
     "[accessibility]\nfield_of_view = 90\ngyro = 5\ngyro_tightening = inf\nsubtitle_bg = -1\n",
     [](const Settings& s) {
       EXPECT_EQ(s.accessibility.field_of_view, 40);
       EXPECT_EQ(s.accessibility.gyro, 2);
       // Infinity is not moved to the upper end of the range but replaced by the default, 4.
       EXPECT_EQ(s.accessibility.gyro_tightening, 4.0f);
       EXPECT_EQ(s.accessibility.subtitle_bg, 0);
     },
     {}},
    {"VrLimits",
     "[vr]\nflashlight = 3\nturn = -1\nsnap_degrees = 5\nworld_size = nan\n",
     [](const Settings& s) {
       // The first three values move to the nearest bound, up for 5 degrees to 10, and nan gives
       // the default of 1.
       EXPECT_EQ(s.vr.flashlight, 1);
       EXPECT_EQ(s.vr.turn, 0);
       EXPECT_EQ(s.vr.snap_degrees, 10.0f);
       EXPECT_EQ(s.vr.world_size, 1.0f);
     },
     {}},
    {"OldWorldScaleNote",
     "[vr]\nworld_scale = 1.5\n",
     [](const Settings&) {},
     {"info settings: vr.world_scale = 1.5 from an older version is not used; the VR world takes its size from the "
      "headset (vr.world_size = 1)"}},
    // An hv.ini from before save_progress_taken: a finished profile, or one
    // given the museum's backfill, has taken its save's finish.
    {"ProgressOlderFileFinishedHasTakenTheSave",
     "[progress]\ngame_finished = 1\n",
     [](const Settings& s) { EXPECT_TRUE(s.progress.save_progress_taken); },
     {}},
    {"ProgressOlderFileBackfilledHasTakenTheSave",
     "[progress]\narchive_backfill = 1\n",
     [](const Settings& s) { EXPECT_TRUE(s.progress.save_progress_taken); },
     {}},
    {"ProgressOlderFileUnfinishedHasNotTakenTheSave",
     "[progress]\nloops_reached = 5\n",
     [](const Settings& s) { EXPECT_FALSE(s.progress.save_progress_taken); },
     {}},
    {"ProgressSaveTakenKeyIsReadAsWritten",
     "[progress]\ngame_finished = 1\narchive_backfill = 1\nsave_progress_taken = 0\n",
     [](const Settings& s) { EXPECT_FALSE(s.progress.save_progress_taken); },
     {}},
    {"GraphicsAnisotropySnaps",
     "[graphics]\nanisotropy = 5\n",
     [](const Settings& s) { EXPECT_EQ(s.graphics.anisotropy, 4); },
     {}},
    {"GraphicsAnisotropyHigh",
     "[graphics]\nanisotropy = 100\n[enhanced_graphics]\nanisotropy = 5\n",
     [](const Settings& s) {
       // The two sections treat this key differently. Both stop at 16, but [graphics] also snaps
       // to fixed steps, so 5 becomes 4 there and stays 5 in [enhanced_graphics].
       EXPECT_EQ(s.graphics.anisotropy, 16);
       EXPECT_EQ(s.enhancedGraphics.anisotropy, 5);
     },
     {}},
    {"GraphicsAnisotropySmall",
     "[graphics]\nanisotropy = 3\n[enhanced_graphics]\nanisotropy = 100\n",
     [](const Settings& s) {
       // 3 lies midway between the steps 2 and 4 and goes down.
       EXPECT_EQ(s.graphics.anisotropy, 2);
       EXPECT_EQ(s.enhancedGraphics.anisotropy, 16);
     },
     {}},
    {"GraphicsOlderUltraRayQuality",
     "[graphics]\nray_quality = 5\n",
     [](const Settings& s) { EXPECT_EQ(s.graphics.ray_quality, 2); },
     {}},
    {"GraphicsRayQualityTwoIsUltra",
     "[graphics]\nray_quality = 2\n",
     [](const Settings& s) { EXPECT_EQ(s.graphics.ray_quality, 3); },
     {"info settings: ray quality Ultra from an older version is now Ultra with every light's traced shadows, bounce "
      "light and glossy reflections"}},
    {"GraphicsRayQualityHigh",
     "[graphics]\nray_quality = 7\n[enhanced_graphics]\nray_quality = 5\n",
     [](const Settings& s) {
       // In [graphics] a 5 is no quality level but the mark for the older Ultra and loads as 2, as
       // two rows above, while a written 2 is raised to 3 with a note in the log. In
       // [enhanced_graphics] 5 has no such meaning and is limited to 4, just as 7 is in
       // [graphics].
       EXPECT_EQ(s.graphics.ray_quality, 4);
       EXPECT_EQ(s.enhancedGraphics.ray_quality, 4);
     },
     {}},
    {"GraphicsLimits",
     "[graphics]\nmotion_blur_strength = 0\nflare_strength = 300\nfilm_grain = nan\nclarity = 3\nfilm_grain_type = 4\n",
     [](const Settings& s) {
       EXPECT_EQ(s.graphics.motion_blur_strength, 10);
       EXPECT_EQ(s.graphics.flarePercent, 200);
       EXPECT_EQ(s.graphics.film_grain, 1.0f);
       EXPECT_EQ(s.graphics.clarity, 1.0f);
       EXPECT_EQ(s.graphics.film_grain_type, 1);
       // The original pipeline's block must equal [graphics] after the limits. A copy of the raw
       // numbers would fail here, for example with a flare of 300 against 200.
       EXPECT_EQ(s.originalGraphics, s.graphics);
     },
     {}},
    {"EnhancedFactors",
     "[enhanced_graphics]\nbloom_strength = 5\nflare_strength = nan\nghost_strength = 0.5\nbloom_type = 0\n",
     [](const Settings& s) {
       // The strength keys of this section fill float factors with an upper limit of 2, whereas
       // the same names in [graphics] fill whole percentages such as flarePercent. nan gives the
       // factor's own default, 0.75.
       EXPECT_EQ(s.enhancedGraphics.bloomFactor, 2.0f);
       EXPECT_EQ(s.enhancedGraphics.flareFactor, 0.75f);
       EXPECT_EQ(s.enhancedGraphics.ghostFactor, 0.5f);
       EXPECT_EQ(s.enhancedGraphics.bloom_type, 0);
       EXPECT_EQ(s.enhancedGraphics.bloomPercent, 100);  // the percent keys are [graphics] only
     },
     {}},
    {"NoEnhancedSectionKeepsItsDefaults",
     "[graphics]\nbloom = 0\n",
     [](const Settings& s) {
       // Nothing carries over from [graphics]: bloom is off there and stays on here, and the film
       // grain type keeps this block's own default of 1.
       EXPECT_EQ(s.enhancedGraphics.film_grain_type, 1);
       EXPECT_TRUE(s.enhancedGraphics.bloom);
       EXPECT_EQ(s.pipelineMode, 0);
     },
     {}},
    {"AudioLimits",
     "[audio]\nvolume = 2.5\ncontroller_speaker_volume = nan\n",
     [](const Settings& s) {
       EXPECT_EQ(s.audio.volume, 2.0f);
       EXPECT_EQ(s.audio.controller_speaker_volume, 0.5f);
     },
     {}},
    {"GamepadSensitivityNotFinite",
     "[input]\ngamepad_sensitivity = inf\n",
     [](const Settings& s) { EXPECT_EQ(s.input.gamepad_sensitivity, 1.0f); },
     {}},
    {"CameraRollHigh", "[camera]\nroll = 1.5\n", [](const Settings& s) { EXPECT_EQ(s.camera.roll, 1.0f); }, {}},
    {"GyroSensitivityLow",
     "[accessibility]\ngyro_sensitivity = 0.1\n",
     [](const Settings& s) { EXPECT_EQ(s.accessibility.gyro_sensitivity, 0.25f); },
     {}},
    {"VrHeightOffsetHigh",
     "[vr]\nheight_offset = 0.7\n",
     [](const Settings& s) { EXPECT_EQ(s.vr.height_offset, 0.5f); },
     {}},
    {"CrosshairLimits",
     "[crosshair]\nlength = 0\nopacity = 11\nshape = 9\n",
     [](const Settings& s) {
       // The lower bound of length is 1, not 0, while opacity ends at 10 and shape at 6.
       EXPECT_EQ(s.crosshair.length, 1);
       EXPECT_EQ(s.crosshair.opacity, 10);
       EXPECT_EQ(s.crosshair.shape, 6);
     },
     {}},
    {"HdrGradingLimits",
     "[display]\nhdr_blowout = 150\nhdr_contrast = 250\n",
     [](const Settings& s) {
       EXPECT_EQ(s.display.hdr_blowout, 100);
       EXPECT_EQ(s.display.hdr_contrast, 200);
     },
     {}},
    {"SurvivalDifficultyHigh",
     "[game]\nsurvival_difficulty = 7\n",
     [](const Settings& s) { EXPECT_EQ(s.game.survival_difficulty, 4); },
     {}},
    {"WarningsFollowTheReadOrder",
     "[extras]\nspeedrun = x\n[display]\nwidth = a\nrender_scale = b\n[hdr_color]\nexposure = "
     "c\n[input]\nrumble_profile = d\n",
     [](const Settings&) {},
     {"warn settings: display.width = 'a' is not a number", "warn settings: hdr_color.exposure = 'c' is not a number",
      "warn settings: display.render_scale = 'b' is not a number",
      "warn settings: input.rumble_profile = 'd' is not a number",
      "warn settings: extras.speedrun = 'x' is not a number"}},
    {"AccessibilityWarningsGyroFirst",
     "[gyro_bias]\npad = 1\n[accessibility]\nfield_of_view = c\nsubtitle_size = a\ngyro = b\n",
     [](const Settings&) {},
     {"warn settings: accessibility.gyro = 'b' is not a number",
      "warn settings: accessibility.subtitle_size = 'a' is not a number",
      "warn settings: accessibility.field_of_view = 'c' is not a number",
      "warn settings: gyro_bias.pad = '1' is not a gyro offset"}},
};

// Names each test after its row instead of its index, so a failure reads
// Cases/SettingsLoadTable.LoadsAsExpected/GyroBias and a filter can pick one row.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoadTable, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(SettingsLoad, MissingOrUnreadableFileLeavesTheRecordAsItWas) {
  test::ScratchDir dir;
  Settings s;
  // Values other than the defaults, so that a load which reset the record before failing would
  // show.
  s.display.width = 1234;
  s.mods["kept"] = true;
  const Settings before = s;
  EXPECT_FALSE(LoadSettings(dir / "absent.ini", s));
  // A folder under the file's name: the path exists, but there is no text to read from it.
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_FALSE(LoadSettings(dir / "folder.ini", s));
  EXPECT_EQ(s, before);
}

TEST(SettingsLoad, EmptyFileGivesDefaults) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "hv.ini", "");
  Settings s;
  // Contrast with a missing file: an empty one counts as loaded, so this text must give way to the
  // default even though no line names the key.
  s.display.rendering_pipeline = "odd";
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", s));
  EXPECT_EQ(s, Settings());
}

// Notepad saves UTF-8 with a byte-order mark: the first section still reads.
TEST(SettingsLoad, AFileStartingWithAByteOrderMarkKeepsItsFirstSection) {
  test::ScratchDir dir;
  // The three bytes in front are the UTF-8 mark. If they were taken as part of the first line,
  // [display] would not be seen and the width would stay 1600. The second section checks that the
  // carriage returns don't end up in names or values. The escape for the last byte ends at the
  // bracket, but a following digit or letter from a to f would be read into it.
  test::WriteFileText(dir / "hv.ini", "\xEF\xBB\xBF[display]\r\nwidth = 1280\r\n[game]\r\nsurvival_difficulty = 2\r\n");
  Settings s;
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", s));
  EXPECT_EQ(s.display.width, 1280);
  EXPECT_EQ(s.game.survival_difficulty, 2);
}

// Repeats the numbers as literals, so a default can't change without this test being changed too.
TEST(SettingsLoad, DefaultsAreTheDocumentedOnes) {
  const Settings s;
  EXPECT_EQ(s.display.width, 1600);
  EXPECT_EQ(s.display.height, 900);
  // 26/255, compared with a tolerance of a few float steps because the literal is a rounded
  // decimal.
  EXPECT_FLOAT_EQ(s.input.gamepad_dead_zone, 0.10196079f);
  EXPECT_EQ(s.upscaling.scale, 0.667f);
  EXPECT_EQ(s.extras.livesplit_host, "127.0.0.1");
  // The [graphics] block starts as a plain GraphicsOptions. The enhanced block does not: its film
  // grain type starts at 1 instead of 0.
  EXPECT_EQ(s.graphics, GraphicsOptions());
  EXPECT_EQ(s.graphics.film_grain_type, 0);
  EXPECT_EQ(s.enhancedGraphics.film_grain_type, 1);
  EXPECT_TRUE(s.accessibility.gyro_bias.empty());
}

// Upgrades of [graphics] sections from older versions, with the preset table.

TEST(SettingsUpgrade, PresetMatchingFindsEachPresetWithItsFlag) {
  const test::QualityPresets presets;
  for (int pipeline : {0, 1}) {
    for (bool rt : {false, true}) {
      // Presets are numbered 0 to 3, and 4 is the answer when none matches.
      for (int p = 0; p < 4; ++p) {
        Settings s;
        s.pipelineMode = pipeline;
        presets.Apply(s, p, rt);
        // A failure prints the three values run together, such as 1false3 for pipeline 1, no ray
        // tracing, preset 3.
        EXPECT_EQ(Settings::MatchGraphicsPreset(s, rt, presets), p) << pipeline << rt << p;
      }
    }
  }
  Settings s;
  presets.Apply(s, 3, false);
  // The flag takes part in the match: Ultra applied without ray tracing is not Ultra when asked
  // for with it.
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, true, presets), 4);
  // The flag now agrees with what was applied, so the film grain alone must prevent the match.
  s.graphics.film_grain = 0.5000001f;
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, false, presets), 4);
  Settings t;
  // This field lies outside the graphics block, and the record must match no preset even when
  // asked without ray tracing.
  t.raytracing.full_shadows = false;
  EXPECT_EQ(Settings::MatchGraphicsPreset(t, false, presets), 4);
}

TEST(SettingsUpgrade, FileWithoutNewKeysMatchingNoPreset) {
  const test::QualityPresets presets;
  // No lens_ghosts, deband, ghost_strength or flare_strength; values equal no preset.
  const Settings s = LoadText("[graphics]\nanisotropy = 8\nbloom = 0\n", &presets);
  // The file names neither key. Since its values equal no preset, ghosts come out off and deband
  // on, the reverse of what the same gaps give when no preset table is passed.
  EXPECT_FALSE(s.graphics.lens_ghosts);
  EXPECT_TRUE(s.graphics.deband);
  EXPECT_EQ(s.graphics.anisotropy, 8);
  EXPECT_FALSE(s.graphics.bloom);
}

TEST(SettingsUpgrade, OriginalPresetWithoutNewKeysStaysOriginal) {
  const test::QualityPresets presets;
  const Settings s = LoadText("[graphics]\nanisotropy = 0\nbloom = 1\n", &presets);
  // Here the values are those of preset 1, so the missing keys take that preset's settings and the
  // record still matches it afterwards.
  EXPECT_TRUE(s.graphics.lens_ghosts);
  EXPECT_FALSE(s.graphics.deband);
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, false, presets), 1);
}

TEST(SettingsUpgrade, GhostStrengthPresentTurnsLensGhostsOnForAnyPreset) {
  const test::QualityPresets presets;
  // High's current values, written before lens_ghosts existed.
  const Settings s = LoadText(
      "[graphics]\nanisotropy = 16\nmotion_blur = 0\nclarity = 0.25\ntexture_detail = 2\ndeband = 1\n"
      "film_grain = 0.5\nfilm_grain_type = 1\nflare_strength = 50\nghost_strength = 25\n",
      &presets);
  // No line names lens_ghosts. The mere presence of ghost_strength turns it on, and with that the
  // record matches preset 2.
  EXPECT_TRUE(s.graphics.lens_ghosts);
  EXPECT_EQ(Settings::MatchGraphicsPreset(s, false, presets), 2);
}

TEST(SettingsUpgrade, OlderUltraBecomesCurrentUltra) {
  const test::QualityPresets presets;
  // Ends with a line break so that the cases below can append a line. As a later line wins, an
  // appended texture_detail replaces the one in here.
  const char* olderUltra =
      "[graphics]\nanisotropy = 16\nray_quality = 3\nclarity = 0.4\ntexture_detail = 2\ndeband = 1\n"
      "film_grain = 1\nfilm_grain_type = 0\nlens_ghosts = 0\n";
  const Settings s = LoadText(olderUltra, &presets);
  Settings ultra;
  // The expected block comes from the preset table, so this check follows any change made to Ultra
  // there.
  presets.Apply(ultra, 3, false);
  EXPECT_EQ(s.graphics, ultra.graphics);

  // One field away from the older Ultra: the values stay as they are.
  const Settings t = LoadText(std::string(olderUltra) + "texture_detail = 1\n", &presets);
  EXPECT_EQ(t.graphics.texture_detail, 1);
  EXPECT_FALSE(t.graphics.lens_ghosts);
  // No line names the flare, so this is the value left when no preset is applied.
  EXPECT_EQ(t.graphics.flarePercent, 100);

  // With flare_strength in the file the upgrade is not asked for.
  const Settings u = LoadText(std::string(olderUltra) + "flare_strength = 100\n", &presets);
  // The appended 100 equals what the load gave above without the line, so it is the key's presence
  // and not its value that stops the upgrade.
  EXPECT_FALSE(u.graphics.lens_ghosts);
  EXPECT_EQ(u.graphics.film_grain, 1.0f);
}

TEST(SettingsUpgrade, WithoutPresetsTheFileValuesAreKept) {
  // The text lacks lens_ghosts and deband, but with no preset table to compare against, both keep
  // the defaults of the record.
  const Settings s = LoadText("[graphics]\nanisotropy = 8\n");
  EXPECT_TRUE(s.graphics.lens_ghosts);
  EXPECT_FALSE(s.graphics.deband);
}

}  // namespace
}  // namespace hv
