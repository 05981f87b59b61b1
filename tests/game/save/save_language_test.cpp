/*
 * Checks how a system language tag becomes a language number with default options, how brightness
 * becomes a factor, and which language a folder's player gets. For a folder, the number from an
 * optional callback comes first; without a callback, or when it returns nothing, the environment
 * decides. The tests of that choice use a fixture that controls the language variables.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "display/scoped_env.h"
#include "game/save/save_language.h"

namespace hv {
namespace {

// The language variables cleared for one test and put back afterwards.
struct LanguageEnv : ::testing::Test {
  void Set(std::initializer_list<std::pair<const char*, const char*>> values) {
    // All four are cleared first, so a language set on the machine running the test cannot decide
    // the result.
    for (const char* name : {"HV_SYSTEM_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.Unset(name);
    for (const auto& [name, value] : values) env.Set(name, value);
  }
  test::ScopedEnv env;
};

// Case, region and separator do not matter, except that Chinese for Taiwan, Hong Kong or Macau
// gives 0. Unknown tags also give 0, but with subtitles on, unlike English.
TEST(LanguageOfTag, DefaultsOfANewSave) {
  const struct {
    const char* tag;
    int language;
    bool subtitles;
  } cases[] = {
      {"en-US", 0, false}, {"EN-gb", 0, false},  {"en", 0, false},        {"fr_CA", 1, true},   {"de-DE", 2, true},
      {"es", 3, true},     {"ja-JP", 4, true},   {"it", 5, true},         {"pt_BR", 6, true},   {"tr-TR", 7, true},
      {"zh-CN", 8, true},  {"zh-Hans", 8, true}, {"zh-Hant-TW", 0, true}, {"zh_HK", 0, true},   {"zh-MO", 0, true},
      {"ar-EG", 9, true},  {"ru", 10, true},     {"uk-UA", 11, true},     {"cs-CZ", 12, true},  {"pl-PL", 13, true},
      {"fil", 0, true},    {"", 0, true},        {"eng", 0, true},        {"x\?\?-Y", 0, true},
  };
  for (const auto& c : cases) {
    const game::GameOptions o = DefaultOptionsForLanguage(c.tag);
    EXPECT_EQ(o.language, c.language) << c.tag;
    EXPECT_EQ(o.subtitles, c.subtitles) << c.tag;
    EXPECT_EQ(o.brightness, 5);
    EXPECT_FALSE(o.invertHorizontal || o.invertVertical);
  }
}

TEST(GameOptions, BrightnessFactor) {
  const struct {
    int brightness;
    float factor;
  } cases[] = {{-3, 0.48f}, {0, 0.48f}, {5, 0.84f}, {7, 1.0f}, {10, 1.13f}, {12, 1.13f}};
  // Values outside 0 to 10 are held at the ends: -3 gives the factor of 0, and 12 that of 10.
  for (const auto& c : cases) {
    game::GameOptions o;
    o.brightness = c.brightness;
    EXPECT_EQ(o.BrightnessFactor(), c.factor) << c.brightness;
  }
}

TEST_F(LanguageEnv, PlayerLanguageOfAFolder) {
  Set({{"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(PlayerLanguageOfFolder("/data"), 10);
  EXPECT_EQ(PlayerLanguageOfFolder("/data", [](const std::filesystem::path&) { return std::optional<int>(); }), 10);
  std::filesystem::path asked;
  EXPECT_EQ(PlayerLanguageOfFolder("/data",
                                   [&asked](const std::filesystem::path& p) {
                                     asked = p;
                                     return std::optional<int>(3);
                                   }),
            3);
  EXPECT_EQ(asked, "/data");
  // A number from the callback is clamped, not rejected: 99 becomes 13 and -2 becomes 0.
  EXPECT_EQ(PlayerLanguageOfFolder("/data", [](const std::filesystem::path&) { return std::optional<int>(99); }), 13);
  EXPECT_EQ(PlayerLanguageOfFolder("/data", [](const std::filesystem::path&) { return std::optional<int>(-2); }), 0);
  // HV_SYSTEM_LANGUAGE wins over LANG, so this is German, 2, and not Russian, 10.
  Set({{"HV_SYSTEM_LANGUAGE", "de"}, {"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(PlayerLanguageOfFolder("/data"), 2);
  Set({});
  EXPECT_EQ(PlayerLanguageOfFolder("/data"), 0);
}

}  // namespace
}  // namespace hv
