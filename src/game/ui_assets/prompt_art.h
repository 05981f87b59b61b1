// Prompt art: what the UI learns from the console game's button icons and
// what it paints from that.
//
// The console's icon sheet and glow sheet are read once; from their 128-pixel
// cell come the two PC page button icons (a cross and a circle over the
// console's own rim, one shared glow) and the measures of the console button:
// the radius where its white face falls to one half, the opacity of its dark
// symbol and three radial profiles (white face, dark rim, glow). Generated
// prompt glyphs (keycaps, mouse, arrow keys, bumpers, letters) are painted
// through those profiles so they share the console icons' size, rim and glow.
//
// A painter is a function from a point of a 128-unit-high canvas to a Paint;
// the art samples it at twice the canvas resolution. Text on glyphs comes
// from bitmap fonts through per-glyph distance fields.
//
// Threads: main thread only; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/text/ffnt.h"
#include "game/ui_assets/ui_assets.h"

namespace hv::game {

// A picture made in memory: width x height RGBA8 pixels, rows top to bottom.
struct RgbaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool srgb = false;
  std::vector<std::uint8_t> pixels;
};

// The value of a painter at one canvas point.
struct Paint {
  float edge = 0.0f;  // signed distance to the button's outline, negative inside
  float tone = 0.0f;  // grey level of the face
  float fill = 0.0f;  // opacity of the face
  float ink = 0.0f;   // coverage of the dark symbol
};

using Painter = std::function<Paint(glm::vec2)>;

// The signed distance field of one glyph bitmap: (w + 8) x (h + 8) texels,
// texel (j, i) standing for bitmap pixel (j - 4, i - 4); distances in font
// pixels, negative inside, at most 5.5.
struct GlyphSdf {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;
};

using GlyphSdfMap = std::map<std::uint32_t, GlyphSdf>;

// Text set for a painter, its glyphs pointing into a GlyphSdfMap.
struct GlyphRun {
  std::vector<std::pair<const GlyphSdf*, glm::vec2>> glyphs;  // field, bitmap top-left from the origin
  glm::vec2 origin{0.0f};   // canvas position of the layout origin
  float pixelScale = 1.0f;  // canvas units per font pixel
  float inkWidth = 0.0f;
  float inkLeft = 0.0f;
  float baseline = 0.0f;    // line origin down to the top of the capital H
  float size = 0.0f;        // capital H height in canvas units
  float weight = 0.0f;      // widening of the ink
  bool valid = false;

  // Coverage of the run's ink at a canvas point, 0..1.
  float Coverage(glm::vec2 p) const;
};

// What a token is painted with: the painter, the canvas width and the
// visible button's size in canvas units.
struct GlyphPlan {
  Painter painter;
  float canvasWidth = 128.0f;
  glm::vec2 visible{0.0f};
};

// A font made for one keycap whose text the game font lacks.
struct KeycapFont {
  std::string text;  // the keycap's text, which finds the font again
  ui::BitmapFont font;
  GlyphSdfMap sdfs;
};

struct UiAssets::PromptArt {
  static constexpr int kBins = 108;

  float edgeDisc = 25.5f;
  float ink = 226.0f / 255.0f;
  std::vector<float> whiteProfile;
  std::vector<float> blackProfile;
  std::vector<float> glowProfile;
  bool iconsSrgb = false;
  bool glowSrgb = false;
  GlyphSdfMap glyphSdfs;
  std::map<std::string, PromptGlyph, std::less<>> glyphs;
  std::vector<std::unique_ptr<KeycapFont>> keycapFonts;

  // Paints a canvas W units wide and 128 high into a 2n x 256 face and glow
  // (n = W rounded), composed through the measured profiles.
  void Render(float canvasWidth, const Painter& painter, RgbaImage& face, RgbaImage& glow) const;
};

// The sums of one radial bin of the measured cell.
struct PromptArtBin {
  double alpha = 0.0;
  double white = 0.0;
  double glow = 0.0;
  double count = 0.0;
};

// The mip chain of a picture, level 0 first, down to 1 x 1: each texel the
// rounded mean of its 2 x 2 source block (edges clamped), in the stored
// encoding (no linear-light conversion).
std::vector<RgbaImage> BuildRgbaMips(const RgbaImage& image);

// Paints the PC page icon `half` (0 cross, 1 circle) from the icon sheet's
// cell into columns half x 128 .. + 127 of the 256 x 128 icons picture.
void PaintPcIcon(const RgbaImage& sheet, int half, RgbaImage& icons);

// Measures the console button from the cells of the icon and glow sheets
// (both at least 128 x 256).
void MeasurePromptArt(UiAssets::PromptArt& art, const RgbaImage& icons, const RgbaImage& glow);
// The profiles of the art from the bin sums (an empty bin takes the bin
// before it), then the face's half-white radius.
void ProfilesFromBins(UiAssets::PromptArt& art, const std::array<PromptArtBin, UiAssets::PromptArt::kBins>& bins);

// Distance helpers on the canvas.
float SegmentDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b);
float RoundBoxDistance(glm::vec2 p, glm::vec2 centre, glm::vec2 halfSize, float radius);
float TriangleDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c);
float FillCoverage(float d);
float StrokeCoverage(float d);

// The distance field of one glyph of the font.
GlyphSdf MakeGlyphSdf(const ui::BitmapFont& font, const ui::BitmapGlyph& glyph);
// Sets `text` in the font with its capital H `size` canvas units high,
// making missing fields in `sdfs`.
void BuildGlyphRun(GlyphRun& run, const ui::BitmapFont& font, GlyphSdfMap& sdfs, std::string_view text, float size,
                   float weight);

}  // namespace hv::game
