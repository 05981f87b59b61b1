// Font files registered privately for the process, and faces opened from
// them at a pixel size: the services a text renderer asks of the system's
// font layer (registration, face selection by family name, metrics, glyph
// indices, grey glyph bitmaps, font tables, shaping and the bidirectional
// order of shaped lines), built on FreeType, HarfBuzz and FriBidi.
//
// Registry: every face of a registered file (each face of a collection) is
// known under its family name until the file is removed. Only faces in the
// registry can be opened; a name without a face gets another registered face,
// as a system font mapper substitutes, so callers compare FamilyName() with
// the name they asked for (after FontFamilyAlias).
//
// Metrics follow the system rules the callers were written for: the line
// height and ascent come from the face's OS/2 Windows ascent and descent;
// grey bitmaps hold 65 levels (0..64) in rows padded to 4 bytes.
//
// Threads: the registry is guarded by a mutex. A FontFace is used by one
// thread at a time; separate faces may be used on separate threads.
// ShapeLine alone only reads the face: it may run on several threads at
// once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Registers every face of the file; false (nothing registered) when the file
// cannot be opened as a font or is already registered.
bool AddPrivateFontFile(const std::filesystem::path& path);
// Removes the file's faces; false when it was not registered.
bool RemovePrivateFontFile(const std::filesystem::path& path);
// The number of faces registered, over all files.
std::size_t PrivateFontFaceCount();

// The family name a face is registered under for an asked name: the asked
// name itself, or its stand-in from the alias table.
std::string_view FontFamilyAlias(std::string_view asked);

struct FontGlyphMetrics {
  std::int32_t blackBoxX = 0;  // bitmap width in pixels
  std::int32_t blackBoxY = 0;  // bitmap height
  std::int32_t originX = 0;    // bitmap's left edge from the pen
  std::int32_t originY = 0;    // bitmap's top edge above the baseline
  std::int32_t cellIncX = 0;   // horizontal advance in whole pixels
};

struct FontGlyphBitmap {
  FontGlyphMetrics metrics;
  // blackBoxY rows of (blackBoxX rounded up to 4) bytes, each 0..64.
  std::vector<std::uint8_t> levels;
};

// One glyph of a shaped line, in pixels of the face's em.
struct FontPlacedGlyph {
  std::uint32_t glyph = 0;    // the face's glyph index
  std::uint32_t cluster = 0;  // index of the first code point of its cluster
  float advance = 0.0f;
  float xOffset = 0.0f;
  float yOffset = 0.0f;  // upwards, as the face counts
};

// A run of a shaped line: code points of one script at one bidi level.
struct FontShapedRun {
  std::uint32_t start = 0;   // first code point of the line in the run
  std::uint32_t length = 0;  // code points
  std::uint8_t level = 0;    // resolved bidi level; odd runs right to left
  std::vector<FontPlacedGlyph> glyphs;  // in visual order, left to right
};

class FontFace {
 public:
  // The face registered under FontFamilyAlias(family) (or a substitute) with
  // an em of `pixelEm` pixels; null when nothing is registered or the face
  // cannot be opened.
  static std::unique_ptr<FontFace> Create(std::string_view family, int pixelEm);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& FamilyName() const { return family_; }
  // Line height and ascent in whole pixels (OS/2 Windows ascent + descent
  // and ascent, scaled to the em and rounded).
  std::int32_t Height() const { return height_; }
  std::int32_t Ascent() const { return ascent_; }
  // The glyph index of a character; 0 when the face lacks it.
  std::uint32_t GlyphIndex(std::uint32_t code) const;
  // The glyph's metrics without rendering it; none when it cannot be loaded.
  std::optional<FontGlyphMetrics> Metrics(std::uint32_t glyph) const;
  // The glyph rendered anti-aliased, quantised to 65 grey levels.
  std::optional<FontGlyphBitmap> GreyBitmap(std::uint32_t glyph) const;
  // The first `length` bytes of the sfnt table `tag` ("maxp" is
  // 0x6D617870); none when the face has no such table or it is shorter.
  std::optional<std::vector<std::uint8_t>> Table(std::uint32_t tag, std::size_t length) const;
  // Every glyph that shaping the text produces, in logical order of its
  // script runs; a run of a right-to-left script, or of neutral characters
  // when `rightToLeft`, is shaped right to left.
  std::vector<std::uint32_t> ShapeGlyphs(std::u16string_view text, bool rightToLeft) const;
  // Shapes one line of code points: their bidi levels (paragraph direction
  // right to left when `rightToLeft`, else left to right; trailing spaces
  // take the paragraph's level), runs split where the level or the script
  // changes (characters of no script join their run), the runs in visual
  // order, each shaped with the rest of the line as context. Clusters are
  // code-point indices into `codes`. Values that are no Unicode scalar are
  // shaped as U+FFFD. None when bidi or shaping fails; empty for no codes.
  std::optional<std::vector<FontShapedRun>> ShapeLine(std::span<const std::uint32_t> codes, bool rightToLeft) const;

 private:
  struct Handles;
  FontFace() = default;
  std::unique_ptr<Handles> handles_;
  std::string family_;
  std::int32_t height_ = 0;
  std::int32_t ascent_ = 0;
};

}  // namespace hv
