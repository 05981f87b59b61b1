// The four UI fonts of the synthetic game folder, drawn by us: a 5 x 7 pixel
// face for printable ASCII (lower-case letters with descenders reach two
// rows lower) and, in the two Japanese files, five hiragana (U+3042 a, U+3044
// i, U+3046 u, U+3048 e, U+304A o) of 7 x 7. The small files (font_def_ltn,
// font_def_jp) have em 10 and padding 1; the large ones (LatinFont,
// KanjiFont) are the same glyphs at twice the size, em 20 and padding 2.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/ui/text_writers.h"

namespace hv::test::ui {

inline constexpr std::uint32_t kSyntheticKana[5] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304A};

// The font of one file index: 0 font_def_ltn, 1 font_def_jp, 2 LatinFont,
// 3 KanjiFont.
FfntSpec SyntheticFontSpec(int file);

// The four files under their game paths ("/Assets/qorv/font/...").
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SyntheticFontFiles();

}  // namespace hv::test::ui
