// The UTF-8 of the game's texts (LANG tables, the port's own texts) as code
// points, decoded the lenient way every text of the UI is read, and the
// inline-icon mark those texts carry.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace hv::ui {

// Stands for an inline prompt icon in a laid-out text.
inline constexpr std::uint32_t kInlineIcon = 0xE000;

// Decodes leniently, one code point per lead byte: 0xF0-0xFF start four
// bytes, 0xE0-0xEF three, 0xC0-0xDF two, anything else (a stray
// continuation byte too) is a code point by itself. Following bytes give
// their low 6 bits whatever their top bits; a cut-off sequence gives the
// bits gathered so far. Curly quotes U+2018/U+2019 become ' and
// U+201C/U+201D become ". Nothing is refused.
std::vector<std::uint32_t> DecodeUtf8(std::string_view text);

}  // namespace hv::ui
