// Generated prompt glyphs: keycaps, mouse buttons, arrow keys, bumpers, pad
// buttons and letters that the console art lacks, painted once per token in
// the console icons' look.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "formats/text/utf8_text.h"
#include "game/ui_assets/prompt_art.h"
#include "text/localize.h"
#include "ui/text/text_layout.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The canvas is 128 units high and Render paints two pixels per unit. Labelled keys widen the
// canvas but keep this height, so glyph sizes are handed out as fractions of it.
constexpr float kCanvas = 128.0f;
constexpr glm::vec2 kCentre{64.0f, 64.0f};
constexpr std::string_view kKeycapFontFile = "/Assets/qorv/font/font_def_ltn.ffnt";

// Handed out by reference when there is no art or an upload fails, so it needs static storage to
// outlive the call.
const PromptGlyph kEmptyGlyph{};

// Reads a profile at the face radius u (canvas units from the centre).
float ReadProfile(const std::vector<float>& p, float u, float inside) {
  // The measured rings start 21 units from the centre. Anything closer takes the caller's
  // constant, 1 for white and glow and 0 for black.
  if (u < 21.0f) return inside;
  if (p.empty()) return 0.0f;
  // Four bins cover one unit, and a bin's value belongs to its middle, hence the half step back.
  // For u = 22 this gives v = 3.5, so the result is the mean of bins 3 and 4.
  const float v = (u - 21.0f) * 4.0f - 0.5f;
  if (v <= 0.0f) return p[0];
  const float k = std::floor(v);
  const std::size_t i = static_cast<std::size_t>(k);
  // From the middle of the last bin outward there is no neighbour to blend with. Returning 0 ends
  // the halo there and keeps p[i + 1] in range.
  if (i + 1 >= p.size()) return 0.0f;
  return p[i] + (p[i + 1] - p[i]) * (v - k);
}

std::uint8_t UnitByte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The sign tells on which side of b the vector a lies, which TriangleDistance uses for its inside
// test.
float Cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// The disc every round pad button shares, with its own ink.
Paint Disc(glm::vec2 p, float radius, float ink) { return {glm::length(p - kCentre) - radius, 1.0f, 1.0f, ink}; }

// Taking the maximum rather than the sum keeps the crossing of two strokes, as in the plus sign,
// no stronger than the strokes themselves.
float Strokes(glm::vec2 p, std::initializer_list<std::pair<glm::vec2, glm::vec2>> segments) {
  float best = 0.0f;
  for (const auto& [a, b] : segments) best = std::max(best, StrokeCoverage(SegmentDistance(p, a, b)));
  return best;
}

// Centres the run's ink horizontally on cx and its capital H on y = 64.
void CentreRun(GlyphRun& run, float cx) {
  // BuildGlyphRun must have filled the run first, since its ink extent and baseline are read here.
  // The baseline field acts as the offset down to the top of H: with size 22, H runs from y = 53
  // to y = 75.
  run.origin = {cx - run.inkWidth / 2.0f - run.inkLeft, 64.0f - run.size / 2.0f - run.baseline};
}

}  // namespace

// Projects p onto the segment and clamps the foot to its ends, which gives round caps. A segment
// of zero length falls back to the distance from a. For p = (64, 70) and the segment (54, 64) to
// (74, 64), t is 200 / 400 = 0.5 and the distance is 6.
float SegmentDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + ab * t));
}

// Signed distance, negative inside. The half size includes the rounding: the box is shrunk by the
// radius and the result then lowered by it, so the radius must not exceed the smaller half size.
// At the centre of a box with half size (15, 22) and radius 14, q is (-1, -8) and the result -1 -
// 14 = -15, the distance to the nearer side.
float RoundBoxDistance(glm::vec2 p, glm::vec2 centre, glm::vec2 halfSize, float radius) {
  const glm::vec2 q = glm::abs(p - centre) - halfSize + radius;
  return glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// Signed distance, negative inside. The edge distance and the inside test are gathered in one pass
// over the three edges.
float TriangleDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
  const glm::vec2 e[3] = {b - a, c - b, a - c};
  const glm::vec2 v[3] = {p - a, p - b, p - c};
  // Flips the sign of the side tests to suit the winding, so the corners may come in either order.
  // The arrow keys depend on this because their corners are built from a rotated direction.
  const float orient = Cross(e[0], e[2]) > 0.0f ? 1.0f : -1.0f;
  float dist2 = INFINITY;
  float side = INFINITY;
  for (int k = 0; k < 3; ++k) {
    const float len2 = glm::dot(e[k], e[k]);
    const float t = len2 > 0.0f ? std::clamp(glm::dot(v[k], e[k]) / len2, 0.0f, 1.0f) : 0.0f;
    const glm::vec2 d = v[k] - e[k] * t;
    dist2 = std::min(dist2, glm::dot(d, d));
    // The smallest of the three side values decides: one negative value is enough to put the point
    // outside.
    side = std::min(side, orient * Cross(v[k], e[k]));
  }
  // side < 0 for a point beyond some edge: outside.
  return side < 0.0f ? std::sqrt(dist2) : -std::sqrt(dist2);
}

// Turns a signed distance into a soft edge one unit wide: -0.5 gives 1, 0 gives 0.5 and 0.5 gives
// 0.
float FillCoverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }
// Takes the distance from the stroke's middle line. Coverage is full up to 1.5 and gone at 2.5, so
// a stroke looks 4 units wide.
float StrokeCoverage(float d) { return std::clamp(2.5f - d, 0.0f, 1.0f); }

// Builds a signed distance field in bitmap pixels, negative on set pixels, by searching around
// each sample for the nearest pixel of the opposite state. That is up to 169 reads per sample,
// which is why callers keep the result in a map.
GlyphSdf MakeGlyphSdf(const ui::BitmapFont& font, const ui::BitmapGlyph& glyph) {
  GlyphSdf sdf;
  // Four extra samples on each side let the field go on past the bitmap, so thickened letters and
  // soft edges are not cut off at its border.
  sdf.width = glyph.width + 8;
  sdf.height = glyph.height + 8;
  // The bitmap with a border of 4 + 6 unset pixels, so every offset reads in range.
  constexpr int kBorder = 10;
  const int bw = glyph.width + 2 * kBorder;
  const int bh = glyph.height + 2 * kBorder;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
  for (int y = 0; y < glyph.height; ++y) {
    for (int x = 0; x < glyph.width; ++x) {
      bits[static_cast<std::size_t>(y + kBorder) * static_cast<std::size_t>(bw) + static_cast<std::size_t>(x + kBorder)] =
          font.GlyphPixel(glyph, x, y) ? 1 : 0;
    }
  }
  // Takes bitmap coordinates from -10 up to 9 past the last pixel. The loops below go exactly that
  // far, 4 for the margin and 6 for the search, so widening either one needs a larger kBorder.
  const auto set = [&](int px, int py) {
    return bits[static_cast<std::size_t>(py + kBorder) * static_cast<std::size_t>(bw) +
                static_cast<std::size_t>(px + kBorder)] != 0;
  };
  sdf.values.resize(static_cast<std::size_t>(sdf.width) * static_cast<std::size_t>(sdf.height));
  for (int i = 0; i < sdf.height; ++i) {
    for (int j = 0; j < sdf.width; ++j) {
      const int px = j - 4;
      const int py = i - 4;
      const bool own = set(px, py);
      // The search radius is also the cap: a sample with no opposite pixel nearer than 6 ends as
      // 5.5 or -5.5.
      float d = 6.0f;
      for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx) {
          const float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
          if (len < d && set(px + dx, py + dy) != own) d = len;
        }
      }
      // The outline lies halfway between pixel centres. Two neighbours of opposite state are 1
      // apart, so they get 0.5 and -0.5 and the interpolated zero falls between them.
      const float value = std::max(d - 0.5f, 0.0f);
      sdf.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(sdf.width) + static_cast<std::size_t>(j)] =
          own ? -value : value;
    }
  }
  return sdf;
}

// Lays out the text and collects, for each placed glyph, its distance field and position, along
// with the extent of the painted pixels. The size is the height of a capital H in canvas units,
// not the em size, so labels from different fonts match in height. The origin is left for
// CentreRun to set.
void BuildGlyphRun(GlyphRun& run, const ui::BitmapFont& font, GlyphSdfMap& sdfs, std::string_view text, float size,
                   float weight) {
  run = GlyphRun{};
  const float em = font.em < 2 ? 1.0f : static_cast<float>(font.em);
  const ui::BitmapGlyph* h = font.FindGlyph('H');
  // A font without a usable H is taken to have capitals 0.7 em high, which also keeps the
  // divisions by hh from hitting zero.
  const float hh = h != nullptr && h->height > 0 ? static_cast<float>(h->height) : 0.7f * em;
  run.pixelScale = size / hh;
  ui::TextStyle style;
  style.font = &font;
  // Makes the layout advance at the same scale as the bitmaps. With an em of 40, an H 28 pixels
  // high and size 14, pixelScale is 0.5 and the layout size 20.
  style.sizeX = style.sizeY = em * size / hh;
  const ui::TextLayout layout = ui::LayoutText(text, style, 0.0f);
  run.baseline = h != nullptr ? (static_cast<float>(h->bearingY) + static_cast<float>(font.padding)) * run.pixelScale
                              : 0.0f;
  // Starting from opposite infinities leaves right below left when no pixel is set, so the check
  // after the loops can keep the default ink extent for blank text.
  float left = INFINITY;
  float right = -INFINITY;
  for (const ui::TextLine& line : layout.lines) {
    for (const ui::PlacedGlyph& g : line.glyphs) {
      if (g.glyph == nullptr) continue;
      // Fields are looked up by character code alone, so one map must serve one font only. Sharing
      // a map between fonts would draw the wrong shapes.
      auto it = sdfs.find(g.glyph->code);
      if (it == sdfs.end()) it = sdfs.emplace(g.glyph->code, MakeGlyphSdf(font, *g.glyph)).first;
      // The run holds a pointer into the map, so the map has to outlive the run and keep its
      // entries in place.
      run.glyphs.emplace_back(&it->second, glm::vec2(g.x, g.y));
      // The extent comes from the set pixels, not from the advances, so side bearings do not push
      // the label off centre. The right edge counts the full width of the last pixel, hence x + 1.
      for (int y = 0; y < g.glyph->height; ++y) {
        for (int x = 0; x < g.glyph->width; ++x) {
          if (!font.GlyphPixel(*g.glyph, x, y)) continue;
          left = std::min(left, g.x + static_cast<float>(x) * run.pixelScale);
          right = std::max(right, g.x + static_cast<float>(x + 1) * run.pixelScale);
        }
      }
    }
  }
  if (right > left) {
    run.inkLeft = left;
    run.inkWidth = right - left;
  }
  run.size = size;
  run.weight = weight;
  run.valid = true;
}

// Gives the ink coverage at a canvas point as the strongest coverage among the run's glyphs, so
// overlapping letters do not add up.
float GlyphRun::Coverage(glm::vec2 p) const {
  float best = 0.0f;
  for (const auto& glyph : glyphs) {
    const auto& sdf = glyph.first;
    const glm::vec2 position = glyph.second;
    // Converts canvas units to field samples. The first bitmap pixel has its centre at 0.5 and is
    // stored as sample 4, after the margin of 4, so the shift is 3.5.
    const glm::vec2 t = (p - origin - position) / pixelScale + glm::vec2(3.5f);
    // A point outside the field counts as 6 pixels away, which means no ink as long as 6 *
    // pixelScale is at least weight + 0.5.
    float distance = 6.0f;
    if (t.x >= 0.0f && t.y >= 0.0f && t.x <= static_cast<float>(sdf->width - 1) &&
        t.y <= static_cast<float>(sdf->height - 1)) {
      // On the last column t.x equals width - 1. Holding x0 at width - 2 keeps x0 + 1 in range,
      // and fx becomes 1 to read that column. Rows work the same way.
      const int x0 = std::min(static_cast<int>(std::floor(t.x)), sdf->width - 2);
      const int y0 = std::min(static_cast<int>(std::floor(t.y)), sdf->height - 2);
      const float fx = t.x - static_cast<float>(x0);
      const float fy = t.y - static_cast<float>(y0);
      const auto at = [&](int x, int y) {
        return sdf->values[static_cast<std::size_t>(y) * static_cast<std::size_t>(sdf->width) +
                           static_cast<std::size_t>(x)];
      };
      const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
      const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
      distance = top + (bottom - top) * fy;
    }
    // The distance is scaled to canvas units before the weight is taken off, so the weight
    // thickens the letters by the same amount on each side whatever the font's resolution.
    best = std::max(best, std::clamp(0.5f - (distance * pixelScale - weight), 0.0f, 1.0f));
  }
  return best;
}

// Asks the painter for the shape at each pixel and dresses it in the edge, ring and glow measured
// from the console art. The painter must be set, and both images come out with the same size.
void UiAssets::PromptArt::Render(float canvasWidth, const Painter& painter, RgbaImage& face, RgbaImage& glow) const {
  const int n = static_cast<int>(std::lround(canvasWidth));
  face = RgbaImage{2 * n, 256, iconsSrgb, {}};
  glow = RgbaImage{2 * n, 256, glowSrgb, {}};
  const std::size_t bytes = static_cast<std::size_t>(std::max(2 * n, 0)) * 256 * 4;
  face.pixels.assign(bytes, 0);
  glow.pixels.assign(bytes, 0);
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 2 * n; ++j) {
      // Samples at pixel centres, at half a unit per pixel: column 0 stands for x = 0.25 and
      // column 1 for x = 0.75.
      const Paint paint = painter({(static_cast<float>(j) + 0.5f) / 2.0f, (static_cast<float>(i) + 0.5f) / 2.0f});
      // The paint's edge is a signed distance from the outline. Adding the radius of the measured
      // disc moves it onto the profiles' scale, so a key or a pill gets the same rim and halo as a
      // round button.
      const float u = paint.edge + edgeDisc;
      const float white = ReadProfile(whiteProfile, u, 1.0f);
      const float black = ReadProfile(blackProfile, u, 0.0f);
      const float shine = ReadProfile(glowProfile, u, 1.0f);
      // Inside the face alpha goes from the paint's fill to the measured ink opacity as ink covers
      // it. Where the white fades, the black ring fills the remainder.
      const float a = white * (paint.fill * (1.0f - paint.ink) + paint.ink * ink) + (1.0f - white) * black;
      // The colour is stored without alpha multiplied in, so the white light is divided by the
      // alpha. A plain face gives a = 1 and c = 1, while full ink gives a = ink and c = 0. The
      // threshold avoids dividing by zero on empty pixels.
      const float c = a > 0.0001f ? white * (1.0f - paint.ink) * paint.fill * paint.tone / a : 0.0f;
      const std::size_t at = (static_cast<std::size_t>(i) * static_cast<std::size_t>(2 * n) + static_cast<std::size_t>(j)) * 4;
      face.pixels[at] = face.pixels[at + 1] = face.pixels[at + 2] = UnitByte(c);
      face.pixels[at + 3] = UnitByte(a);
      glow.pixels[at] = glow.pixels[at + 1] = glow.pixels[at + 2] = UnitByte(shine);
      glow.pixels[at + 3] = 255;
    }
  }
}

// Matches the token and fills the plan with a painter, a canvas width and the visible size,
// without painting anything. It returns false for an unknown token, without measured art, or when
// a token with text finds no game font.
bool UiAssets::PlanGlyph(std::string_view token, GlyphPlan& plan) {
  if (promptArt_ == nullptr) return false;
  PromptArt& art = *promptArt_;
  const ui::BitmapFont* gameFont = Font(0, kLanguageEnglish);
  const float L = art.edgeDisc;
  Painter& painter = plan.painter;
  float& canvasWidth = plan.canvasWidth;
  glm::vec2& visible = plan.visible;
  painter = nullptr;
  canvasWidth = kCanvas;
  visible = {2.0f * L, 2.0f * L};
  // Cutting the token with substr means a token shorter than the prefix simply compares unequal.
  const auto startsWith = [&](std::string_view prefix) { return token.substr(0, prefix.size()) == prefix; };

  // A disc with text, as the face letters of pads are drawn.
  const auto discWithText = [&](std::string_view text) {
    // Uses gameFont without a check, so the branches that call this test it first.
    GlyphRun run;
    BuildGlyphRun(run, *gameFont, art.glyphSdfs, text, 22.0f, 0.9f);
    CentreRun(run, 64.0f);
    // The painter runs after this function has returned, so it captures the run and L by value. A
    // reference to either would dangle.
    painter = [run, L](glm::vec2 p) { return Disc(p, L, run.Coverage(p)); };
  };
  // A rounded key or pill of height `keyHeight` around its label.
  const auto labelledKey = [&](const GlyphRun& built, float minWidth, float keyHeight, float corner) {
    GlyphRun run = built;
    // Leaves 12 units on each side of the ink, and never goes below the minimum width.
    const float k = std::max(run.inkWidth + 24.0f, minWidth);
    // Keeps the side margin a disc has, 64 - L, around the wider key. With L = 30 and ink 50 units
    // wide, k is 74 and the canvas 68 + 74 = 142.
    canvasWidth = std::ceil(2.0f * (64.0f - L) + k);
    const float cx = canvasWidth / 2.0f;
    CentreRun(run, cx);
    visible = {k, keyHeight};
    painter = [run, k, keyHeight, corner, cx](glm::vec2 p) {
      return Paint{RoundBoxDistance(p, {cx, 64.0f}, {k / 2.0f, keyHeight / 2.0f}, corner), 1.0f, 1.0f,
                   run.Coverage(p)};
    };
  };

  if (token.size() > 6 && gameFont != nullptr && startsWith("letter:")) {
    discWithText(token.substr(7));
  } else if (token == "minus") {
    painter = [L](glm::vec2 p) { return Disc(p, L, Strokes(p, {{{54, 64}, {74, 64}}})); };
  } else if (token == "menu") {
    painter = [L](glm::vec2 p) {
      return Disc(p, L, Strokes(p, {{{55, 57}, {73, 57}}, {{55, 64}, {73, 64}}, {{55, 71}, {73, 71}}}));
    };
  } else if (token == "view") {
    painter = [L](glm::vec2 p) {
      // The absolute value of a signed distance turns a filled box into its outline, and the
      // minimum joins the two outlines.
      const float d = std::min(std::abs(RoundBoxDistance(p, {67, 67}, {6.0f, 4.5f}, 0.0f)),
                               std::abs(RoundBoxDistance(p, {61, 61}, {6.0f, 4.5f}, 0.0f)));
      return Disc(p, L, StrokeCoverage(d));
    };
  } else if (token == "plus") {
    painter = [L](glm::vec2 p) { return Disc(p, L, Strokes(p, {{{64, 54}, {64, 74}}, {{54, 64}, {74, 64}}})); };
  } else if (startsWith("key:") && gameFont != nullptr) {
    const std::string_view text = token.substr(4);
    const std::vector<std::uint32_t> codes = ui::DecodeUtf8(text);
    // Counts decoded characters, not bytes, so a single accented letter still gets the larger
    // size.
    const float size = codes.size() == 1 ? 19.0f : 16.0f;
    const ui::BitmapFont* font = gameFont;
    GlyphSdfMap* sdfs = &art.glyphSdfs;
    // The font and its field map have to change together, because the map's keys are only
    // character codes.
    if (KeycapFont* keycap = KeycapFontFor(text, codes, *gameFont)) {
      font = &keycap->font;
      sdfs = &keycap->sdfs;
    }
    GlyphRun run;
    BuildGlyphRun(run, *font, *sdfs, text, size, 0.5f);
    // The minimum width equals the height, so a one-letter key comes out square.
    labelledKey(run, 2.0f * L, 2.0f * L, 9.0f);
  } else if (startsWith("steam:face:") && gameFont != nullptr) {
    discWithText(token.substr(11));
  } else if (token == "steam:menu") {
    visible = {1.8f * L, 1.44f * L};
    painter = [L](glm::vec2 p) {
      const float x0 = 64.0f - 0.42f * L;
      const float x1 = 64.0f + 0.42f * L;
      const float y0 = 64.0f - 0.25f * L;
      const float y2 = 64.0f + 0.25f * L;
      return Paint{RoundBoxDistance(p, kCentre, {0.9f * L, 0.72f * L}, 0.2f * L), 1.0f, 1.0f,
                   Strokes(p, {{{x0, y0}, {x1, y0}}, {{x0, 64}, {x1, 64}}, {{x0, y2}, {x1, y2}}})};
    };
  } else if ((startsWith("bumper:") || startsWith("steam:bumper:")) && gameFont != nullptr) {
    const std::string_view label = token.substr(startsWith("bumper:") ? 7 : 13);
    GlyphRun run;
    BuildGlyphRun(run, *gameFont, art.glyphSdfs, label, 16.0f, 0.5f);
    // The corner radius is half the height of 1.56 L, which makes the ends full half circles.
    labelledKey(run, 2.6f * L, 1.56f * L, 0.78f * L);
  } else if (startsWith("arrows:")) {
    // Bits 1, 2, 4 and 8 light the up, down, left and right key, so 5 lights up and left. Text
    // that is not a number reads as 0 and lights none.
    const int mask = std::atoi(std::string(token.substr(7)).c_str());
    // The span of the four keys: x from 40 - 10.5 to 88 + 10.5 is 69, and y from 52 - 10.5 to 76 +
    // 10.5 is 45.
    visible = {69.0f, 45.0f};
    painter = [mask](glm::vec2 p) {
      struct Key {
        glm::vec2 centre;
        glm::vec2 direction;
      };
      static constexpr Key kKeys[4] = {
          {{64, 52}, {0, -1}}, {{64, 76}, {0, 1}}, {{40, 76}, {-1, 0}}, {{88, 76}, {1, 0}}};
      int nearest = 0;
      float edge = INFINITY;
      for (int k = 0; k < 4; ++k) {
        const float d = RoundBoxDistance(p, kKeys[k].centre, {10.5f, 10.5f}, 4.5f);
        if (d < edge) {
          edge = d;
          nearest = k;
        }
      }
      // Keys outside the mask are drawn fainter and darker and carry no arrow.
      if ((mask & (1 << nearest)) == 0) return Paint{edge, 75.0f / 255.0f, 188.0f / 255.0f, 0.0f};
      const Key& key = kKeys[nearest];
      // A quarter turn of the direction spans the arrow's base. For the up key the tip is (64,
      // 47.5) and the base runs from (59, 55) to (69, 55).
      const glm::vec2 side{-key.direction.y, key.direction.x};
      const glm::vec2 tip = key.centre + 4.5f * key.direction;
      const glm::vec2 base = key.centre - 3.0f * key.direction;
      return Paint{edge, 1.0f, 1.0f, FillCoverage(TriangleDistance(p, tip, base + 5.0f * side, base - 5.0f * side))};
    };
  } else if (startsWith("mouse:")) {
    const int button = std::atoi(std::string(token.substr(6)).c_str());
    visible = {30.0f, 44.0f};
    painter = [button](glm::vec2 p) {
      const float e = RoundBoxDistance(p, kCentre, {15.0f, 22.0f}, 14.0f);
      const float divide = std::min(SegmentDistance(p, {49, 58}, {79, 58}), SegmentDistance(p, {64, 42}, {64, 58}));
      float lit = 0.0f;
      if (button == 1) {
        // The largest of several signed distances is the overlap of their shapes: the body shrunk
        // by 1, above y = 57 and left of x = 63. The gaps keep the lit button clear of the
        // dividing lines.
        lit = FillCoverage(std::max({e + 1.0f, p.y - 57.0f, p.x - 63.0f}));
      } else if (button == 2) {
        lit = FillCoverage(RoundBoxDistance(p, {64, 50}, {2.5f, 5.0f}, 2.5f));
      } else {
        // Any number other than 1 or 2 lights the right button, including the 0 that atoi gives
        // for text without a number.
        lit = FillCoverage(std::max({e + 1.0f, p.y - 57.0f, 65.0f - p.x}));
      }
      // Adding 0.5 to the distance thins the dividing lines from 4 units to 3.
      return Paint{e, 1.0f, 1.0f, std::max(StrokeCoverage(divide + 0.5f), lit)};
    };
  }

  return static_cast<bool>(painter);
}

// Paints a token on its first request and answers later ones from the cache. Until
// LoadPcButtonIcons has set the measured art, the result is the empty glyph and nothing is cached.
const PromptGlyph& UiAssets::GeneratedGlyph(std::string_view token) {
  if (promptArt_ == nullptr) return kEmptyGlyph;
  PromptArt& art = *promptArt_;
  if (const auto it = art.glyphs.find(token); it != art.glyphs.end()) return it->second;
  GlyphPlan plan;
  PromptGlyph glyph;
  if (PlanGlyph(token, plan)) {
    RgbaImage face;
    RgbaImage glow;
    art.Render(plan.canvasWidth, plan.painter, face, glow);
    glyph.texture = "ui:prompt:" + std::string(token);
    glyph.glowTexture = glyph.texture + ":glow";
    const int width = face.width;
    const int height = face.height;
    const int faceId = AddRgbaImage(glyph.texture, face.width, face.height, art.iconsSrgb, std::move(face.pixels));
    const int glowId = AddRgbaImage(glyph.glowTexture, glow.width, glow.height, art.glowSrgb, std::move(glow.pixels));
    if (faceId == 0 || glowId == 0) {
      // No texture made (no video memory, or the texture table full): neither
      // the glyph nor its names stay cached, so the next request paints it
      // again instead of drawing it blank for the session. A half that was
      // made is found again by its name.
      textureCache_.erase(glyph.texture);
      textureCache_.erase(glyph.glowTexture);
      LogWarn("ui: button prompt {} could not be uploaded", token);
      return kEmptyGlyph;
    }
    // Sizes are fractions of the canvas height, so a disc has an aspect of 1 and a canvas 142
    // units wide about 1.11.
    glyph.aspect = plan.canvasWidth / kCanvas;
    glyph.width = plan.visible.x / kCanvas;
    glyph.height = plan.visible.y / kCanvas;
    LogInfo("ui: button prompt {} drawn ({} x {} pixels)", token, width, height);
  }
  // Also reached when no plan was found: the blank glyph is cached, so an unknown token is not
  // planned again.
  return art.glyphs.emplace(std::string(token), std::move(glyph)).first->second;
}

// Finds or loads a font for a label the game's font cannot write in full. Null means the caller
// stays with the game's font, either because nothing is missing or because loading failed.
KeycapFont* UiAssets::KeycapFontFor(std::string_view text, const std::vector<std::uint32_t>& codes,
                                                    const ui::BitmapFont& gameFont) {
  const auto missing = std::find_if(codes.begin(), codes.end(), [&](std::uint32_t c) {
    // A space needs no picture, so its absence does not call for another font.
    return c != 0x20 && gameFont.FindGlyph(c) == nullptr;
  });
  if (missing == codes.end()) return nullptr;
  // Made once per text: a keycap whose upload fails is painted again on the
  // next request, and a font made anew each time would pile up until the
  // art goes.
  for (const std::unique_ptr<KeycapFont>& made : promptArt_->keycapFonts) {
    if (made->text == text) return made.get();
  }
  const std::uint32_t code = *missing;
  // The first missing character picks the face for the whole label: U+3042 leads to Noto Sans SC
  // and U+0416 to Noto Sans.
  const std::string_view face = code >= 0x0600 && code <= 0x06FF ? "Noto Kufi Arabic"
                                : code >= 0x2E80                 ? "Noto Sans SC"
                                                                 : "Noto Sans";
  auto keycap = std::make_unique<KeycapFont>();
  keycap->text = std::string(text);
  std::string error;
  const std::optional<std::vector<std::uint8_t>> bytes =
      vfs_ != nullptr ? vfs_->Read(kKeycapFontFile) : std::nullopt;
  bool made = false;
  if (!bytes.has_value()) {
    error = "game font not found";
  } else if (keycap->font.Load(*bytes, &error)) {
    // The H is loaded along with the label because BuildGlyphRun takes the scale and the vertical
    // position from it.
    made = keycap->font.LoadUnicode(face, "H" + std::string(text), false, &error);
  }
  if (!made) {
    LogWarn("ui: keycap '{}': the game's font has no U+{:04X} and {} did not load: {}", text, code, face, error);
    return nullptr;
  }
  // A letter that is still missing is only logged. The font is kept and used for the label all the
  // same.
  const bool stillMissing = std::any_of(codes.begin(), codes.end(), [&](std::uint32_t c) {
    return c != 0x20 && keycap->font.FindGlyph(c) == nullptr;
  });
  LogInfo("ui: keycap '{}': the game's font has no U+{:04X}, written in {}{}", text, code, face,
          stillMissing ? " (it lacks a letter too)" : "");
  // The fonts are held through unique_ptr, so growth of the vector moves only the pointers.
  // Addresses returned earlier, and the field maps inside those fonts, stay valid.
  promptArt_->keycapFonts.push_back(std::move(keycap));
  return promptArt_->keycapFonts.back().get();
}

}  // namespace hv::game
