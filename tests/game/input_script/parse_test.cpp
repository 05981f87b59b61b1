// Reading script text: pieces, stamps, numbers and words, order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/input_script/input_script.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

using Command = InputScript::Command;

// Turns script text into a command list and compares the frame, name, numbers, words and text of
// the commands with what was written. A helper parses into a fresh script, expects success and
// hands the commands back by value, so they outlive that script and nothing carries over between
// cases. The ordering and file cases keep a script of their own, since they follow a Load with a
// Parse or look at the commands after a Load that failed.
std::vector<Command> Parsed(std::string_view text) {
  InputScript script;
  EXPECT_TRUE(script.Parse(text));
  return script.Commands();
}

TEST(InputScriptParse, TwoPiecesOfOneLineKeepTheirOrderAndTheShotNameKeepsInnerSpaces) {
  const auto commands = Parsed("100 ptap 0 cross; 100 sshot a b   \r\n");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].frame, 100u);
  EXPECT_EQ(commands[0].name, "ptap");
  EXPECT_EQ(commands[0].numbers, std::vector<float>{0.0f});
  EXPECT_EQ(commands[0].words, std::vector<std::string>{"cross"});
  // A shot's name is the rest of its piece: the trailing blanks and the CR LF go, the inner space
  // stays, so `words` holds the one entry "a b" and not "a" and "b".
  EXPECT_EQ(commands[1].name, "sshot");
  EXPECT_EQ(commands[1].text, "a b");
  EXPECT_EQ(commands[1].words, std::vector<std::string>{"a b"});
  EXPECT_TRUE(commands[1].numbers.empty());
}

TEST(InputScriptParse, AShotWithoutANameHasNoWords) {
  const auto commands = Parsed("5 shot   ");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, "");
  // Blanks after the name of a command are no word: the command is kept, but without an empty
  // string in `words`.
  EXPECT_TRUE(commands[0].words.empty());
}

TEST(InputScriptParse, PiecesWithoutAStampOrANameAreSkippedSilently) {
  // Must exist before the parsing, or a line logged there would be missed by the check for
  // silence.
  test::LogCapture log;
  // What is skipped: a comment, blank lines, a command without a stamp, a stamp without a command,
  // signed stamps, digits with letters attached, and a stamp too large for 64 bits. Parsing still
  // succeeds, and only frame 7 is left.
  const auto commands = Parsed(
      "# a comment\n\n   \ngoto 1 2 3\n40\n-5 goto 1 2 3\n+5 move 0 1\n12abc move\n"
      "99999999999999999999999 move 0 1\n7 move 0 1");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].frame, 7u);
  EXPECT_TRUE(log.Lines().empty());
}

// Numbers and words are separate lists, each in the order written; how they were mixed is not
// kept. `text` is the last word, or empty when there is none.
struct TokenCase {
  const char* line;
  std::vector<float> numbers;
  std::vector<std::string> words;
  const char* text;
};

class InputScriptTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(InputScriptTokens, SplitIntoNumbersAndWords) {
  const TokenCase& c = GetParam();
  const auto commands = Parsed(c.line);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].words, c.words);
  EXPECT_EQ(commands[0].text, c.text);
  // Stops the test on a different count, because the loop below indexes both lists by the table's
  // size.
  ASSERT_EQ(commands[0].numbers.size(), c.numbers.size());
  for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(commands[0].numbers[i], c.numbers[i]) << i;
}

const float kInf = std::numeric_limits<float>::infinity();

// The leading 1 is the stamp and not a number of the command. A token counts as a number only when
// all of it reads as one: 0x1p4 is 1 * 2^4 = 16, but 12abc stays a word. The command decides too:
// 1234 is a word after "expect eventid" and a number after "expect pads".
INSTANTIATE_TEST_SUITE_P(
    Table, InputScriptTokens,
    ::testing::Values(TokenCase{"1 goto 1 2 3 900 0.5", {1, 2, 3, 900, 0.5f}, {}, ""},
                      TokenCase{"1 sbody 1 hat", {1}, {"hat"}, "hat"},
                      TokenCase{"1 sui pcset 3", {3}, {"pcset"}, "pcset"},
                      TokenCase{"1 x 1e3 inf 12abc", {1000.0f, kInf}, {"12abc"}, "12abc"},
                      TokenCase{"1 x 0x1p4 -2.5", {16.0f, -2.5f}, {}, ""},
                      // Beyond a float's range: a word.
                      TokenCase{"1 x 1e60 b", {}, {"1e60", "b"}, "b"},
                      TokenCase{"1 x first 2 last", {2}, {"first", "last"}, "last"},
                      // A sound event id stays the hexadecimal text it is.
                      TokenCase{"1 expect eventid 1234 1", {1}, {"eventid", "1234"}, "1234"},
                      TokenCase{"1 sexpect eventid 0x5e0 0", {0}, {"eventid", "0x5e0"}, "0x5e0"},
                      TokenCase{"1 expect pads 1234", {1234}, {"pads"}, "pads"},
                      // A setting's value or note is the text as written; the
                      // index a "pcshown" shows stays its number.
                      TokenCase{"1 expect pcvaluekey pc_fps_limit 60", {}, {"pcvaluekey", "pc_fps_limit", "60"}, "60"},
                      TokenCase{"1 sexpect pcnote hdr Needs 2 GB", {}, {"pcnote", "hdr", "Needs", "2", "GB"}, "GB"},
                      TokenCase{"1 expect pcshown pc_fps_limit 1 60", {1}, {"pcshown", "pc_fps_limit", "60"}, "60"},
                      TokenCase{"1 expect pcshown vsync On 0", {0}, {"pcshown", "vsync", "On"}, "On"},
                      TokenCase{"1 expect body 7 1", {7, 1}, {"body"}, "body"},
                      TokenCase{"1 sound 1234 5", {1234, 5}, {}, ""}));

TEST(InputScriptParse, EqualStampsKeepTheOrderGivenAndTheFileComesFirst) {
  test::ScratchDir dir;
  const std::string path = (dir.path() / "route.txt").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("30 b\n20 a\n30 c\n", f);
    // Closed before the Load, so that the buffered text is in the file by then.
    std::fclose(f);
  }
  InputScript script;
  ASSERT_TRUE(script.Load(path));
  // Parse adds to what Load brought, and the whole is ordered by stamp: e at 10, a at 20, then b,
  // c and d at 30 in the order they arrived.
  ASSERT_TRUE(script.Parse("30 d;10 e"));
  std::vector<std::string> names;
  for (const Command& c : script.Commands()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"e", "a", "b", "c", "d"}));
}

TEST(InputScriptParse, AMissingFileIsLoggedAndAddsNothing) {
  test::LogCapture log;
  InputScript script;
  EXPECT_FALSE(script.Load("/nonexistent/route.txt"));
  EXPECT_TRUE(script.Commands().empty());
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"error input script: cannot open /nonexistent/route.txt"});
}

// A folder opens as a stream but cannot be read: logged, not thrown.
TEST(InputScriptParse, AFolderIsLoggedAndAddsNothing) {
  test::ScratchDir dir;
  test::LogCapture log;
  InputScript script;
  EXPECT_FALSE(script.Load(dir.path().string()));
  EXPECT_TRUE(script.Commands().empty());
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"error input script: cannot read " + dir.path().string()});
}

}  // namespace
}  // namespace hv::game
