// The date's text tables: how lines become keys and texts, and the lookup's
// fallbacks.
#include "game/date/date_text.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

TEST(DateText, LinesBecomeTrimmedKeysAndValues) {
  // The mark stands in its own literal because a hex escape takes every hex digit after it: joined
  // to "first", the f would become part of \xBF.
  const DateTextTable table = ParseDateText(
      "\xEF\xBB\xBF"
      "first = one\r\n"
      "  spaced\t=\t  two words  \n"
      "# comment = not a key\n"
      "   # indented comment = no\n"
      "= no key\n"
      "  =also none\n"
      "empty =\n"
      "equation = a = b\n"
      "no equals sign here\n"
      "\n"
      "first = later wins\n"
      "last=unterminated");
  // Comparing the whole table also proves that the comment, keyless and equals-free lines added no
  // entry. "equation" splits at its first equals sign only, leaving "a = b".
  const DateTextTable expected = {
      {"first", "later wins"}, {"spaced", "two words"}, {"empty", ""}, {"equation", "a = b"}, {"last", "unterminated"},
  };
  EXPECT_EQ(table, expected);
}

TEST(DateText, OnlyALeadingMarkIsSkipped) {
  EXPECT_EQ(ParseDateText("\xEF\xBB\xBFk=v").at("k"), "v");
  // A mark later in the file belongs to its key.
  EXPECT_EQ(ParseDateText("a=1\n\xEF\xBB\xBFk=v").count("\xEF\xBB\xBFk"), 1u);
  // Two of the mark's three bytes, with no equals sign after them, give no entry.
  EXPECT_TRUE(ParseDateText("\xEF\xBB").empty());
  EXPECT_TRUE(ParseDateText("").empty());
}

TEST(DateText, TextFallsBackFromLanguageToEnglishToKey) {
  DateText text;
  text.english = {{"both", "English both"}, {"english_only", "English"}};
  text.language = {{"both", "Deutsch"}, {"blank", ""}};
  EXPECT_EQ(text.Text("both"), "Deutsch");
  EXPECT_EQ(text.Text("english_only"), "English");
  // An empty translation counts as found; falling through would give "blank", the key itself.
  EXPECT_EQ(text.Text("blank"), "");
  EXPECT_EQ(text.Text("missing_key"), "missing_key");
}

}  // namespace
}  // namespace hv::game
