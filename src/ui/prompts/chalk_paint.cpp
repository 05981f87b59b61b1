/*
 * Paints chalk-like strokes and filled shapes into a Layer's coverage. The drawing functions build
 * polylines around a centre, directly or through CatmullRom, and ChalkStroke turns a polyline into
 * coverage by finding how far pixels lie from it. Roughness comes from ValueNoise, which blends
 * HashNoise values; the fixed seeds make a repaint give the same pixels. Positions share the
 * layer's coordinates, and whatever falls outside the layer is dropped.
 */
#include "ui/prompts/chalk_paint.h"

#include <limits>
#include <numbers>

#include <glm/geometric.hpp>

namespace hv::game::chalk {

namespace {

// The pixel range [lo, hi) of a float interval widened by `margin`, limited
// to [limitLo, limitHi) before any conversion to int.
void PixelSpan(float a, float b, float margin, int limitLo, int limitHi, int& lo, int& hi) {
  const float fl = std::floor(std::min(a, b) - margin);
  const float ce = std::ceil(std::max(a, b) + margin);
  // An interval wholly past either limit gives lo == hi, so the caller's loop does not run.
  lo = fl <= static_cast<float>(limitLo) ? limitLo : fl >= static_cast<float>(limitHi) ? limitHi : static_cast<int>(fl);
  hi = ce >= static_cast<float>(limitHi) ? limitHi : ce <= static_cast<float>(limitLo) ? limitLo : static_cast<int>(ce);
}

void StrokeThrough(Layer& layer, std::vector<glm::vec2> control, float width, int seed) {
  ChalkStroke(layer, CatmullRom(control), width, seed);
}

}  // namespace

float HashNoise(std::uint32_t i, std::uint32_t seed) {
  std::uint32_t h = i * 374761393u + seed * 668265263u;
  h ^= h >> 13;
  h *= 1274126177u;
  // Folding the high half onto the low half leaves 0 to 65535, so dividing by 65535 can reach
  // exactly 1.
  return static_cast<float>(static_cast<double>((h & 0xFFFFu) ^ (h >> 16)) / 65535.0);
}

float ValueNoise(float x, int seed) {
  const float f = std::floor(x);
  // Wraps like the integer it stands for; far values only need to stay defined.
  const float limit = 2147483520.0f;  // the largest float below 2^31
  const int i = static_cast<int>(std::clamp(f, -limit, limit));
  const float t = x - f;
  // Smoothstep has zero slope at t = 0 and t = 1, so neighbouring cells join without a kink; t =
  // 0.25 gives 0.15625.
  const float s = t * t * (3.0f - 2.0f * t);
  const float a = HashNoise(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(seed));
  const float b = HashNoise(static_cast<std::uint32_t>(i) + 1u, static_cast<std::uint32_t>(seed));
  return a + (b - a) * s;
}

std::vector<glm::vec2> CatmullRom(const std::vector<glm::vec2>& p) {
  const std::size_t n = p.size();
  if (n < 2) return p;
  std::vector<glm::vec2> e;
  e.reserve(n + 2);
  // The mirrored points give the first and last segments the outer neighbour that the formula
  // reads as e[k - 1] or e[k + 2].
  e.push_back(2.0f * p[0] - p[1]);
  e.insert(e.end(), p.begin(), p.end());
  e.push_back(2.0f * p[n - 1] - p[n - 2]);
  std::vector<glm::vec2> out;
  out.reserve(24 * (n - 1) + 1);
  for (std::size_t k = 1; k + 2 < n + 2; ++k) {
    for (int j = 0; j < 24; ++j) {
      const float t = static_cast<float>(j) / 24.0f;
      const float t2 = t * t, t3 = t2 * t;
      out.push_back(0.5f * (2.0f * e[k] + t * (e[k + 1] - e[k - 1]) +
                            t2 * (2.0f * e[k - 1] - 5.0f * e[k] + 4.0f * e[k + 1] - e[k + 2]) +
                            t3 * (3.0f * e[k] - e[k - 1] - 3.0f * e[k + 1] + e[k + 2])));
    }
  }
  // t stops at 23/24, so the final control point has to be added here; three control points give 2
  // * 24 + 1 = 49 points.
  out.push_back(p[n - 1]);
  return out;
}

void ChalkStroke(Layer& layer, const std::vector<glm::vec2>& points, float width, int seed) {
  const std::size_t n = points.size();
  if (n < 2 || layer.coverage.empty()) return;
  const float h = width / 2.0f;
  // Farthest distance worth measuring. Noise and taper let the edge reach at most 1.15 h, plus
  // 0.65 for the soft edge, so m must stay above that sum or strokes get cut off.
  const float m = 1.3f * h + 2.0f;
  std::vector<float> cum(n, 0.0f);
  for (std::size_t j = 1; j < n; ++j) cum[j] = cum[j - 1] + glm::length(points[j] - points[j - 1]);
  const float total = cum[n - 1];

  const std::size_t area = layer.coverage.size();
  std::vector<float> nearest(area, 1e9f), arc(area, 0.0f), side(area, 0.0f);
  for (std::size_t j = 1; j < n; ++j) {
    const glm::vec2 a = points[j - 1], b = points[j];
    const float len = glm::length(b - a);
    // Skips repeated points, which have no direction to divide out; the negated test also catches
    // NaN.
    if (!(len >= 0.0001f) || !std::isfinite(len)) continue;
    const glm::vec2 u = (b - a) / len;
    int bx0, bx1, by0, by1;
    PixelSpan(a.x, b.x, m, layer.x0, layer.x1, bx0, bx1);
    PixelSpan(a.y, b.y, m, layer.y0, layer.y1, by0, by1);
    for (int y = by0; y < by1; ++y) {
      for (int x = bx0; x < bx1; ++x) {
        const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        const float t = glm::dot(u, p - a);
        const float tc = std::clamp(t, 0.0f, len);
        const float d = glm::length(p - (a + tc * u));
        const std::size_t i = layer.Index(x, y);
        // Only the nearest segment counts, so a pixel gets one Add per stroke and joints or
        // self-overlaps do not build up extra coverage. On a tie the earlier segment wins.
        if (d < nearest[i]) {
          nearest[i] = d;
          arc[i] = cum[j - 1] + tc;
          // Signed distance from the segment's line, positive to the right of travel because y
          // points down.
          side[i] = u.x * (p.y - a.y) - u.y * (p.x - a.x);
        }
      }
    }
  }

  const std::uint32_t useed = static_cast<std::uint32_t>(seed);
  const int seed3 = static_cast<int>(useed + 3u), seed11 = static_cast<int>(useed + 11u);
  for (std::size_t i = 0; i < area; ++i) {
    const float w = nearest[i];
    // Also skips pixels no segment reached, which still hold 1e9.
    if (w > m) continue;
    const float pos = arc[i];
    const float e = std::clamp(std::min(total - pos, pos) / h, 0.0f, 1.0f);
    // Half width at this arc position: 0.7 h at the tips, full from h inwards, then varied by up
    // to 10 percent. A 25-pixel stroke has 11.25 to 13.75 away from its ends.
    const float hw = (0.7f + 0.3f * std::sqrt(e)) * h * (1.0f + 0.2f * (ValueNoise(pos / 45.0f, seed) - 0.5f));
    // Coverage is 0.5 on the jittered edge and runs from 1 to 0 across 1.3 pixels.
    const float c = std::clamp((0.1f * h * (ValueNoise(pos / 5.0f, seed3) - 0.5f) + hw - w) / 1.3f + 0.5f, 0.0f, 1.0f);
    if (c <= 0.0f) continue;
    const float across = std::clamp((side[i] / std::max(0.001f, hw) + 1.0f) * 0.5f, 0.0f, 1.0f);
    const float g = ValueNoise(9.0f * across, seed11);
    const float start = std::clamp(1.0f - pos / (0.6f * width), 0.0f, 1.0f);
    // The noise depends only on the position across the stroke, so streaks run along it. At the
    // very start only streaks with g above 0.75 are painted; halfway through the fade the
    // threshold is 0.5 and the rest gets half coverage; after 0.6 width both branches give 1.
    const float grain = 0.25f + 0.5f * start < g ? 1.0f : 1.0f - start;
    layer.Add(i, grain * c);
  }
}

void DrawMouse(Layer& layer, glm::vec2 c, int button) {
  const float cx = c.x, cy = c.y;
  const float sideSign = button == 1 ? -1.0f : 1.0f;
  // Taking the maximum intersects three shapes: the rounded body, the area above cy - 27, and one
  // side of the centre line less a 1.8-pixel gap. The body term is zero on its edge but only
  // approximates a distance elsewhere.
  const auto pressed = [=](glm::vec2 p) {
    const float q = std::pow(std::pow(std::abs((p.x - cx) / 81.0f), 2.6f) + std::pow(std::abs((p.y - cy) / 126.0f), 2.6f),
                             1.0f / 2.6f);
    return std::max({81.0f * (q - 1.0f), p.y - (cy - 27.0f), sideSign * (cx - p.x) + 1.8f});
  };
  FillShape(layer, pressed,
            {static_cast<int>(cx - 100), static_cast<int>(cy - 145), static_cast<int>(cx + 100),
             static_cast<int>(cy + 145)},
            121);

  std::vector<glm::vec2> outline;
  outline.reserve(81);
  constexpr float kPi = std::numbers::pi_v<float>;
  for (int i = 0; i <= 80; ++i) {
    // 72 steps make a full turn, so 80 run 40 degrees past the start and close the outline with an
    // overlap. copysign restores the sign after pow, which would give NaN for a negative base with
    // this exponent.
    const float theta = static_cast<float>(i) / 72.0f * 2.0f * kPi + 3.0f * kPi / 4.0f;
    const float co = std::cos(theta), si = std::sin(theta);
    outline.emplace_back(cx + 90.0f * std::copysign(std::pow(std::abs(co), 1.0f / 1.3f), co),
                         cy + 135.0f * std::copysign(std::pow(std::abs(si), 1.0f / 1.3f), si));
  }
  ChalkStroke(layer, outline, 30.0f, 122);
  StrokeThrough(layer, {{cx - 88.2f, cy - 27.0f}, {cx, cy - 24.3f}, {cx + 88.2f, cy - 27.0f}}, 25.5f, 123);
  StrokeThrough(layer, {{cx, cy - 133.65f}, {cx + 1.8f, cy - 81.0f}, {cx, cy - 27.0f}}, 24.0f, 124);
}

void ChalkStick(Layer& layer, glm::vec2 c) {
  const float cx = c.x, cy = c.y;
  const glm::vec2 knob(cx, cy - 58.0f);
  FillShape(layer, [knob](glm::vec2 p) { return glm::length(p - knob) - 40.0f; },
            {static_cast<int>(cx - 60), static_cast<int>(cy - 120), static_cast<int>(cx + 60), static_cast<int>(cy)},
            61);
  // The shaft starts 12 pixels inside the knob, whose lower edge is at cy - 18, so no gap shows
  // between them.
  StrokeThrough(layer, {{cx + 2, cy - 30}, {cx, cy + 20}, {cx + 1, cy + 62}}, 25.0f, 62);
  StrokeThrough(layer, {{cx - 72, cy + 66}, {cx - 30, cy + 80}, {cx + 30, cy + 80}, {cx + 74, cy + 64}}, 25.0f, 63);
}

void ChalkLetterS(Layer& layer, glm::vec2 c) {
  const float cx = c.x, cy = c.y;
  // The order of the points matters: the streaked start of the stroke falls on the first one, at
  // the top right.
  StrokeThrough(layer,
                {{cx + 62, cy - 82}, {cx + 10, cy - 102}, {cx - 55, cy - 78}, {cx - 50, cy - 25}, {cx + 10, cy + 2},
                 {cx + 62, cy + 40}, {cx + 45, cy + 88}, {cx - 15, cy + 100}, {cx - 70, cy + 78}},
                25.0f, 31);
}

}  // namespace hv::game::chalk
