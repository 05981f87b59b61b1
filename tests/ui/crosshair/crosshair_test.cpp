// The crosshair and hit marker as draws of the UI draw list: which draws,
// which colours and where the strokes lie (canvas scale 1, offset 0, so
// target pixels are canvas units).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "ui/crosshair/crosshair.h"

namespace hv::ui {
namespace {

UiCanvas UnitCanvas() {
  UiCanvas canvas;
  canvas.size = {1280.0f, 720.0f};
  canvas.scale = 1.0f;
  return canvas;
}

CrosshairStyle Style(std::int32_t shape, bool outline = false) {
  CrosshairStyle s;
  s.shape = shape;
  s.colour = 1;
  s.length = 6.0f;
  s.thickness = 2.0f;
  s.gap = 4.0f;
  s.opacity = 1.0f;
  s.outline = outline ? 1 : 0;
  return s;
}

// The bounding box of a draw's vertices.
struct Box {
  glm::vec2 lo{std::numeric_limits<float>::max()};
  glm::vec2 hi{std::numeric_limits<float>::lowest()};
};
Box DrawBox(const UiDrawList& list, std::size_t command) {
  Box box;
  const UiDrawCommand& c = list.Commands()[command];
  for (std::uint32_t i = c.firstVertex; i < c.firstVertex + c.vertexCount; ++i) {
    box.lo = glm::min(box.lo, list.Vertices()[i].position);
    box.hi = glm::max(box.hi, list.Vertices()[i].position);
  }
  return box;
}

TEST(Crosshair, Colours) {
  const std::pair<std::int32_t, glm::vec3> cases[] = {
      {0, {1.0f, 1.0f, 1.0f}},  {1, {0.35f, 1.0f, 0.4f}},  {2, {1.0f, 0.92f, 0.25f}}, {3, {0.3f, 0.95f, 1.0f}},
      {4, {1.0f, 0.35f, 0.95f}}, {5, {1.0f, 0.22f, 0.18f}}, {6, {1.0f, 0.6f, 0.15f}},  {9, {1.0f, 0.6f, 0.15f}},
      {-1, {1.0f, 1.0f, 1.0f}}};
  for (const auto& [index, colour] : cases) EXPECT_EQ(CrosshairColour(index), colour) << index;
}

TEST(Crosshair, NothingWithoutOpacityOrShape) {
  struct Case {
    float opacity, alpha;
    std::int32_t shape;
  };
  for (const Case& c : {Case{0.0f, 1.0f, 1}, Case{1.0f, 0.0f, 1}, Case{1.0f, 1.0f, 6},
                        Case{std::numeric_limits<float>::quiet_NaN(), 1.0f, 1}, Case{-1.0f, 1.0f, 0}}) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    CrosshairStyle style = Style(c.shape, true);
    style.opacity = c.opacity;
    DrawCrosshair(list, UnitCanvas(), {640, 360}, style, 0.0f, c.alpha, 1.0f);
    EXPECT_TRUE(list.Commands().empty()) << c.opacity << " " << c.alpha << " " << c.shape;
  }
}

TEST(Crosshair, OutlineMakesTwoDrawsOutlinesFirst) {
  for (std::int32_t shape = 0; shape <= 5; ++shape) {
    for (const bool outline : {false, true}) {
      UiDrawList list;
      list.BeginFrame({1280, 720});
      CrosshairStyle style = Style(shape, outline);
      style.opacity = 0.8f;
      DrawCrosshair(list, UnitCanvas(), {640, 360}, style, 0.0f, 0.5f, 1.0f);
      ASSERT_EQ(list.Commands().size(), outline ? 2u : 1u) << shape;
      for (std::size_t d = 0; d < list.Commands().size(); ++d) {
        EXPECT_EQ(list.States()[d].effect, static_cast<float>(kUiEffectFill));
        EXPECT_EQ(list.States()[d].images[0], 0u);
        EXPECT_EQ(list.Commands()[d].additive, 0u);
        const glm::vec4 expected = outline && d == 0 ? glm::vec4(0, 0, 0, 0.55f * 0.4f)
                                                     : glm::vec4(CrosshairColour(1), 0.4f);
        const UiDrawCommand& c = list.Commands()[d];
        for (std::uint32_t i = c.firstVertex; i < c.firstVertex + c.vertexCount; ++i) {
          EXPECT_EQ(list.Vertices()[i].colour, expected) << shape << " draw " << d;
        }
      }
    }
  }
}

TEST(Crosshair, ArmsOfTicksCrossAndTee) {
  struct Case {
    std::int32_t shape;
    float spread;
    bool dynamic;
    float reach;     // how far the arms end from the centre
    std::size_t arms;
    bool up;
  };
  const Case cases[] = {
      {0, 0.0f, false, 10.0f, 4, true},  // gap 4 + length 6
      {0, 3.0f, false, 10.0f, 4, true},  // a spread without the dynamic flag changes nothing
      {0, 3.0f, true, 13.0f, 4, true},
      {1, 0.0f, false, 6.0f, 4, true},   // the cross ignores the gap...
      {1, 3.0f, true, 9.0f, 4, true},    // ...but opens by the spread
      {2, 0.0f, false, 10.0f, 3, false}, // the tee has no upper arm
  };
  for (const Case& c : cases) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    CrosshairStyle style = Style(c.shape);
    style.dynamic = c.dynamic ? 1 : 0;
    DrawCrosshair(list, UnitCanvas(), {100, 100}, style, c.spread, 1.0f, 1.0f);
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_EQ(list.Commands()[0].vertexCount, c.arms * 6) << c.shape;
    const Box box = DrawBox(list, 0);
    EXPECT_FLOAT_EQ(box.hi.x, 100.0f + c.reach) << c.shape;
    EXPECT_FLOAT_EQ(box.lo.x, 100.0f - c.reach) << c.shape;
    EXPECT_FLOAT_EQ(box.hi.y, 100.0f + c.reach) << c.shape;
    EXPECT_FLOAT_EQ(box.lo.y, c.up ? 100.0f - c.reach : 99.0f) << c.shape;
  }
}

TEST(Crosshair, CirclesAndDotsAndSizeFactor) {
  // A circle is 40 strokes of radius max(l / 2 + g, 2k): here 3 + 4 = 7 at
  // k = 1 and 21 at k = 3, plus half the thickness outside.
  for (const float k : {1.0f, 3.0f}) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    DrawCrosshair(list, UnitCanvas(), {200, 200}, Style(kCrosshairCircle), 0.0f, 1.0f, k);
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_EQ(list.Commands()[0].vertexCount, 40u * 6);
    const Box box = DrawBox(list, 0);
    EXPECT_NEAR(box.hi.x, 200.0f + 7.0f * k + 1.0f * k, 0.01f * k) << k;
  }
  // A tiny circle keeps the radius 2k.
  CrosshairStyle tiny = Style(kCrosshairCircle);
  tiny.length = 0.0f;
  tiny.gap = 0.0f;
  tiny.thickness = 0.0f;
  UiDrawList list;
  list.BeginFrame({1280, 720});
  DrawCrosshair(list, UnitCanvas(), {0, 0}, tiny, 0.0f, 1.0f, 1.0f);
  EXPECT_NEAR(DrawBox(list, 0).hi.x, 2.0f + 0.25f, 0.01f);

  struct DotCase {
    std::int32_t shape;
    bool dotFlag;
    float half;  // the dot's half size
    std::uint32_t strokeVertices;
  };
  // Thickness 2: the plain dot max(2t, 2) / 2 = 2; shapes 0-3 with the flag
  // max(t, 2) / 2 = 1; circles max(1.3 t, 2) / 2 = 1.3.
  const DotCase dots[] = {{5, false, 2.0f, 6}, {0, true, 1.0f, 30}, {4, false, 1.3f, 246}, {3, true, 1.3f, 246}};
  for (const DotCase& d : dots) {
    UiDrawList one;
    one.BeginFrame({1280, 720});
    CrosshairStyle style = Style(d.shape, true);
    style.dot = d.dotFlag ? 1 : 0;
    DrawCrosshair(one, UnitCanvas(), {50, 50}, style, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(one.Commands().size(), 2u);
    EXPECT_EQ(one.Commands()[1].vertexCount, d.strokeVertices) << d.shape;
    // The dot is the last quad of the strokes, its outline the last of the outlines.
    const UiVertex* strokes = one.Vertices().data() + one.Commands()[1].firstVertex + d.strokeVertices - 6;
    EXPECT_NEAR(strokes[0].position.x, 50.0f - d.half, 1e-5f) << d.shape;
    EXPECT_NEAR(strokes[2].position.y, 50.0f + d.half, 1e-5f) << d.shape;
    const UiVertex* outline = one.Vertices().data() + one.Commands()[0].firstVertex + one.Commands()[0].vertexCount - 6;
    EXPECT_NEAR(outline[0].position.x, 50.0f - d.half - 1.0f, 1e-5f) << d.shape;
  }
}

TEST(Crosshair, StrokesAndTheirOutlines) {
  // A thickness of 0.1 counts as 0.5 (times k): a right arm of the ticks is
  // 0.5 k thick.
  UiDrawList list;
  list.BeginFrame({1280, 720});
  CrosshairStyle thin = Style(kCrosshairTicks, true);
  thin.thickness = 0.1f;
  DrawCrosshair(list, UnitCanvas(), {0, 0}, thin, 0.0f, 1.0f, 2.0f);
  ASSERT_EQ(list.Commands().size(), 2u);
  // First arm: from (8, 0) to (20, 0); its quad a + n, b + n, b - n, a - n.
  const UiVertex* stroke = list.Vertices().data() + list.Commands()[1].firstVertex;
  EXPECT_NEAR(stroke[0].position.x, 8.0f, 1e-5f);
  EXPECT_NEAR(std::abs(stroke[0].position.y), 0.5f, 1e-5f);
  EXPECT_NEAR(stroke[1].position.x, 20.0f, 1e-5f);
  // Its outline runs k further at both ends and sides.
  const UiVertex* outline = list.Vertices().data() + list.Commands()[0].firstVertex;
  EXPECT_NEAR(outline[0].position.x, 6.0f, 1e-5f);
  EXPECT_NEAR(outline[1].position.x, 22.0f, 1e-5f);
  EXPECT_NEAR(std::abs(outline[0].position.y), 2.5f, 1e-5f);

  // Segments shorter than 0.001 add nothing.
  CrosshairBatch batch;
  batch.canvas = UnitCanvas();
  batch.outline = true;
  PushStroke(batch, {1, 1}, {1.0005f, 1}, 2.0f);
  EXPECT_TRUE(batch.strokes.empty());
  EXPECT_TRUE(batch.outlines.empty());
  // Canvas points land at offset + scale x p.
  UiCanvas placed = UnitCanvas();
  placed.offset = {10, 20};
  placed.scale = 2.0f;
  std::vector<UiVertex> quad;
  PushQuad(quad, placed, {0, 0}, {1, 0}, {1, 1}, {0, 1}, glm::vec4(1));
  ASSERT_EQ(quad.size(), 6u);
  EXPECT_EQ(quad[1].position, glm::vec2(12, 20));
  EXPECT_EQ(quad[2].position, glm::vec2(12, 22));
  EXPECT_EQ(quad[5].position, glm::vec2(10, 22));
}

TEST(HitMarker, ColoursLengthsAndOneDraw) {
  struct Case {
    float strength;
    bool large, kill;
    glm::vec4 colour;
    float inner, length;
  };
  const Case cases[] = {
      {0.5f, false, false, {1, 1, 1, 0.8f * 0.9f}, 7.0f, 6.5f},
      {1.0f, true, false, {1, 1, 1, 0.9f}, 8.0f, 8.0f},
      {1.0f, false, true, {0.92f, 0.16f, 0.12f, 0.95f}, 7.0f, 9.0f},
      {0.25f, true, true, {0.92f, 0.16f, 0.12f, 0.4f * 0.95f}, 8.0f, 9.0f},
  };
  for (const Case& c : cases) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    DrawHitMarker(list, UnitCanvas(), {0, 0}, c.strength, c.large, c.kill, 2.0f);
    ASSERT_EQ(list.Commands().size(), 1u);
    ASSERT_EQ(list.Commands()[0].vertexCount, 48u);
    const float a = std::min(1.6f * c.strength, 1.0f);
    const UiVertex* v = list.Vertices().data();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(v[i].colour, glm::vec4(0, 0, 0, 0.45f * a));
    for (int i = 24; i < 48; ++i) {
      EXPECT_NEAR(v[i].colour.a, c.colour.a, 1e-6f);
      EXPECT_EQ(glm::vec3(v[i].colour), glm::vec3(c.colour));
    }
    // The first bar: the (+, +) diagonal from inner to inner + length (k = 2).
    const glm::vec2 d(0.70710677f, 0.70710677f);
    const glm::vec2 a0 = d * c.inner * 2.0f;
    const glm::vec2 b0 = d * (c.inner + c.length) * 2.0f;
    const glm::vec2 shadowHalf = glm::vec2(-d.y, d.x) * 3.2f;  // 3.2 k / 2
    const glm::vec2 barHalf = glm::vec2(-d.y, d.x) * 1.7f;
    EXPECT_NEAR(glm::distance(v[0].position, a0 + shadowHalf), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(v[1].position, b0 + shadowHalf), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(v[24].position, a0 + barHalf), 0.0f, 1e-4f);
  }
  for (const float strength : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    DrawHitMarker(list, UnitCanvas(), {0, 0}, strength, false, false, 1.0f);
    EXPECT_TRUE(list.Commands().empty());
  }
}

}  // namespace
}  // namespace hv::ui
