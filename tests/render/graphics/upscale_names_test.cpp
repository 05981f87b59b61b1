// The hv.ini names of the upscaling values, both ways.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "upscale/selection/upscale_selection.h"

namespace hv {
namespace {

// Checks the tables that turn upscaling indices into setting names and the parsers that turn text
// back into indices. The names are first pinned by position, then each is parsed back to its own
// index, and last come other spellings and refused text. An added or reordered value therefore has
// to change in both directions together.
TEST(UpscaleNames, ByIndexWithFallbacks) {
  const char* upscalers[] = {"off", "fsr3", "dlss", "xess", "spatial", "fsr4", "metalfx"};
  for (unsigned i = 0; i < 7; ++i) EXPECT_STREQ(UpscalerSettingName(i), upscalers[i]);
  // An index past the end gets the fallback name instead of reading beyond the table. ~0u is the
  // largest unsigned value, which is also what -1 becomes when converted.
  EXPECT_STREQ(UpscalerSettingName(7), "off");
  EXPECT_STREQ(UpscalerSettingName(~0u), "off");

  const char* qualities[] = {"native", "quality", "balanced", "performance", "ultra_performance", "custom"};
  for (unsigned i = 0; i < 6; ++i) EXPECT_STREQ(UpscaleQualitySettingName(i), qualities[i]);
  // The fallback here is "quality", index 1, not the first name as in the other three tables.
  EXPECT_STREQ(UpscaleQualitySettingName(6), "quality");

  const char* models[] = {"auto", "k", "l", "m"};
  for (unsigned i = 0; i < 4; ++i) EXPECT_STREQ(DlssModelSettingName(i), models[i]);
  EXPECT_STREQ(DlssModelSettingName(4), "auto");

  const char* frameGeneration[] = {"off", "fsr3", "dlss", "metalfx", "xess"};
  for (unsigned i = 0; i < 5; ++i) EXPECT_STREQ(FrameGenerationSettingName(i), frameGeneration[i]);
  EXPECT_STREQ(FrameGenerationSettingName(5), "off");
}

TEST(UpscaleNames, EveryStoredNameReadsBack) {
  // The parsers return an optional, and an empty one never equals a number, so a refused name
  // fails here just as a wrong index does.
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(ParseUpscalerName(UpscalerSettingName(i)), static_cast<int>(i));
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(ParseUpscaleQualityName(UpscaleQualitySettingName(i)), static_cast<int>(i));
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(ParseDlssModelName(DlssModelSettingName(i)), static_cast<int>(i));
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(ParseFrameGenerationName(FrameGenerationSettingName(i)), static_cast<int>(i));
  }
}

// The function pointer lets one table serve all four parsers; an empty index means the text must
// be refused.
struct ParseCase {
  std::optional<int> (*parse)(std::string_view);
  const char* text;
  std::optional<int> index;
};

TEST(UpscaleNames, OtherSpellingsAndRefusals) {
  // Case is ignored, so "FSR" gives 1. A "preset_" prefix is dropped from model names, so
  // "Preset_K" gives 1, but the prefix alone or at the end is refused. "DLAA" is upscaler 2 and
  // also quality 0. Bare digits such as "2" aren't taken as an index.
  const ParseCase cases[] = {
      {ParseUpscalerName, "FSR", 1},         {ParseUpscalerName, "fsr31", 1},
      {ParseUpscalerName, "DLAA", 2},        {ParseUpscalerName, "MetalFX", 6},
      {ParseUpscalerName, "fsr 3", {}},      {ParseUpscalerName, "", {}},
      {ParseUpscalerName, "dlss\n", {}},     {ParseUpscaleQualityName, "DLAA", 0},
      {ParseUpscaleQualityName, "NativeAA", 0}, {ParseUpscaleQualityName, "native_aa", 0},
      {ParseUpscaleQualityName, "Ultra_Performance", 4}, {ParseUpscaleQualityName, "ultra performance", {}},
      {ParseDlssModelName, "default", 0},    {ParseDlssModelName, "Preset_K", 1},
      {ParseDlssModelName, "preset_auto", 0}, {ParseDlssModelName, "preset_", {}},
      {ParseDlssModelName, "j", {}},         {ParseDlssModelName, "kpreset_", {}},
      {ParseFrameGenerationName, "", 0},     {ParseFrameGenerationName, "No", 0},
      {ParseFrameGenerationName, "FALSE", 0}, {ParseFrameGenerationName, "Yes", 1},
      {ParseFrameGenerationName, "on", 1},   {ParseFrameGenerationName, "fsr", 1},
      {ParseFrameGenerationName, "DLSSG", 2}, {ParseFrameGenerationName, "dlss_g", 2},
      {ParseFrameGenerationName, "2", {}},   {ParseFrameGenerationName, "maybe", {}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(c.parse(c.text), c.index) << '"' << c.text << '"';
}

}  // namespace
}  // namespace hv
