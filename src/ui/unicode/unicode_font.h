// Unicode fonts: the characters the console game's bitmap fonts lack come
// from eight font files in the "fonts" folder beside the program, registered
// privately for the process once, at the first Unicode font, and removed at
// exit. BitmapFont::LoadUnicode (declared with the font) renders a face's
// glyphs for a text at a 48-pixel em into 8-bit coverage bitmaps;
// BitmapFont::Shape (unicode_shape.cpp) shapes a line with the face the
// font's state keeps.
//
// A missing or unreadable file is reported once ("ui: font file {} missing
// or unreadable"); with fewer than the eight every load fails with "bundled
// fonts missing", and callers fall back to other fonts.
//
// Threads: registration is safe from any thread (once per process); a
// font's loading and its state are used on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "formats/text/ffnt.h"
#include "platform/fonts/font_faces.h"

namespace hv::ui {

// The font files, registered in this order.
inline constexpr std::array<std::string_view, 8> kUnicodeFontFiles = {
    "NotoSans.ttf",    "NotoSansSC.ttf", "NotoKufiArabic.ttf", "NotoNaskhArabic.ttf",
    "MarckScript.ttf", "Yomogi.ttf",     "LongCang.ttf",       "ArefRuqaa.ttf"};

inline constexpr int kUnicodeFontEm = 48;
// Glyph boxes above this many pixels on either side are refused.
inline constexpr std::int32_t kMaxUnicodeGlyphSide = 1020;

// What a Unicode font keeps for shaping its lines later: its face at the
// 48-pixel em and whether it serves a right-to-left script (whose lines
// holding Arabic are then shaped as right-to-left paragraphs).
class UnicodeFontState {
 public:
  std::unique_ptr<FontFace> face;
  bool rightToLeft = false;
};

// Strict UTF-8 to UTF-16: an empty string for any invalid input (overlong
// forms, surrogates, code points above U+10FFFF, cut-off sequences).
std::u16string Utf8ToWide(std::string_view text);

// The folder the font files come from: `programFolder` / "fonts" when that
// is a directory and no link; else `fallback` (empty: none). A failure to
// examine the folder other than its absence is logged and takes the
// fallback too.
std::filesystem::path ResolveFontFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& fallback);
// Registers the eight files of `folder` that are not registered yet,
// warning once for each that cannot be opened, and remembers them.
void RegisterFontFilesFrom(const std::filesystem::path& folder);
// Once per process (concurrent first calls wait for the one that runs):
// registers the files of the program's fonts folder and arranges for
// UnregisterFontFiles at exit.
void RegisterFontFiles();
// Removes every remembered file from the registry.
void UnregisterFontFiles();
// How many files are registered now.
std::size_t RegisteredFontFileCount();

// A grey level 0..64 as coverage 0..255 (integer division, at most 255).
std::uint8_t GreyLevelToCoverage(std::uint32_t level);

// A right-to-left face's line trimmed to what its glyphs use: with `top` (the
// highest glyph top above the baseline) and `bottom` (the lowest glyph bottom
// below it), when top >= 1 and both stay 2 pixels inside the face's ascent and
// descent (height - ascent), the height becomes top + bottom + 4 and the
// ascent top + 2; otherwise both stay.
void TrimRightToLeftLine(std::int32_t top, std::int32_t bottom, std::int32_t& height, std::int32_t& ascent);

}  // namespace hv::ui
