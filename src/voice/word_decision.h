// The text side of deciding whether the player said the word: a transcript
// is reduced to plain lower-case words, each word is classed as an exact
// form of the word, a near form (a similar word or a spelling of its sound)
// or neither, and the utterance is accepted by its best class and its
// number of distinct words.
//
// Transcripts are UTF-8 from the speech library. Only the accented letters
// of a short table are folded to ASCII; any other byte that is no letter,
// digit or apostrophe separates words (each byte of an unlisted letter is
// one blank). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

enum WordClass : int {
  kNotTheWord = 0,
  kExactWordForm = 1,  // "jack", "jacques", ...
  kNearWordForm = 2,   // "jock", "jacket", "djak", ...
};

// Lower-case ASCII letters and digits with the table's letters folded
// ("Jäck" -> "jack"), apostrophes removed ("jack's" -> "jacks") and blanks
// for everything else (" Jack." -> " jack ").
std::string NormalizeWords(std::string_view text);

// The class of one normalised word.
int ClassifyWord(std::string_view word);

// Whether the whole word spells the word's sound: an onset ("dzh", "dzj",
// "dj", "dz", "zh" or "j", longest tried first), a vowel ("ae", "ah", "eh",
// "aa", else "a" or "e") and an ending ("c", "k", "q", "ck", "kk", "cq" or
// "kh"), nothing more. Each part takes the first choice that fits, without
// going back: "jaaak" is "j" + "aa" + "ak" and does not match.
bool MatchesWordSound(std::string_view word);

// Whether `text` counts as the word. `distinctWords` receives the number of
// distinct normalised words. With an exact form as the best class the text
// is accepted when it has at most `wordLimit` distinct words; when any word
// is a near form, only with fewer than 4.
bool AcceptsWord(std::string_view text, std::int32_t wordLimit, std::int32_t& distinctWords);

}  // namespace hv
