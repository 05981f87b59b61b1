// Shaping a line of a Unicode font through the face kept in its state.
#include <algorithm>
#include <optional>
#include <vector>

#include "formats/text/ffnt.h"
#include "formats/text/utf8_text.h"
#include "platform/fonts/font_faces.h"
#include "ui/unicode/unicode_font.h"

namespace hv::ui {
namespace {

constexpr std::uint32_t kShapedGlyphBase = 0x100000;
constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsArabic(std::uint32_t c) { return c >= 0x0600 && c <= 0x06FF; }

}  // namespace

std::vector<ShapedGlyph> BitmapFont::Shape(std::span<const std::uint32_t> codes, float defaultIconWidth,
                                           std::span<const float> iconWidths) const {
  std::vector<ShapedGlyph> out;
  if (!unicode || !unicode->face || codes.empty()) return out;
  // One value per code point keeps clusters equal to code-point indices.
  // Supplementary characters are not shaped as themselves: their low 16
  // bits would name another character (U+1E000 the icon mark), and the
  // faces' glyph tables hold the Basic Multilingual Plane only.
  std::vector<std::uint32_t> line(codes.begin(), codes.end());
  for (std::uint32_t& c : line) {
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  }
  const bool rightToLeft = unicode->rightToLeft && std::any_of(line.begin(), line.end(), IsArabic);
  const std::optional<std::vector<FontShapedRun>> runs = unicode->face->ShapeLine(line, rightToLeft);
  if (!runs) return out;

  std::size_t total = 0;
  for (const FontShapedRun& run : *runs) total += run.glyphs.size();
  out.reserve(total);
  const bool icons = std::find(line.begin(), line.end(), kInlineIcon) != line.end();
  float pen = 0.0f;
  std::vector<std::uint32_t> starts;  // the run's cluster starts, ascending
  for (const FontShapedRun& run : *runs) {
    starts.clear();
    if (icons) {
      for (const FontPlacedGlyph& g : run.glyphs) starts.push_back(g.cluster);
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    const std::uint32_t runEnd = run.start + run.length;
    std::uint32_t previousCluster = ~0u;
    for (const FontPlacedGlyph& placed : run.glyphs) {
      ShapedGlyph g;
      g.penX = pen;
      g.xOffset = placed.xOffset;
      g.yOffset = -placed.yOffset;
      // The characters of a cluster belong to its first glyph.
      std::int32_t icon = -1;
      if (icons && placed.cluster != previousCluster) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), placed.cluster);
        const std::uint32_t end = std::min(next != starts.end() ? *next : runEnd, static_cast<std::uint32_t>(line.size()));
        for (std::uint32_t k = placed.cluster; k < end; ++k) {
          if (line[k] == kInlineIcon) icon = static_cast<std::int32_t>(k);
        }
      }
      previousCluster = placed.cluster;
      if (icon >= 0) {
        const auto j = static_cast<std::size_t>(icon);
        g.advance = j < iconWidths.size() ? iconWidths[j] : defaultIconWidth;
        g.codeIndex = icon;
      } else {
        g.glyph = FindGlyph(kShapedGlyphBase + placed.glyph);
        g.advance = placed.advance;
      }
      pen += g.advance;
      out.push_back(g);
    }
  }
  return out;
}

}  // namespace hv::ui
