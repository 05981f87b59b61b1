#include "ui/prompts/chalk_paint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include <glm/geometric.hpp>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace hv::game::chalk {
namespace {

// FNV-1a over the layer quantised to 8 bits (lroundf(255 L)).
std::uint64_t LayerHash(const Layer& layer) {
  std::uint64_t h = 1469598103934665603ull;
  for (float c : layer.coverage) {
    h ^= static_cast<std::uint64_t>(std::lroundf(255.0f * c));
    h *= 1099511628211ull;
  }
  return h;
}

bool InUnitRange(const Layer& layer) {
  for (float c : layer.coverage) {
    if (!(c >= 0.0f && c <= 1.0f)) return false;
  }
  return true;
}

TEST(ChalkNoiseTest, MatchesIndependentValues) {
  // Computed in Python with unsigned 32-bit wrap-around:
  //   def hn(i, seed):
  //     h = (i*374761393 + seed*668265263) & M; h ^= h >> 13
  //     h = (h*1274126177) & M; return ((h & 0xFFFF) ^ (h >> 16)) / 65535.0
  //   def vn(x, seed):
  //     f = floor(x); t = x - f; s = t*t*(3 - 2t)
  //     a = hn(int(f) & M, seed & M); return a + (hn((int(f)+1) & M, seed & M) - a) * s
  struct HashCase {
    std::uint32_t i, seed;
    float value;
  };
  const HashCase hashes[] = {{0, 0, 0.0f},
                             {1, 0, 0.4446784257888794f},
                             {12345, 121, 0.00939955748617649f},
                             {0xFFFFFFFFu, 7, 0.11772335320711136f},
                             {3, 0xFFFFFFFFu, 0.6179293394088745f}};
  for (const auto& c : hashes) EXPECT_FLOAT_EQ(HashNoise(c.i, c.seed), c.value) << c.i << " " << c.seed;
  struct ValueCase {
    float x;
    int seed;
    float value;
  };
  const ValueCase values[] = {{0.5f, 31, 0.4928816556930542f},
                              {2.25f, 62, 0.5653572678565979f},
                              {-1.75f, 3, 0.8168020844459534f},
                              {10.0f, 11, 0.5636835098266602f}};
  for (const auto& c : values) EXPECT_NEAR(ValueNoise(c.x, c.seed), c.value, 2e-6f) << c.x;
  for (int i = -5; i < 40; i += 3) {
    EXPECT_EQ(ValueNoise(static_cast<float>(i), 9), HashNoise(static_cast<std::uint32_t>(i), 9)) << i;
  }
}

TEST(ChalkSplineTest, CatmullRomPointsAndControlPoints) {
  const std::vector<glm::vec2> control = {{0, 0}, {10, 5}, {20, -3}, {35, 8}};
  const auto points = CatmullRom(control);
  ASSERT_EQ(points.size(), 24u * 3 + 1);
  for (std::size_t k = 0; k < control.size(); ++k) {
    EXPECT_NEAR(points[24 * k].x, control[k].x, 1e-5f);
    EXPECT_NEAR(points[24 * k].y, control[k].y, 1e-5f);
  }
  const auto line = CatmullRom({{2, 4}, {26, 16}});
  ASSERT_EQ(line.size(), 25u);
  for (std::size_t j = 0; j < 25; ++j) {
    EXPECT_NEAR(line[j].x, 2.0f + static_cast<float>(j), 1e-4f) << j;
    EXPECT_NEAR(line[j].y, 4.0f + 0.5f * static_cast<float>(j), 1e-4f) << j;
  }
}

TEST(ChalkStrokeTest, TooFewPointsPaintNothing) {
  Layer layer(0, 0, 40, 40);
  ChalkStroke(layer, {}, 10, 1);
  ChalkStroke(layer, {{20, 20}}, 10, 1);
  EXPECT_EQ(LayerHash(layer), LayerHash(Layer(0, 0, 40, 40)));
}

TEST(ChalkStrokeTest, CoincidentPointsAddNothing) {
  Layer a(0, 0, 80, 40), b(0, 0, 80, 40);
  ChalkStroke(a, {{10, 20}, {40, 20}, {70, 22}}, 10, 5);
  ChalkStroke(b, {{10, 20}, {40, 20}, {40, 20}, {70, 22}}, 10, 5);
  EXPECT_EQ(a.coverage, b.coverage);
  EXPECT_GT(a.At(60, 21), 0.5f);  // the segment after the repeat still paints
}

TEST(ChalkStrokeTest, StaysWithinItsMarginAndTheLayer) {
  // h = 5, margin 1.3 h + 2 = 8.5 around the segment y = 20.5, x 10..70.
  Layer layer(0, 0, 80, 40);
  std::fill(layer.coverage.begin(), layer.coverage.end(), 0.25f);
  ChalkStroke(layer, {{10, 20.5f}, {70, 20.5f}}, 10, 5);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float dx = std::max({10.0f - px, 0.0f, px - 70.0f});
      if (std::hypot(dx, py - 20.5f) > 8.5f) {
        EXPECT_EQ(layer.At(x, y), 0.25f) << x << "," << y;
      }
    }
  }
  EXPECT_GT(layer.At(40, 20), 0.9f);
  EXPECT_TRUE(InUnitRange(layer));

  // Points far outside: only the layer is written (ASan checks the rest).
  Layer small(100, 100, 110, 110);
  ChalkStroke(small, {{-1e6f, 105}, {1e6f, 105}}, 10, 2);
  ChalkStroke(small, {{-50, -50}, {300, 300}}, 10, 2);
  EXPECT_GT(small.At(105, 105), 0.0f);
  EXPECT_TRUE(InUnitRange(small));
}

TEST(ChalkStrokeTest, TieTakesTheEarlierSegment) {
  // A V whose arms meet at (20.5, 10.5); pixel column 20 on the bisector is
  // equally far from both arms. The arc position decides the end taper, so a
  // mirror stroke (segments swapped in order) paints the bisector alike only
  // when each takes its first segment.
  Layer forward(0, 0, 41, 30), backward(0, 0, 41, 30);
  ChalkStroke(forward, {{0.5f, 25.5f}, {20.5f, 10.5f}, {40.5f, 25.5f}}, 8, 3);
  ChalkStroke(backward, {{40.5f, 25.5f}, {20.5f, 10.5f}, {0.5f, 25.5f}}, 8, 3);
  for (int y = 11; y < 30; ++y) EXPECT_EQ(forward.At(20, y), backward.At(20, y)) << y;
}

TEST(ChalkFillTest, ClipOutsideTheLayerChangesNothing) {
  Layer layer(0, 0, 30, 30);
  const auto disc = [](glm::vec2 p) { return glm::length(p - glm::vec2(15, 15)) - 10.0f; };
  FillShape(layer, disc, {40, 0, 60, 30}, 1);
  FillShape(layer, disc, {0, -20, 30, 0}, 1);
  FillShape(layer, disc, {20, 20, 10, 10}, 1);
  EXPECT_EQ(LayerHash(layer), LayerHash(Layer(0, 0, 30, 30)));
  FillShape(layer, disc, {0, 0, 15, 30}, 1);  // left half only
  EXPECT_GT(layer.At(10, 15), 0.9f);
  EXPECT_EQ(layer.At(20, 15), 0.0f);
}

TEST(ChalkGlyphTest, PaintingTwiceFollowsTheUnionRule) {
  const std::function<void(Layer&)> painters[] = {
      [](Layer& l) { DrawMouse(l, {301, 428}, 1); },
      [](Layer& l) { ChalkStick(l, {446, 406}); },
      [](Layer& l) { ChalkLetterS(l, {446, 398}); },
  };
  for (const auto& paint : painters) {
    Layer once(51, 256, 553, 597), twice(51, 256, 553, 597);
    paint(once);
    paint(twice);
    paint(twice);
    for (std::size_t i = 0; i < once.coverage.size(); ++i) {
      const float c = once.coverage[i];
      ASSERT_NEAR(twice.coverage[i], c + c - c * c, 1e-5f) << i;
    }
    EXPECT_TRUE(InUnitRange(twice));
  }
}

TEST(ChalkGlyphTest, MouseButtonSides) {
  // Inside the left button (cx - 40, cy - 80) and the right one (cx + 40).
  const glm::vec2 c(301, 428);
  for (int button : {0, 1, 2, 3, 4, 5}) {
    Layer layer(51, 256, 553, 597);
    DrawMouse(layer, c, button);
    const float left = layer.At(261, 348), right = layer.At(341, 348);
    if (button == 1) {
      EXPECT_GT(left, 0.9f) << button;
      EXPECT_LT(right, 0.1f) << button;
    } else {
      EXPECT_LT(left, 0.1f) << button;
      EXPECT_GT(right, 0.9f) << button;
    }
    EXPECT_LT(layer.At(301, 500), 0.1f);  // the body below the buttons stays empty
  }
}

// The painted glyphs against pictures recorded from this painter
// (tests/ui/prompts/golden/<name>.png, 8-bit grey, lroundf(255 L)).
//
// Where a pixel lies as far from two segments of a stroke (beyond a joint,
// both distances are the distance to the shared corner), float rounding
// picks the segment, and with it the arc position and side that drive the
// stroke's noise. A compiler or libm that rounds differently flips such
// pixels by up to the whole range: computing the mouse outline in double
// instead of float changes 270 of them. So every pixel must agree within a
// rounding step, except at most kMostFlippedPixels per glyph (0.23% of the
// layer). Which segment an exact tie takes is pinned down by
// TieTakesTheEarlierSegment. Real changes of the painting move more: a
// stroke's seed, width or noise scale 2,400 to 3,000 pixels of the mouse,
// the soft edge 1.2 instead of 1.3 pixels 530 to 1,700 per glyph, the outline
// one pixel lower 2,500. A change confined to a few hundred pixels (a start
// taper 17% shorter moves 150 to 215) is below what this comparison sees.
using Picture = std::vector<std::uint8_t>;

// Two quantisations of one value may differ by one step.
constexpr int kRoundingSlack = 1;
constexpr std::size_t kMostFlippedPixels = 400;

Layer GlyphLayer() { return Layer(51, 256, 553, 597); }

Picture Quantised(const Layer& layer) {
  Picture out(layer.coverage.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::lroundf(255.0f * layer.coverage[i]));
  return out;
}

// Pixels more than a rounding step apart.
std::size_t Differing(const Picture& a, const Picture& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += std::abs(int{a[i]} - int{b[i]}) > kRoundingSlack ? 1 : 0;
  return n;
}

bool Matches(const Picture& painted, const Picture& golden) { return Differing(painted, golden) <= kMostFlippedPixels; }

// The recorded picture, or empty when there is none of that size.
Picture ReadGolden(const std::filesystem::path& file, int width, int height) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(file.string().c_str(), &w, &h, &channels, 1);
  if (pixels == nullptr) return {};
  Picture out;
  if (w == width && h == height) out.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  stbi_image_free(pixels);
  return out;
}

TEST(ChalkGlyphTest, GoldenPictures) {
  struct Golden {
    const char* name;
    std::function<void(Layer&)> paint;
  };
  const Golden goldens[] = {
      {"mouse1", [](Layer& l) { DrawMouse(l, {301, 428}, 1); }},
      {"mouse3", [](Layer& l) { DrawMouse(l, {301, 428}, 3); }},
      {"stick", [](Layer& l) { ChalkStick(l, {446, 406}); }},
      {"letter_s", [](Layer& l) { ChalkLetterS(l, {446, 398}); }},
  };
  const std::filesystem::path folder = std::filesystem::path(HV_SOURCE_DIR) / "tests/ui/prompts/golden";
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.name);
    Layer a = GlyphLayer(), b = GlyphLayer();
    g.paint(a);
    g.paint(b);
    EXPECT_EQ(a.coverage, b.coverage);  // the same painting every time
    const Picture painted = Quantised(a);
    const Picture golden = ReadGolden(folder / (std::string(g.name) + ".png"), a.Width(), a.Height());
    if (!golden.empty() && Matches(painted, golden)) continue;
    // Written for a look (and, when the change is meant, to replace the
    // recorded one).
    const std::filesystem::path now = std::filesystem::path(HV_BINARY_DIR) / (std::string("chalk_") + g.name + ".png");
    stbi_write_png(now.string().c_str(), a.Width(), a.Height(), 1, painted.data(), a.Width());
    if (golden.empty()) {
      ADD_FAILURE() << "no recorded picture of this size; painted now: " << now.string();
    } else {
      ADD_FAILURE() << "the painting changed: " << Differing(painted, golden)
                    << " pixels differ by more than a step; painted now: " << now.string();
    }
  }
}

// The comparison itself: rounding steps and scattered flipped pixels pass, a
// real change of the painting does not.
TEST(ChalkGlyphTest, TheGoldenComparisonTellsTiesFromFaults) {
  Layer mouse = GlyphLayer();
  DrawMouse(mouse, {301, 428}, 3);
  const Picture base = Quantised(mouse);
  Picture rounding = base, flipped = base;
  for (std::uint8_t& v : rounding) v = static_cast<std::uint8_t>(v < 255 ? v + 1 : v - 1);
  for (std::size_t i = 0; i < 300; ++i) flipped[i * 557 % flipped.size()] ^= 0xFF;
  EXPECT_TRUE(Matches(rounding, base));
  EXPECT_TRUE(Matches(flipped, base));
  // The mouse a pixel to the right; a stroke with another seed, or thinner.
  Layer shifted = GlyphLayer();
  DrawMouse(shifted, {302, 428}, 3);
  EXPECT_FALSE(Matches(Quantised(shifted), base));
  const std::vector<glm::vec2> curve = CatmullRom({{100, 300}, {300, 400}, {500, 350}});
  Layer stroke = GlyphLayer(), reseeded = GlyphLayer(), thinner = GlyphLayer();
  ChalkStroke(stroke, curve, 25.0f, 30);
  ChalkStroke(reseeded, curve, 25.0f, 31);
  ChalkStroke(thinner, curve, 24.0f, 30);
  EXPECT_FALSE(Matches(Quantised(reseeded), Quantised(stroke)));
  EXPECT_FALSE(Matches(Quantised(thinner), Quantised(stroke)));
}

}  // namespace
}  // namespace hv::game::chalk
