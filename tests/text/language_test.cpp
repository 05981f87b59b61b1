/*
 * Pins how environment variables become a language tag and how a tag becomes a language index. The
 * fixture clears the variables before a test, each table row then sets its own, and the saved
 * values return afterwards. The tag test passes its tags in directly and needs no fixture.
 */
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
  // Only these names are saved and restored; a case that set another variable would leak it into
  // later tests.
  static constexpr const char* kNames[] = {"HV_SYSTEM_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so TearDown
      // can restore either state.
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
    // Without this, LC_ALL from one row would still outrank LANG in the next.
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LanguageEnv, SystemTagFromTheLocaleVariables) {
  // HV_SYSTEM_LANGUAGE wins over LC_ALL, then LC_MESSAGES, then LANG, and an empty value counts as
  // unset. Codeset and modifier are cut: "de_DE@euro" gives "de-DE". Each byte of a two-byte
  // letter becomes its own "?".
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

TEST(LanguageOfTag, LanguagesAndEnglishTags) {
  // Index 0 covers English and also unmatched tags such as "fil" or "zh_HK", so the flag is what
  // tells them apart.
  const struct {
    const char* tag;
    int language;
    bool english;
  } cases[] = {
      {"en-US", 0, true}, {"EN-gb", 0, true},  {"en", 0, true},         {"fr_CA", 1, false},  {"de-DE", 2, false},
      {"es", 3, false},   {"ja-JP", 4, false}, {"it", 5, false},        {"pt_BR", 6, false},  {"tr-TR", 7, false},
      {"zh-CN", 8, false}, {"zh-Hans", 8, false}, {"zh-Hant-TW", 0, false}, {"zh_HK", 0, false}, {"zh-MO", 0, false},
      {"ar-EG", 9, false}, {"ru", 10, false},  {"uk-UA", 11, false},    {"cs-CZ", 12, false}, {"pl-PL", 13, false},
      {"fil", 0, false},  {"", 0, false},      {"eng", 0, false},       {"x\?\?-Y", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOfTag(c.tag), c.language) << c.tag;
    EXPECT_EQ(IsEnglishTag(c.tag), c.english) << c.tag;
  }
}

}  // namespace
}  // namespace hv
