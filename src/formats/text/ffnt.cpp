/*
 * Reads an FFNT file into a BitmapFont and answers glyph, pixel and metric queries on it. Load
 * checks the section table, then copies the glyph records and the sheet, so the font does not
 * refer to the file's bytes afterwards. Lookups rely on the glyph list being sorted by code, which
 * Load does. Pixel queries prefer a bitmap in `generated` over the sheet.
 */
#include "formats/text/ffnt.h"

#include <algorithm>

#include <fmt/format.h>

namespace hv::ui {
namespace {

constexpr std::uint64_t kRecordSize = 20;

// Returns false in every case, so a check can report its reason and leave Load in one statement.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

bool BitmapFont::Load(ByteSpan bytes, std::string* error) {
  unicode.reset();
  glyphs.clear();
  sheet.clear();
  generated.clear();
  sheetWidth = sheetHeight = 0;
  em = padding = 0;
  atlasWidth = atlasHeight = 0;
  atlasTexture = 0;
  ready = false;

  const std::uint64_t size = bytes.size();
  if (size < 16 || ReadU32(bytes, 0) != kFfntMagic) return Fail(error, "not an FFNT file");
  const std::uint64_t sections = bytes[6];
  if (sections == 0) return Fail(error, "FFNT without GLYP or FTDT");
  bool hasGlyphs = false;
  bool hasSheet = false;
  std::uint64_t glyphAt = 0;
  std::uint64_t sheetAt = 0;
  for (std::uint64_t k = 0; k < sections; ++k) {
    // Entry k ends at 16 + 12k + 12, so the first one needs a file of 28 bytes.
    if (size < 28 + 12 * k) return Fail(error, "FFNT entry table truncated");
    const std::uint32_t tag = ReadU32LE(bytes.data() + 16 + 12 * k);
    const std::uint64_t offset = ReadU32LE(bytes.data() + 20 + 12 * k);
    // Guarantees the 16 header bytes of a section, which the direct reads of em, padding, counts
    // and sheet size below depend on. The offset is widened to 64 bits, so the sum cannot wrap.
    if (size < offset + 16) return Fail(error, "FFNT entry offset out of range");
    if (tag == kFfntGlyphTag) {
      hasGlyphs = true;
      glyphAt = offset;
    } else if (tag == kFfntSheetTag) {
      hasSheet = true;
      sheetAt = offset;
    }
  }
  if (!hasGlyphs || !hasSheet) return Fail(error, "FFNT without GLYP or FTDT");

  em = bytes[glyphAt + 2];
  padding = bytes[glyphAt + 12];
  const std::uint64_t count = ReadU16LE(bytes.data() + glyphAt + 6);
  if (!SpanHas(size, glyphAt + 16, count * kRecordSize) || em == 0) return Fail(error, "FFNT glyph table truncated");

  glyphs.resize(count);
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint8_t* r = bytes.data() + glyphAt + 16 + kRecordSize * j;
    BitmapGlyph& g = glyphs[j];
    g.code = ReadU32LE(r) & 0x0FFFFFFFu;
    g.sheetX = ReadU16LE(r + 4);
    g.sheetY = ReadU16LE(r + 6);
    g.width = r[8];
    g.height = r[9];
    g.plane = r[10] & 7;
    g.advance = r[11];
    g.bearingX = r[12];
    // The vertical bearing is signed, unlike the horizontal one: a byte of 0xFE means -2.
    g.bearingY = static_cast<std::int8_t>(r[13]);
    g.flags = ReadU16LE(r + 14);
  }
  // FindGlyph's binary search needs this order. Stability keeps duplicate codes in file order, so
  // the first record in the file is the one found.
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const BitmapGlyph& a, const BitmapGlyph& b) { return a.code < b.code; });

  const std::uint32_t log2Width = bytes[sheetAt + 1];
  const std::uint32_t log2Height = bytes[sheetAt + 2];
  // Must come before the shifts: a shift by 64 or more is undefined, and the limit keeps width
  // times height within 2^32.
  if (log2Width > kMaxSheetLog2 || log2Height > kMaxSheetLog2) {
    return Fail(error, fmt::format("FFNT bitmap 2^{}x2^{} too large", log2Width, log2Height));
  }
  const std::uint64_t width = std::uint64_t{1} << log2Width;
  const std::uint64_t height = std::uint64_t{1} << log2Height;
  const std::uint64_t byteCount = ReadU32LE(bytes.data() + sheetAt + 4);
  if (!SpanHas(size, sheetAt + 16, byteCount) || byteCount < width * height) {
    return Fail(error, fmt::format("FFNT bitmap {}x{} does not fit {} bytes", width, height, byteCount));
  }
  sheetWidth = static_cast<std::uint32_t>(width);
  sheetHeight = static_cast<std::uint32_t>(height);
  // Copies width times height bytes; a section that declares more has its surplus ignored.
  sheet.assign(bytes.begin() + static_cast<std::ptrdiff_t>(sheetAt + 16),
               bytes.begin() + static_cast<std::ptrdiff_t>(sheetAt + 16 + width * height));
  return true;
}

// The pointer refers into `glyphs` and is invalid once that vector is refilled or grows.
const BitmapGlyph* BitmapFont::FindGlyph(std::uint32_t code) const {
  const auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                                   [](const BitmapGlyph& g, std::uint32_t c) { return g.code < c; });
  return it != glyphs.end() && it->code == code ? &*it : nullptr;
}

const BitmapGlyph* BitmapFont::FindGlyphOrFallback(std::uint32_t code) const {
  if (const BitmapGlyph* g = FindGlyph(code)) return g;
  if (const BitmapGlyph* g = FindGlyph(0x25A2)) return g;
  return FindGlyph('?');
}

bool BitmapFont::GlyphPixel(const BitmapGlyph& glyph, int x, int y) const {
  if (x < 0 || y < 0 || x >= glyph.width || y >= glyph.height) return false;
  // Any non-zero byte counts as ink here, so a partly covered pixel of a fallback font is ink too.
  if (const auto it = generated.find(glyph.code); it != generated.end()) {
    const std::size_t at = static_cast<std::size_t>(y) * glyph.width + static_cast<std::size_t>(x);
    return at < it->second.size() && it->second[at] != 0;
  }
  // With a 512-wide sheet, pixel (3, 1) of a glyph at (10, 2) is byte 3 * 512 + 10 + 3 = 1549. The
  // plane then picks the bit, so plane 3 tests 0x08.
  const std::uint64_t at = (std::uint64_t{glyph.sheetY} + static_cast<std::uint64_t>(y)) * sheetWidth +
                           glyph.sheetX + static_cast<std::uint64_t>(x);
  return at < sheet.size() && ((sheet[at] >> (glyph.plane & 7)) & 1) != 0;
}

std::uint8_t BitmapFont::Coverage(const BitmapGlyph& glyph, int x, int y) const {
  if (!unicode) return GlyphPixel(glyph, x, y) ? 255 : 0;
  if (x < 0 || y < 0 || x >= glyph.width || y >= glyph.height) return 0;
  const auto it = generated.find(glyph.code);
  if (it == generated.end()) return 0;
  const std::size_t at = static_cast<std::size_t>(y) * glyph.width + static_cast<std::size_t>(x);
  return at < it->second.size() ? it->second[at] : 0;
}

float BitmapFont::LineScale() const {
  if (unicode) return unicodeScale;
  if (em == 0) return 1.0f;
  // An em of 32 with padding 2 gives 36 / 32 = 1.125.
  return static_cast<float>(em + 2 * padding) / static_cast<float>(em);
}

float BitmapFont::Advance(const BitmapGlyph& glyph) const {
  if (em == 0) return 0.0f;
  // With em 32, padding 2 and a stored advance of 20, flag bit 0 alone gives 20 + 4 - 2 = 22, or
  // 0.6875 em; both bits cancel the padding and leave 20.
  const int advance = glyph.advance + 2 * padding - ((glyph.flags & 1) ? padding : 0) - ((glyph.flags & 2) ? padding : 0);
  return static_cast<float>(advance) / static_cast<float>(em);
}

}  // namespace hv::ui
