// The text side of the word decision: normalising a transcript, classing
// its words and accepting it by its best class and distinct word count.
// Accented letters are written as their UTF-8 bytes, so that a wrong byte
// in the folding table cannot hide behind the same wrong character here.
#include "voice/word_decision.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hv {
namespace {

std::vector<std::string> Words(const std::string& normalised) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : normalised + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

TEST(WordDecision, Transcripts) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
    std::vector<int> classes;
    std::int32_t distinct;
    bool accepted;  // at the default limit of 12
  };
  const Case cases[] = {
      {" Jack.", {"jack"}, {1}, 1, true},
      {"Jacques!", {"jacques"}, {1}, 1, true},
      {"J\xC3\xA4" "ck", {"jack"}, {1}, 1, true},
      {"jack's", {"jacks"}, {1}, 1, true},
      {"JACK jack Jack", {"jack", "jack", "jack"}, {1, 1, 1}, 1, true},
      {"j\xC3\xB8" "ck", {"j", "ck"}, {0, 0}, 2, false},  // an untabled letter splits the word
      {"jack\xE2\x80\x99s", {"jack", "s"}, {1, 0}, 2, true},  // only the ASCII apostrophe is dropped
      {"Jack, 2 times", {"jack", "2", "times"}, {1, 0, 0}, 3, true},
      {"jock it", {"jock", "it"}, {2, 0}, 2, true},
      {"jack jock a b", {"jack", "jock", "a", "b"}, {1, 2, 0, 0}, 4, false},
      {"is it jake now", {"is", "it", "jake", "now"}, {0, 0, 2, 0}, 4, false},
      {"jake jake jake", {"jake", "jake", "jake"}, {2, 2, 2}, 1, true},
      {"the cat", {"the", "cat"}, {0, 0}, 2, false},
      {"", {}, {}, 0, false},
      {" .!? ", {}, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> words = Words(NormalizeWords(c.text));
    EXPECT_EQ(words, c.words);
    std::vector<int> classes;
    for (const std::string& word : words) classes.push_back(ClassifyWord(word));
    EXPECT_EQ(classes, c.classes);
    std::int32_t distinct = -1;
    EXPECT_EQ(AcceptsWord(c.text, 12, distinct), c.accepted);
    EXPECT_EQ(distinct, c.distinct);
  }
}

TEST(WordDecision, NormalisedTextKeepsOneBlankPerByte) {
  EXPECT_EQ(NormalizeWords(" Jack."), " jack ");
  EXPECT_EQ(NormalizeWords("j\xC3\xB8" "ck"), "j  ck");
  EXPECT_EQ(NormalizeWords("A'Z-09\tz"), "az 09 z");
  EXPECT_EQ(NormalizeWords(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(NormalizeWords("\xC3"), " ");  // a letter cut short at the end
}

TEST(WordDecision, EveryFoldedLetter) {
  const std::pair<const char*, const char*> rows[] = {
      {"\xC3\xA0", "a"},  {"\xC3\xA1", "a"},  {"\xC3\xA2", "a"}, {"\xC3\xA3", "a"}, {"\xC3\xA4", "a"},
      {"\xC3\xA5", "a"},  {"\xC3\x84", "a"},  {"\xC3\xA6", "ae"}, {"\xC3\x86", "ae"}, {"\xC3\xA7", "c"},
      {"\xC3\x87", "c"},  {"\xC3\xA8", "e"},  {"\xC3\xA9", "e"}, {"\xC3\xAA", "e"}, {"\xC3\xAB", "e"},
      {"\xC3\x89", "e"},  {"\xC3\xB6", "o"},  {"\xC3\xBC", "u"}, {"\xC4\xB1", "i"}, {"\xC4\x9F", "g"},
      {"\xC5\x9F", "s"},  {"\xC5\xBE", "z"},  {"\xC5\xBD", "z"}, {"\xC4\x8D", "c"}, {"\xC4\x8C", "c"},
      {"\xC4\xB5", "j"},  {"\xC4\xB4", "j"},
  };
  for (const auto& [letter, ascii] : rows) {
    SCOPED_TRACE(letter);
    EXPECT_EQ(NormalizeWords(letter), ascii);
    EXPECT_EQ(NormalizeWords(std::string("x") + letter + "y"), std::string("x") + ascii + "y");
  }
  // Letters next to the table's, and capitals it does not list, are not folded.
  EXPECT_EQ(NormalizeWords("\xC3\xB8"), "  ");  // o with stroke
  EXPECT_EQ(NormalizeWords("\xC3\x96"), "  ");  // capital o with diaeresis
  EXPECT_EQ(NormalizeWords("\xC4\xB0"), "  ");  // capital i with dot
}

TEST(WordDecision, WordClasses) {
  const std::pair<const char*, int> cases[] = {
      // The exact forms.
      {"jak", 1}, {"jac", 1}, {"jaq", 1}, {"jack", 1}, {"jakk", 1}, {"jacc", 1},
      {"jacks", 1}, {"jaque", 1}, {"jacked", 1}, {"jaques", 1}, {"jacque", 1}, {"jacques", 1},
      // Near forms: similar words and longer words on "jack" or "jacq".
      {"jock", 2}, {"jake", 2}, {"jakes", 2}, {"jacket", 2}, {"jackk", 2}, {"jacquard", 2}, {"jacq", 2},
      // Near forms by their sound.
      {"jeck", 2}, {"jaek", 2}, {"jehk", 2}, {"jaak", 2}, {"djak", 2}, {"zhak", 2}, {"dzhack", 2},
      {"dzjakh", 2}, {"dzeq", 2}, {"jekk", 2}, {"jackie", 2},
      // Neither.
      {"jaaak", 0}, {"jah", 0}, {"dj", 0}, {"ja", 0}, {"", 0}, {"j", 0}, {"jacuzzi", 0},
      {"jokes", 0}, {"black", 0}, {"Jack", 0}, {"jak2", 0}, {"zack", 0},
  };
  for (const auto& [word, cls] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(ClassifyWord(word), cls);
  }
}

TEST(WordDecision, WordSounds) {
  for (const char* word : {"jeck", "jaek", "jehk", "jaak", "djak", "zhak", "dzhack", "jak", "jac", "jaq", "jakh",
                           "dzak", "dzjec"}) {
    EXPECT_TRUE(MatchesWordSound(word)) << word;
  }
  // Each part takes its first fit and never gives it back: "jaaak" keeps
  // "ak" as its ending, "jah" takes "ah" as its vowel and has no ending.
  for (const char* word : {"jaaak", "jah", "dj", "ja", "", "j", "jck", "jakkk", "jik", "djck", "dzh", "xjak",
                           "jackk", "jacks", "jeckh"}) {
    EXPECT_FALSE(MatchesWordSound(word)) << word;
  }
}

std::string DistinctWords(int count, const char* first) {
  static const char* const kOthers[] = {"one", "two", "three", "four", "five", "six", "seven",
                                        "eight", "nine", "ten", "eleven", "twelve", "thirteen"};
  std::string text = first;
  for (int i = 0; i + 1 < count; ++i) text += std::string(" ") + kOthers[i];
  return text;
}

TEST(WordDecision, WordLimit) {
  struct Case {
    std::string text;
    std::int32_t limit;
    bool accepted;
    std::int32_t distinct;
  };
  const Case cases[] = {
      {DistinctWords(12, "jack"), 12, true, 12},
      {DistinctWords(13, "jack"), 12, false, 13},
      {DistinctWords(13, "jack") + " jack one", 13, true, 13},  // repeats are not counted
      {DistinctWords(4, "jack"), 3, false, 4},                   // the second look's limit
      {DistinctWords(3, "jack"), 3, true, 3},
      {DistinctWords(3, "jock"), 12, true, 3},  // a near form needs fewer than 4 ...
      {DistinctWords(4, "jock"), 12, false, 4},
      {DistinctWords(4, "jock"), 100, false, 4},  // ... whatever the limit
      {"jack", 0, false, 1},
      {"jack", -1, false, 1},
      {"jock", 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.limit));
    std::int32_t distinct = -1;
    EXPECT_EQ(AcceptsWord(c.text, c.limit, distinct), c.accepted);
    EXPECT_EQ(distinct, c.distinct);
  }
}

}  // namespace
}  // namespace hv
