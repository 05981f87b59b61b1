/*
 * Reduces a transcript to plain words and decides whether it counts as the wanted one. AcceptsWord
 * drives the work: NormalizeWords turns the text into ASCII with blanks as separators, the loop
 * cuts it at the blanks, ClassifyWord rates each piece, asking MatchesWordSound once its own lists
 * have failed, and the highest rating picks the limit on distinct words. The functions share
 * constant tables and keep no state between calls. ClassifyWord and MatchesWordSound compare
 * lower-case ASCII, so their input must have been normalised first.
 */
#include "voice/word_decision.h"

#include <algorithm>
#include <vector>

namespace hv {

namespace {

// Accented letters (two UTF-8 bytes each) and what they fold to, tried in
// this order at every byte of the text.
struct Fold {
  std::string_view letter;
  std::string_view ascii;
};

constexpr Fold kFolds[] = {
    {"à", "a"}, {"á", "a"}, {"â", "a"}, {"ã", "a"}, {"ä", "a"}, {"å", "a"}, {"Ä", "a"},
    {"æ", "ae"}, {"Æ", "ae"},
    {"ç", "c"}, {"Ç", "c"},
    {"è", "e"}, {"é", "e"}, {"ê", "e"}, {"ë", "e"}, {"É", "e"},
    {"ö", "o"}, {"ü", "u"}, {"ı", "i"}, {"ğ", "g"}, {"ş", "s"},
    {"ž", "z"}, {"Ž", "z"},
    {"č", "c"}, {"Č", "c"},
    {"ĵ", "j"}, {"Ĵ", "j"},
};

constexpr bool AllTwoBytes() {
  for (const Fold& fold : kFolds) {
    if (fold.letter.size() != 2) return false;
  }
  return true;
}
static_assert(AllTwoBytes(), "the source must be compiled as UTF-8");

constexpr std::string_view kExactForms[] = {
    "jak", "jac", "jaq", "jack", "jakk", "jacc", "jacks", "jaque", "jacked", "jaques", "jacque", "jacques",
};

// `word` without its first part when that is one of `choices` (tried in
// order); nothing when none fits.
template <std::size_t N>
bool TakePrefix(std::string_view& word, const std::string_view (&choices)[N]) {
  for (const std::string_view choice : choices) {
    if (word.starts_with(choice)) {
      word.remove_prefix(choice.size());
      return true;
    }
  }
  return false;
}

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::string_view (&choices)[N]) {
  return std::find(std::begin(choices), std::end(choices), word) != std::end(choices);
}

}  // namespace

std::string NormalizeWords(std::string_view text) {
  std::string out;
  // Enough for the whole result: a two-byte letter becomes at most two ASCII letters ("æ" to "ae")
  // and any other byte at most one, so the output never outgrows the input.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const Fold* fold = std::find_if(std::begin(kFolds), std::end(kFolds),
                                    [&](const Fold& f) { return rest.starts_with(f.letter); });
    if (fold != std::end(kFolds)) {
      out += fold->ascii;
      i += fold->letter.size();
      continue;
    }
    const char c = text[i++];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c != '\'') {
      out += ' ';
    }
  }
  return out;
}

bool MatchesWordSound(std::string_view word) {
  static constexpr std::string_view kLongOnsets[] = {"dzh", "dzj"};
  static constexpr std::string_view kPairOnsets[] = {"dj", "dz", "zh"};
  static constexpr std::string_view kShortOnsets[] = {"j"};
  static constexpr std::string_view kPairVowels[] = {"ae", "ah", "eh", "aa"};
  static constexpr std::string_view kShortVowels[] = {"a", "e"};
  static constexpr std::string_view kShortEndings[] = {"c", "k", "q"};
  static constexpr std::string_view kPairEndings[] = {"ck", "kk", "cq", "kh"};

  // "dz" tried before "dzh" would leave an "h", which no vowel starts with. TakePrefix shortens
  // the local `word`: "djak" becomes "ak", then "k", which is a listed ending.
  if (!TakePrefix(word, kLongOnsets) && !TakePrefix(word, kPairOnsets) && !TakePrefix(word, kShortOnsets)) {
    return false;
  }
  if (!TakePrefix(word, kPairVowels) && !TakePrefix(word, kShortVowels)) return false;
  return IsOneOf(word, kShortEndings) || IsOneOf(word, kPairEndings);
}

int ClassifyWord(std::string_view word) {
  static constexpr std::string_view kNearForms[] = {"jakes", "jock", "jake"};
  if (IsOneOf(word, kExactForms)) return kExactWordForm;
  // Exact forms have already returned, so "jacked" stays exact while "jacket" and "jacqueline"
  // become near.
  if (word.size() >= 4 && (word.starts_with("jack") || word.starts_with("jacq"))) return kNearWordForm;
  if (IsOneOf(word, kNearForms) || MatchesWordSound(word)) return kNearWordForm;
  return kNotTheWord;
}

bool AcceptsWord(std::string_view text, std::int32_t wordLimit, std::int32_t& distinctWords) {
  const std::string normalised = NormalizeWords(text);
  std::vector<std::string_view> words;
  int best = kNotTheWord;
  // `words` will hold views into `normalised`, which must stay unchanged until the counting is
  // done.
  const std::string_view all = normalised;
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::size_t begin = all.find_first_not_of(' ', pos);
    if (begin == std::string_view::npos) break;
    const std::size_t stop = std::min(all.find(' ', begin), all.size());
    const std::string_view word = all.substr(begin, stop - begin);
    pos = stop;
    // Classes compare as numbers and the near form is the higher, so one near word outweighs an
    // exact one: "jack jacket" is judged by the fixed limit, not by `wordLimit`.
    best = std::max(best, ClassifyWord(word));
    words.push_back(word);
  }
  // std::unique drops only neighbouring repeats, so equal words must be sorted together first.
  // "Jack, jack!" counts 1; blank text counts 0 and is rejected.
  std::sort(words.begin(), words.end());
  distinctWords = static_cast<std::int32_t>(std::unique(words.begin(), words.end()) - words.begin());
  if (best == kExactWordForm) return distinctWords <= wordLimit;
  if (best == kNearWordForm) return distinctWords < 4;
  return false;
}

}  // namespace hv
