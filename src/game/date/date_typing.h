// The date's text as it types and glitches: UTF-8 characters counted by their
// lead bytes, and the glitched copy of a text whose pattern changes ten
// times a second.
//
// A character starts at a lead byte and spans the length that byte gives
// (1 below 0x80, 2 for 0xC0..0xDF, 3 for 0xE0..0xEF, 4 for every other byte
// from 0x80 up, stray continuation bytes included). Nothing is validated: a
// text cut short inside a sequence still counts that sequence as one
// character, and a glitched character keeps only the bytes that exist.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::ui {
struct TextLayout;
}

namespace hv::game {

// The symbols a glitched character becomes: 17 signs, then the ten digits.
inline constexpr std::string_view kGlitchSymbols = "#%&@$*!?/\\|<>=+~^0123456789";

// The length of the UTF-8 sequence led by the byte at `index` (1 to 4); 1 past
// the end of the text.
int Utf8SequenceLength(std::string_view text, std::size_t index);
// The number of characters of `text`, stepping by Utf8SequenceLength from
// byte 0; a step that runs past the end ends the count.
std::uint64_t CountUtf8Chars(std::string_view text);

// The glitched copy of `text` at `totalSeconds` of the date: each character
// whose lead byte is not a blank is replaced, with the chance 0.16 x amount,
// by one symbol of kGlitchSymbols. The draws come from a std::mt19937 seeded
// with truncate(totalSeconds x 10) x 7919 + 17, so one tenth of a second
// always gives the same pattern. An amount of 0 or less returns the text.
std::string GlitchTextAt(std::string_view text, float amount, float totalSeconds);

// Keeps the first `limit` glyphs of a laid-out text in reading order: lines
// in order, each keeping what is left of the limit (a right-to-left line,
// whose glyphs stand in visual order, its last ones, moved to the front);
// the lines after the cut are empty (date_draw.cpp).
void LimitGlyphs(ui::TextLayout& layout, std::uint64_t limit);

}  // namespace hv::game
