/*
 * Registers the bundled font files for the process and renders the glyphs a text needs into 8-bit
 * coverage bitmaps held by a BitmapFont. LoadUnicode makes sure the files are registered, opens
 * the face, collects glyph indices from the characters and from shaping, settles line height and
 * ascent, then renders glyph by glyph. Each glyph is stored under a key made from its index, which
 * Shape looks up, and also under its character where it has one. The list of registered paths is
 * shared by the whole process behind a mutex.
 */
#include "ui/unicode/unicode_font.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "formats/text/utf8_text.h"

namespace hv::ui {
namespace {

constexpr std::uint32_t kMaxpTag = 0x6D617870;  // "maxp"
// Keys for glyphs by index start here, so glyph 5 is stored under 0x100005. Character keys stop at
// 0xFFFF, so the two kinds cannot collide. unicode_shape.cpp adds the same base when it looks
// glyphs up, so both values must change together.
constexpr std::uint32_t kShapedGlyphBase = 0x100000;

#ifdef HV_FONT_FALLBACK_DIR
const std::filesystem::path kFallbackFolder = HV_FONT_FALLBACK_DIR;
#else
const std::filesystem::path kFallbackFolder;
#endif

struct Registered {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};

Registered& TheRegistered() {
  static Registered registered;
  return registered;
}

// Whether a character's glyph has ink in a sound face: every character but
// the spaces and the invisible format characters (joiners, marks of
// direction, variation selectors, the byte-order mark and their kind).
bool DrawsInk(std::uint32_t code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || code == 0x034F) return false;
  if (code == 0x061C || code == 0x115F || code == 0x1160 || code == 0x1680 || code == 0x17B4 || code == 0x17B5) {
    return false;
  }
  if ((code >= 0x180B && code <= 0x180F) || (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
      (code >= 0x205F && code <= 0x206F)) {
    return false;
  }
  if (code == 0x3000 || code == 0x3164 || (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF || code == 0xFFA0) {
    return false;
  }
  return !(code >= 0xFFF0 && code <= 0xFFF8);
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

// The lead byte gives the length and the least value that length may encode; E0 80 80 decodes to
// 0, below 0x800, and is refused as overlong. Code points from 0x10000 up become a surrogate pair:
// U+1F600 leaves 0xF600 after the subtraction and gives D83D DE00.
std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint32_t lead = static_cast<unsigned char>(text[i]);
    std::uint32_t code = 0;
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      code = lead, length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F, length = 2, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F, length = 3, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07, length = 4, least = 0x10000;
    } else {
      return {};
    }
    if (text.size() - i < length) return {};
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint32_t next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::filesystem::path ResolveFontFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& fallback) {
  const std::filesystem::path folder = programFolder / "fonts";
  std::error_code ec;
  // The link itself is examined, not its target, so a link to a directory is not of type directory
  // and takes the fallback.
  const std::filesystem::file_status status = std::filesystem::symlink_status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    LogWarn("ui: fonts folder {} cannot be examined: {}", folder.string(), ec.message());
    return fallback;
  }
  if (ec || status.type() != std::filesystem::file_type::directory) return fallback;
  return folder;
}

void RegisterFontFilesFrom(const std::filesystem::path& folder) {
  Registered& registered = TheRegistered();
  // Held across the whole loop, so two concurrent calls cannot both find a path absent and add it
  // twice.
  const std::lock_guard lock(registered.mutex);
  for (const std::string_view name : kUnicodeFontFiles) {
    const std::filesystem::path path = folder / name;
    if (std::find(registered.paths.begin(), registered.paths.end(), path) != registered.paths.end()) continue;
    if (folder.empty() || !AddPrivateFontFile(path)) {
      LogWarn("ui: font file {} missing or unreadable", path.string());
      continue;
    }
    registered.paths.push_back(path);
  }
}

void RegisterFontFiles() {
  static const bool once = [] {
    std::filesystem::path folder = ResolveFontFolder(ProgramFolder(), kFallbackFolder);
    // Without any folder the files are reported where the program looks.
    RegisterFontFilesFrom(folder.empty() ? ProgramFolder() / "fonts" : folder);
    // The path list was constructed during the registration above, before this handler is
    // installed, so at exit the handler runs before the list is destroyed.
    std::atexit(UnregisterFontFiles);
    return true;
  }();
  static_cast<void>(once);
}

void UnregisterFontFiles() {
  Registered& registered = TheRegistered();
  const std::lock_guard lock(registered.mutex);
  for (const std::filesystem::path& path : registered.paths) RemovePrivateFontFile(path);
  registered.paths.clear();
}

std::size_t RegisteredFontFileCount() {
  Registered& registered = TheRegistered();
  const std::lock_guard lock(registered.mutex);
  return registered.paths.size();
}

// Level 32 gives 8160 / 64 = 127 and level 64 gives 255; larger levels are capped before the
// narrowing to a byte.
std::uint8_t GreyLevelToCoverage(std::uint32_t level) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, level * 255 / 64));
}

// With height 60, ascent 45, top 30 and bottom 10 the descent is 15; 32 and 12 fit, so height
// becomes 44 and ascent 32.
void TrimRightToLeftLine(std::int32_t top, std::int32_t bottom, std::int32_t& height, std::int32_t& ascent) {
  const std::int32_t descent = height - ascent;
  if (top >= 1 && top + 2 <= ascent && bottom + 2 <= descent) {
    height = top + bottom + 4;
    ascent = top + 2;
  }
}

// The state is dropped at the start and set again only after the last glyph is rendered, so a
// failed load leaves the font without one and Shape returns nothing.
bool BitmapFont::LoadUnicode(std::string_view faceName, std::string_view text, bool rightToLeft, std::string* error) {
  unicode.reset();
  RegisterFontFiles();
  if (RegisteredFontFileCount() != kUnicodeFontFiles.size()) return Fail(error, "bundled fonts missing");

  auto state = std::make_shared<UnicodeFontState>();
  state->face = FontFace::Create(faceName, kUnicodeFontEm);
  if (!state->face) return Fail(error, "Unicode font allocation failed");
  state->rightToLeft = rightToLeft;
  const FontFace& face = *state->face;
  if (face.FamilyName() != FontFamilyAlias(faceName)) return Fail(error, "bundled font face unavailable");
  std::int32_t height = face.Height();
  std::int32_t ascent = face.Ascent();

  // The glyphs the text needs: those of its characters, then whatever
  // shaping makes of it (contextual forms, ligatures).
  std::vector<bool> wanted(0x10000, false);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (glyph index, code point)
  for (const std::uint32_t code : DecodeUtf8(text)) {
    if (code < 0x20 || code > 0xFFFF || code == kInlineIcon) continue;
    const std::uint32_t index = face.GlyphIndex(code);
    // Index 0 is the font's missing-glyph slot, so one uncovered character refuses the whole face
    // for this text.
    if (index == 0 || index > 0xFFFF) return Fail(error, fmt::format("missing translated character U+{:04X}", code));
    pairs.emplace_back(index, code);
    wanted[index] = true;
  }
  const std::u16string wide = Utf8ToWide(text);
  for (const std::uint32_t index : face.ShapeGlyphs(wide, rightToLeft)) {
    if (index <= 0xFFFF) wanted[index] = true;
  }

  if (rightToLeft) {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    for (std::uint32_t index = 0; index < wanted.size(); ++index) {
      if (!wanted[index]) continue;
      if (const std::optional<FontGlyphMetrics> m = face.Metrics(index)) {
        top = std::max(top, m->originY);
        bottom = std::max(bottom, m->blackBoxY - m->originY);
      }
    }
    // Measured before the whole face is marked below, so only the glyphs of this text decide the
    // line; the new ascent also shifts the bearings stored later.
    TrimRightToLeftLine(top, bottom, height, ascent);
    // Later texts may shape into any form: the whole face is kept.
    const std::optional<std::vector<std::uint8_t>> maxp = face.Table(kMaxpTag, 6);
    if (!maxp) return Fail(error, "font table maxp unreadable");
    // The glyph count is the big-endian 16-bit value at bytes 4 and 5: 0x01 0x2C means 300. It is
    // at most 65535, so the fill stays inside the 65536 entries.
    const std::uint32_t count = (std::uint32_t{(*maxp)[4]} << 8) | (*maxp)[5];
    std::fill(wanted.begin(), wanted.begin() + count, true);
  }

  glyphs.clear();
  sheet.clear();
  generated.clear();
  sheetWidth = sheetHeight = 0;
  em = kUnicodeFontEm;
  padding = 0;
  unicodeScale = static_cast<float>(height) / static_cast<float>(kUnicodeFontEm);

  // Sorted by glyph index so that one cursor can follow the ascending loop; repeats of a character
  // end up side by side.
  std::sort(pairs.begin(), pairs.end());
  auto pair = pairs.begin();
  for (std::uint32_t index = 0; index < wanted.size(); ++index) {
    if (!wanted[index]) continue;
    std::optional<FontGlyphBitmap> bitmap = face.GreyBitmap(index);
    if (!bitmap || bitmap->metrics.blackBoxX > kMaxUnicodeGlyphSide || bitmap->metrics.blackBoxY > kMaxUnicodeGlyphSide) {
      return Fail(error, "font glyph too large or unreadable");
    }
    const FontGlyphMetrics& m = bitmap->metrics;
    const std::size_t width = static_cast<std::size_t>(m.blackBoxX);
    const std::size_t rows = static_cast<std::size_t>(m.blackBoxY);
    // Source rows are padded to a multiple of four bytes, so a width of 13 has a pitch of 16; the
    // coverage copy drops the padding.
    const std::size_t pitch = (width + 3) & ~std::size_t{3};
    if (bitmap->levels.size() < pitch * rows) return Fail(error, "font bitmap truncated");
    std::vector<std::uint8_t> coverage(width * rows);
    for (std::size_t y = 0; y < rows; ++y) {
      for (std::size_t x = 0; x < width; ++x) coverage[y * width + x] = GreyLevelToCoverage(bitmap->levels[y * pitch + x]);
    }
    // A face cut short or holed reads as glyphs without outlines, which the
    // rasteriser takes without a word: a character that must show ink and
    // shows none refuses the face.
    const bool inked = std::any_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c != 0; });
    while (pair != pairs.end() && pair->first < index) ++pair;
    // Several characters can share a glyph, so each is checked; a blank glyph reached only through
    // shaping has no pair and passes.
    for (auto p = pair; !inked && p != pairs.end() && p->first == index; ++p) {
      if (DrawsInk(p->second)) {
        return Fail(error, fmt::format("the glyph of U+{:04X} has no outline (the font file is damaged or cut short)",
                                       p->second));
      }
    }
    BitmapGlyph entry;
    entry.code = kShapedGlyphBase + index;
    entry.width = static_cast<std::uint16_t>(width);
    entry.height = static_cast<std::uint16_t>(rows);
    entry.advance = static_cast<std::uint16_t>(std::clamp(m.cellIncX, 0, 0xFFFF));
    entry.bearingX = static_cast<std::int16_t>(std::clamp(m.originX, -32768, 32767));
    // Distance from the top of the line down to the glyph: ascent 32 and a glyph top of 30 give 2.
    entry.bearingY = static_cast<std::int16_t>(std::clamp(ascent - m.originY, -32768, 32767));
    glyphs.push_back(entry);
    for (; pair != pairs.end() && pair->first == index; ++pair) {
      // A character that occurs more than once in the text is stored once.
      if (generated.count(pair->second)) continue;
      generated[pair->second] = coverage;
      BitmapGlyph byCode = entry;
      byCode.code = pair->second;
      glyphs.push_back(byCode);
    }
    // Moved last, because the character entries above copy the same bitmap.
    generated[entry.code] = std::move(coverage);
  }
  std::sort(glyphs.begin(), glyphs.end(), [](const BitmapGlyph& a, const BitmapGlyph& b) { return a.code < b.code; });
  unicode = std::move(state);
  return true;
}

}  // namespace hv::ui
