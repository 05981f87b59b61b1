/*
 * Builds the crosshair and the hit marker as coloured quads in canvas units. Every quad passes
 * through PushQuad, which alone converts to target pixels, so sizes and guards before it work in
 * canvas space. DrawCrosshair resolves the style into scaled lengths and colours once, gathers
 * strokes and outlines in a batch, and sends each list as one draw. DrawHitMarker skips the batch
 * and orders its bars within a single list.
 */
#include "ui/crosshair/crosshair.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

namespace hv::ui {
namespace {

// The order is the meaning of the stored colour index; CrosshairColour takes its upper bound from
// the size of this table.
constexpr std::array<glm::vec3, 7> kColours = {{
    {1.0f, 1.0f, 1.0f},     // white
    {0.35f, 1.0f, 0.4f},    // green
    {1.0f, 0.92f, 0.25f},   // yellow
    {0.3f, 0.95f, 1.0f},    // cyan
    {1.0f, 0.35f, 0.95f},   // magenta
    {1.0f, 0.22f, 0.18f},   // red
    {1.0f, 0.6f, 0.15f},    // orange
}};

constexpr int kCircleSegments = 40;
constexpr float kTwoPi = 6.28318530717958647692f;

// Scales first and then shifts, so the canvas offset is in target pixels.
glm::vec2 ToTarget(const UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

// The quad of a segment from a to b with half-width `half`.
void PushSegment(std::vector<UiVertex>& out, const UiCanvas& canvas, glm::vec2 a, glm::vec2 b, float half,
                 glm::vec4 colour) {
  // A zero-length segment would normalise to NaN, so callers reject segments shorter than 0.001
  // first.
  const glm::vec2 d = glm::normalize(b - a);
  // The normal is scaled to half the width: for a horizontal segment d is (1, 0) and n is (0,
  // half), giving a quad 2 * half high.
  const glm::vec2 n = glm::vec2(-d.y, d.x) * half;
  PushQuad(out, canvas, a + n, b + n, b - n, a - n, colour);
}

// A square dot of half size `half`, over its outline when the batch has one.
void PushDot(CrosshairBatch& batch, glm::vec2 c, float half) {
  if (batch.outline) {
    const float h = half + batch.sizeFactor;
    PushQuad(batch.outlines, batch.canvas, c + glm::vec2(-h, -h), c + glm::vec2(h, -h), c + glm::vec2(h, h),
             c + glm::vec2(-h, h), batch.outlineColour);
  }
  PushQuad(batch.strokes, batch.canvas, c + glm::vec2(-half, -half), c + glm::vec2(half, -half),
           c + glm::vec2(half, half), c + glm::vec2(-half, half), batch.colour);
}

void Send(UiDrawList& list, const std::vector<UiVertex>& vertices) {
  if (!vertices.empty()) list.AddTriangles(vertices, UiDrawState(0), kUiEffectFill, 0);
}

}  // namespace

glm::vec3 CrosshairColour(std::int32_t index) {
  // Clamped while still signed, so -1 gives white instead of wrapping to a huge index; 9 gives
  // orange.
  return kColours[static_cast<std::size_t>(std::clamp(index, 0, static_cast<std::int32_t>(kColours.size()) - 1))];
}

void PushQuad(std::vector<UiVertex>& out, const UiCanvas& canvas, glm::vec2 p0, glm::vec2 p1, glm::vec2 p2,
              glm::vec2 p3, glm::vec4 colour) {
  // The corners must run round the perimeter, because both triangles share the diagonal p0 to p2.
  const glm::vec2 q[4] = {ToTarget(canvas, p0), ToTarget(canvas, p1), ToTarget(canvas, p2), ToTarget(canvas, p3)};
  for (const int i : {0, 1, 2, 0, 2, 3}) out.push_back(UiVertex{q[i], glm::vec2(0.0f), colour});
}

void PushStroke(CrosshairBatch& batch, glm::vec2 a, glm::vec2 b, float thickness) {
  if (glm::length(b - a) < 0.001f) return;
  if (batch.outline) {
    // With thickness 2 and size factor 1 the outline is 4 wide and reaches 1 unit past each end.
    const glm::vec2 d = glm::normalize(b - a) * batch.sizeFactor;
    PushSegment(batch.outlines, batch.canvas, a - d, b + d, thickness / 2.0f + batch.sizeFactor, batch.outlineColour);
  }
  PushSegment(batch.strokes, batch.canvas, a, b, thickness / 2.0f, batch.colour);
}

void PushBar(std::vector<UiVertex>& out, const UiCanvas& canvas, glm::vec2 a, glm::vec2 b, float thickness,
             glm::vec4 colour) {
  if (glm::length(b - a) < 0.001f) return;
  PushSegment(out, canvas, a, b, thickness / 2.0f, colour);
}

void DrawCrosshair(UiDrawList& list, const UiCanvas& canvas, glm::vec2 centre, const CrosshairStyle& style,
                   float spread, float alpha, float sizeFactor) {
  // NaN opacity or alpha draws nothing, like zero.
  const float a = std::clamp(style.opacity * alpha, 0.0f, 1.0f);
  // std::clamp passes NaN through, and the negated comparison catches it where a <= 0 would not.
  if (!(a > 0.0f) || style.shape == kCrosshairNone) return;
  const float k = sizeFactor;
  CrosshairBatch batch;
  batch.canvas = canvas;
  batch.sizeFactor = k;
  batch.outline = style.outline != 0;
  batch.colour = glm::vec4(CrosshairColour(style.colour), a);
  batch.outlineColour = glm::vec4(0.0f, 0.0f, 0.0f, 0.55f * a);
  const float t = std::max(style.thickness, 0.5f) * k;
  // A cross ignores the style's gap but still opens with the spread: gap 4, spread 3 and factor 2
  // give 14 for ticks and 6 for a cross.
  const float g = ((style.shape == kCrosshairCross ? 0.0f : style.gap) + (style.dynamic ? spread : 0.0f)) * k;
  const float l = std::max(style.length, 0.5f) * k;

  switch (style.shape) {
    case kCrosshairTicks:
    case kCrosshairCross:
    case kCrosshairTee: {
      const glm::vec2 arms[4] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}};
      for (const glm::vec2 d : arms) {
        // Canvas y grows downwards, so this leaves out the upper arm.
        if (style.shape == kCrosshairTee && d.y < 0.0f) continue;
        PushStroke(batch, centre + d * g, centre + d * (g + l), t);
      }
      if (style.dot) PushDot(batch, centre, std::max(t, 2.0f * k) / 2.0f);
      break;
    }
    case kCrosshairCircle:
    case kCrosshairCircleDot: {
      // The length acts as a diameter here: length 6 and gap 3 at factor 1 give radius 6. The
      // floor keeps a small circle from collapsing.
      const float r = std::max(l / 2.0f + g, 2.0f * k);
      // Each chord spans 9 degrees, and the last one ends at a full turn, which closes the ring.
      for (int i = 0; i < kCircleSegments; ++i) {
        const float a0 = kTwoPi * static_cast<float>(i) / kCircleSegments;
        const float a1 = kTwoPi * static_cast<float>(i + 1) / kCircleSegments;
        PushStroke(batch, centre + r * glm::vec2(std::cos(a0), std::sin(a0)),
                   centre + r * glm::vec2(std::cos(a1), std::sin(a1)), t);
      }
      if (style.shape == kCrosshairCircleDot || style.dot) PushDot(batch, centre, std::max(1.3f * t, 2.0f * k) / 2.0f);
      break;
    }
    case kCrosshairDot:
      PushDot(batch, centre, std::max(2.0f * t, 2.0f * k) / 2.0f);
      break;
    default:
      return;
  }
  Send(list, batch.outlines);
  Send(list, batch.strokes);
}

void DrawHitMarker(UiDrawList& list, const UiCanvas& canvas, glm::vec2 centre, float strength, bool large, bool kill,
                   float sizeFactor) {
  if (!(strength > 0.0f)) return;
  // Full strength holds down to 0.625; only below that does the marker fade.
  const float a = std::min(1.6f * strength, 1.0f);
  const float k = sizeFactor;
  const float inner = (large ? 8.0f : 7.0f) * k;
  // A kill overrides `large` for the length but not for the inner distance: a large kill runs from
  // 8 to 17, a plain hit from 7 to 13.5.
  const float length = (kill ? 9.0f : (large ? 8.0f : 6.5f)) * k;
  const glm::vec4 colour = kill ? glm::vec4(0.92f, 0.16f, 0.12f, a * 0.95f) : glm::vec4(1.0f, 1.0f, 1.0f, a * 0.9f);
  const glm::vec4 shadow(0.0f, 0.0f, 0.0f, 0.45f * a);
  // One over the square root of two makes the directions unit length, so inner and length are true
  // distances.
  constexpr float kDiagonal = 0.70710677f;
  const glm::vec2 diagonals[4] = {
      {kDiagonal, kDiagonal}, {-kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal}, {-kDiagonal, -kDiagonal}};
  std::vector<UiVertex> vertices;
  vertices.reserve(8 * 6);
  // All shadows go in before any coloured bar; the width difference leaves a rim of 0.75 on each
  // long side.
  for (const glm::vec2 d : diagonals) {
    PushBar(vertices, canvas, centre + d * inner, centre + d * (inner + length), 3.2f * k, shadow);
  }
  for (const glm::vec2 d : diagonals) {
    PushBar(vertices, canvas, centre + d * inner, centre + d * (inner + length), 1.7f * k, colour);
  }
  Send(list, vertices);
}

}  // namespace hv::ui
