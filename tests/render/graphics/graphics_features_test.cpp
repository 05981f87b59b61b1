// Graphics feature settings: the ray-tracing features with their overrides,
// the DLSS question and the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "render/graphics/graphics_features.h"
#include "settings/settings.h"
#include "display/case_name.h"
#include "display/scoped_env.h"
#include "support/common/scratch.h"

namespace hv {

// Compares the features resolved from settings and environment variables with a table of expected
// results, then checks the DLSS question and the settings save. Each table row starts from default
// settings with the listed overrides cleared, applies its own changes and variables, and must
// match in every compared feature. The last two tests pass small local structs holding just the
// members the called functions read, so no full application object is needed.
void PrintTo(const RtFeatures& f, std::ostream* os) {
  *os << "{shadows " << f.shadows << ", soft " << f.softShadows << ", ao " << f.ambientOcclusion << ", contact "
      << f.contactShadows << ", reflections " << f.reflections << ", full " << f.full << ", full shadows "
      << f.fullShadows << ", bounce " << f.bounceLight << ", glossy " << f.glossyReflections << ", dropped "
      << f.fullDropped << ", path " << f.pathTraced << "}";
}

namespace {

// The table test clears these names before each row, so a variable already set in the shell can't
// change a result. An override missing from this list would leak in from outside.
constexpr const char* kOverrides[] = {"HV_RT_SHADOWS", "HV_RT_REFLECTIONS", "HV_RT_AO",
                                      "HV_RT_CONTACT", "HV_RT_FULL",        "HV_RT_PATH",
                                      "HV_RT_FULL_SHADOWS", "HV_RT_GI",     "HV_RT_GLOSSY"};

// A null setup leaves the default settings, and an empty env leaves every listed override unset.
// The text in what also becomes the test's name through CaseName.
struct RtCase {
  const char* what;
  std::function<void(Settings&)> setup;
  std::map<std::string, std::string> env;
  RtFeatures expected;
};

void PrintTo(const RtCase& c, std::ostream* os) { *os << c.what; }

// Ultra's parts as the default settings have them.
constexpr RtFeatures kNothing{.fullShadows = true, .bounceLight = true, .glossyReflections = true};

// Rows name just what differs from kNothing. The change works on a copy, so fullShadows,
// bounceLight and glossyReflections stay true unless the row clears them.
RtFeatures With(std::function<void(RtFeatures&)> change) {
  RtFeatures f = kNothing;
  change(f);
  return f;
}

class RtFeatureTable : public testing::TestWithParam<RtCase> {};

TEST_P(RtFeatureTable, Resolves) {
  const RtCase& c = GetParam();
  test::ScopedEnv env;
  // Clearing has to come before setting, or it would wipe the row's own variables.
  for (const char* name : kOverrides) env.Unset(name);
  for (const auto& [name, value] : c.env) env.Set(name, value);
  Settings s;
  // A row that passes nullptr holds an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (c.setup) c.setup(s);
  EXPECT_EQ(ResolveRtFeatures(s), c.expected) << c.what;
}

// Overrides are read as leading integers: "  7x" gives 7 and turns reflections on, "yes" gives 0
// and turns ambient occlusion off, and -1 switches shadows off.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtFeatureTable,
    testing::Values(
        RtCase{"defaults", nullptr, {}, kNothing},
        RtCase{"sharp shadows",
               [](Settings& s) { s.raytracing.shadows = 1; }, {}, With([](RtFeatures& f) { f.shadows = true; })},
        RtCase{"soft shadows",
               [](Settings& s) { s.raytracing.shadows = 2; }, {},
               With([](RtFeatures& f) { f.shadows = f.softShadows = true; })},
        RtCase{"ultra with nothing traced drops its parts",
               [](Settings& s) { s.graphics.ray_quality = 3; }, {},
               With([](RtFeatures& f) { f.fullDropped = true; })},
        RtCase{"ultra with traced ambient occlusion",
               [](Settings& s) {
                 // Ray quality 3 takes effect only along with a traced effect. Alone it gives
                 // fullDropped; with ambient occlusion, reflections or shadows it gives full
                 // instead.
                 s.graphics.ray_quality = 3;
                 s.raytracing.ambient_occlusion = true;
               },
               {}, With([](RtFeatures& f) { f.full = f.ambientOcclusion = true; })},
        RtCase{"ultra with traced reflections",
               [](Settings& s) {
                 s.graphics.ray_quality = 3;
                 s.raytracing.reflections = true;
               },
               {}, With([](RtFeatures& f) { f.full = f.reflections = true; })},
        RtCase{"ultra with traced shadows",
               [](Settings& s) {
                 s.graphics.ray_quality = 3;
                 // Shadows 1 sets just the shadows flag, while 2 sets softShadows as well. Either
                 // kind of traced shadow is a traced effect, and this row uses the sharp one.
                 s.raytracing.shadows = 1;
               },
               {}, With([](RtFeatures& f) { f.full = f.shadows = true; })},
        RtCase{"path traced with nothing traced",
               [](Settings& s) { s.graphics.ray_quality = 4; }, {},
               With([](RtFeatures& f) { f.full = f.pathTraced = true; })},
        RtCase{"path tracing switched off keeps what ultra left",
               [](Settings& s) { s.graphics.ray_quality = 4; }, {{"HV_RT_PATH", "0"}},
               With([](RtFeatures& f) { f.fullDropped = true; })},
        RtCase{"path tracing switched on at high quality", nullptr, {{"HV_RT_PATH", "1"}},
               With([](RtFeatures& f) { f.full = f.pathTraced = true; })},
        RtCase{"soft shadows by override", nullptr, {{"HV_RT_SHADOWS", "2"}},
               With([](RtFeatures& f) { f.shadows = f.softShadows = true; })},
        RtCase{"shadows off by a negative override", [](Settings& s) { s.raytracing.shadows = 2; },
               {{"HV_RT_SHADOWS", "-1"}}, kNothing},
        RtCase{"an override that is a word counts as 0",
               [](Settings& s) { s.raytracing.ambient_occlusion = true; }, {{"HV_RT_AO", "yes"}}, kNothing},
        RtCase{"leading blanks and digits", nullptr, {{"HV_RT_REFLECTIONS", "  7x"}, {"HV_RT_CONTACT", "5"}},
               With([](RtFeatures& f) { f.reflections = f.contactShadows = true; })},
        RtCase{"full forced on", nullptr, {{"HV_RT_FULL", "1"}}, With([](RtFeatures& f) { f.full = true; })},
        RtCase{"full forced on clears the drop", [](Settings& s) { s.graphics.ray_quality = 3; },
               {{"HV_RT_FULL", "1"}}, With([](RtFeatures& f) { f.full = true; })},
        RtCase{"full forced off",
               [](Settings& s) {
                 // Forcing full off keeps the traced reflections and leaves fullDropped false: the
                 // drop is reported when nothing is traced, not when an override refuses full.
                 s.graphics.ray_quality = 3;
                 s.raytracing.reflections = true;
               },
               {{"HV_RT_FULL", "0"}}, With([](RtFeatures& f) { f.reflections = true; })},
        RtCase{"path tracing wins over full forced off", [](Settings& s) { s.graphics.ray_quality = 4; },
               {{"HV_RT_FULL", "0"}}, With([](RtFeatures& f) { f.full = f.pathTraced = true; })},
        RtCase{"ultra parts by setting",
               [](Settings& s) {
                 // The expected value is built without With, because members left out of the
                 // initializer are false here, whereas With would start with all three parts on.
                 s.raytracing.full_shadows = false;
                 s.raytracing.bounce_light = false;
               },
               {}, RtFeatures{.glossyReflections = true}},
        RtCase{"ultra parts by override", nullptr,
               {{"HV_RT_FULL_SHADOWS", "0"}, {"HV_RT_GI", "0"}, {"HV_RT_GLOSSY", "0"}}, RtFeatures{}}),
    [](const testing::TestParamInfo<RtCase>& info) { return test::CaseName(info.param.what); });

TEST(UpscalerIsDlss, ExactLowerCaseNameOnly) {
  struct {
    Settings settings;
  } app;
  // Only the exact text matches: upper case, a trailing blank and the related name "dlaa" all give
  // false.
  for (const auto& [text, dlss] : std::map<std::string, bool>{
           {"dlss", true}, {"DLSS", false}, {"dlss ", false}, {"dlaa", false}, {"", false}, {"off", false}}) {
    app.settings.upscaling.upscaler = text;
    EXPECT_EQ(UpscalerIsDlss(app), dlss) << '"' << text << '"';
  }
}

TEST(SaveSettingsFile, OnlyWhenTheRunHasOne) {
  test::ScratchDir dir;
  struct {
    Settings settings;
    std::filesystem::path settingsPath;
  } app;
  // settingsPath is still empty here, which stands for a run without a settings file, so the save
  // must leave the scratch directory empty.
  app.settings.display.width = 1280;
  SaveSettingsFile(app);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  app.settingsPath = dir / "hv.ini";
  SaveSettingsFile(app);
  // Reading into a separate Settings shows that the width went through the file. The ASSERT stops
  // the test if loading fails, as the comparison would then mean nothing.
  Settings read;
  ASSERT_TRUE(LoadSettings(app.settingsPath, read));
  EXPECT_EQ(read.display.width, 1280);
}

}  // namespace
}  // namespace hv
