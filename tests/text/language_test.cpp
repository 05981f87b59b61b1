#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "text/localize.h"

namespace hv {
namespace {

// Sets the language variables for one test and puts the old values back.
class LanguageEnv : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"HV_SYSTEM_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LanguageEnv, SystemTagFromTheLocaleVariables) {
  const struct {
    std::map<std::string, std::string> env;
    const char* tag;
  } cases[] = {
      {{}, "en-US"},
      {{{"LANG", "C"}}, "en-US"},
      {{{"LANG", "POSIX"}}, "en-US"},
      {{{"LANG", "C.UTF-8"}}, "en-US"},
      {{{"LANG", "fr_CA.UTF-8"}}, "fr-CA"},
      {{{"LANG", "de_DE@euro"}}, "de-DE"},
      {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, "pt-BR"},
      {{{"LANG", "en_GB"}, {"LC_MESSAGES", "pt_BR"}, {"LC_ALL", "ja_JP.eucJP"}}, "ja-JP"},
      {{{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, "ru-RU"},
      {{{"LANG", "zh_TW.Big5"}}, "zh-TW"},
      {{{"LANG", "x\xc3\xa9_Y"}}, "x\?\?-Y"},
      {{{"HV_SYSTEM_LANGUAGE", "de"}, {"LC_ALL", "fr_FR.UTF-8"}}, "de"},
      {{{"HV_SYSTEM_LANGUAGE", ""}, {"LANG", "it_IT"}}, "it-IT"},
  };
  for (const auto& c : cases) {
    Set(c.env);
    EXPECT_EQ(SystemLanguageTag(), c.tag) << c.tag;
  }
}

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
    EXPECT_EQ(LanguageOfTag(c.tag), c.language) << c.tag;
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
  EXPECT_EQ(PlayerLanguageOfFolder("/data", [](const std::filesystem::path&) { return std::optional<int>(99); }), 13);
  EXPECT_EQ(PlayerLanguageOfFolder("/data", [](const std::filesystem::path&) { return std::optional<int>(-2); }), 0);
  Set({{"HV_SYSTEM_LANGUAGE", "de"}, {"LANG", "ru_RU.UTF-8"}});
  EXPECT_EQ(PlayerLanguageOfFolder("/data"), 2);
  Set({});
  EXPECT_EQ(PlayerLanguageOfFolder("/data"), 0);
}

}  // namespace
}  // namespace hv
