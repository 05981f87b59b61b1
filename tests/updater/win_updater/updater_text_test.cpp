// The updater window's texts in its fourteen languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/entry/text.h"
#include "updater/win_updater/updater_text.h"

namespace hv::setup {
namespace {

// Counts the places where `part` begins. The search resumes one byte after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa", and "{1}" twice in "{1}{1}".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The size test comes first because the subtraction is unsigned: with a text shorter than `end` it
// would wrap to a huge offset and compare() would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The list stands in the order of the UpdaterText values, since the loop uses the value as its
// index. A new text has to be added at the matching place here.
TEST(UpdaterText, EnglishTexts) {
  const std::vector<std::string> english = {
      "Halvane PC Zeda update",
      "Waiting for Halvane to close...",
      "Checking the new version...",
      "Downloading version {1}...",
      "Verifying the download...",
      "Installing version {1}...",
      "Starting Halvane ...",
      "The update could not be installed. Your game was not changed.",
      "The new version did not start, so the previous version was restored.",
      "You can download the new version from the release page instead.",
      "Open the release page",
      "Close",
      "Cancel",
      "Details:",
      "Windows asks for permission to update this folder...",
      "The update could not be completed or undone. Run the setup from the release page to repair the game.",
  };
  // Has to be an ASSERT: with a shorter list the loop below would read past its end.
  ASSERT_EQ(english.size(), static_cast<std::size_t>(kUpdaterTextCount));
  for (int value = 0; value < kUpdaterTextCount; ++value) {
    // A literal "{1}" argument keeps the placeholder, so the raw text shows.
    EXPECT_EQ(LookupUpdaterText(0, static_cast<UpdaterText>(value), "{1}"), english[value]) << value;
  }
  // The argument may be left out for texts that have no placeholder.
  EXPECT_EQ(LookupUpdaterText(0, UpdaterText::Title), "Halvane PC Zeda update");
  EXPECT_EQ(LookupUpdaterText(0, UpdaterText::Cancel), "Cancel");
}

TEST(UpdaterText, LanguagesOutsideTheTableGiveEnglish) {
  // 14 is the first number past the fourteen languages 0 to 13; the others lie far above or below
  // the table.
  for (const int language : {14, 99, -1, 1 << 30}) {
    for (int value = 0; value < kUpdaterTextCount; ++value) {
      const auto text = static_cast<UpdaterText>(value);
      EXPECT_EQ(LookupUpdaterText(language, text, "1.2.3"), LookupUpdaterText(0, text, "1.2.3"))
          << language << " " << value;
    }
  }
}

// The argument goes in once and is not searched again: "{1}{1}" put into "version {1}..." stays as
// "{1}{1}" and is not expanded further. An empty argument just removes the placeholder, which
// leaves two spaces in the German "Version  wird". The language fallback and the filling also work
// together, as the case with language 99 shows.
TEST(UpdaterText, TheArgumentFillsTheFirstPlaceholder) {
  struct Case {
    int language;
    UpdaterText text;
    std::string argument;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, UpdaterText::DownloadingVersion, "9.9.9", "Downloading version 9.9.9..."},
      {0, UpdaterText::InstallingVersion, "1.0.2", "Installing version 1.0.2..."},
      {0, UpdaterText::DownloadingVersion, "", "Downloading version ..."},
      {0, UpdaterText::DownloadingVersion, "{1}{1}", "Downloading version {1}{1}..."},
      {2, UpdaterText::DownloadingVersion, "9.9.9", "Version 9.9.9 wird heruntergeladen..."},
      {2, UpdaterText::InstallingVersion, "", "Version  wird installiert..."},
      {0, UpdaterText::Close, "9.9.9", "Close"},  // no placeholder: the argument is not used
      {99, UpdaterText::InstallingVersion, "2.0", "Installing version 2.0..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupUpdaterText(c.language, c.text, c.argument), c.expected) << c.language << " " << c.argument;
  }
}

// The sixteen texts have the values 0 to 15, so 16 is the first one outside. Unlike an unknown
// language, an unknown text has no fallback and gives an empty string.
TEST(UpdaterText, AValueOutsideTheTableIsEmpty) {
  EXPECT_EQ(LookupUpdaterText(0, static_cast<UpdaterText>(16)), "");
  EXPECT_EQ(LookupUpdaterText(3, static_cast<UpdaterText>(-1)), "");
}

TEST(UpdaterText, EveryLanguageHoldsEveryTextAsEnglishShapesIt) {
  const std::string kEllipsis = "\xE2\x80\xA6";
  for (int language = 0; language < kUpdaterLanguageCount; ++language) {
    for (int value = 0; value < kUpdaterTextCount; ++value) {
      const auto text = static_cast<UpdaterText>(value);
      // Filling the placeholder with itself gives back the stored text, so its shape can be
      // compared with the English one.
      const std::string raw = LookupUpdaterText(language, text, "{1}");
      const std::string english = LookupUpdaterText(0, text, "{1}");
      SCOPED_TRACE("language " + std::to_string(language) + " text " + std::to_string(value) + ": " + raw);
      EXPECT_GT(raw.size(), 2u);
      // A translation that lost its "{1}" would show no version, and one with a second would leave
      // it unfilled, as only the first is replaced.
      EXPECT_EQ(Count(raw, "{1}"), Count(english, "{1}"));
      EXPECT_EQ(EndsWith(raw, "..."), EndsWith(english, "..."));
      // The ending has to be three plain dots; the single ellipsis character would also fail the
      // comparison above wherever English ends in "...".
      EXPECT_EQ(raw.find(kEllipsis), std::string::npos);
      EXPECT_EQ(Utf8ToWide(raw), raw);  // well-formed UTF-8
      // "Details:" is exempt because a language can share the word with English.
      if (language != 0 && value != static_cast<int>(UpdaterText::Details)) {
        EXPECT_NE(raw, english);  // translated, not copied
      }
      // The filled text keeps no placeholder.
      EXPECT_EQ(LookupUpdaterText(language, text, "9.9.9").find("{1}"), std::string::npos);
    }
  }
}

TEST(UpdaterText, ArabicAndJapaneseAreTheirOwnScripts) {
  // Arabic letters (U+0600 block begins with 0xD8-0xDB lead bytes), Japanese kana (0xE3 lead byte).
  const std::string arabic = LookupUpdaterText(kArabicLanguage, UpdaterText::WaitingForGame);
  // One hit is enough: the lead byte 0xD8 covers U+0600 to U+063F, where the common letter alef
  // (U+0627, bytes D8 A7) lies.
  EXPECT_NE(arabic.find('\xD8'), std::string::npos) << arabic;
  const std::string japanese = LookupUpdaterText(4, UpdaterText::WaitingForGame);
  EXPECT_NE(japanese.find('\xE3'), std::string::npos) << japanese;
  // These two pin the language numbers to their languages, 1 to French and 2 to German, which a
  // swap of two table columns would break.
  EXPECT_EQ(LookupUpdaterText(1, UpdaterText::Cancel), "Annuler");
  EXPECT_EQ(LookupUpdaterText(2, UpdaterText::Title), "Update für Halvane PC Zeda");
}

}  // namespace
}  // namespace hv::setup
