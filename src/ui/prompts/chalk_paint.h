// A small deterministic raster painter in a hand-drawn chalk style, used to
// repaint button prompts that the console game draws into world textures.
//
// A Layer is a float coverage raster over a rectangle of level-0 texel
// coordinates (x right, y down; pixel (x, y) sampled at its centre). Coverage
// is only ever added by the union rule L <- L + c (1 - L), so it stays in
// [0, 1] and never decreases. Shapes are signed distances in pixels, negative
// inside. Everything is pure computation on the layer passed in: no I/O, no
// shared state, and the same inputs always give the same layer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

namespace hv::game::chalk {

struct Layer {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  std::vector<float> coverage;          // row-major, (x1 - x0) per row

  Layer() = default;
  Layer(int left, int top, int right, int bottom)
      : x0(left), y0(top), x1(std::max(left, right)), y1(std::max(top, bottom)),
        coverage(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0), 0.0f) {}

  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(x - x0);
  }
  float At(int x, int y) const { return coverage[Index(x, y)]; }
  // The union rule with contribution c in [0, 1].
  void Add(std::size_t index, float c) {
    float& l = coverage[index];
    l = (1.0f - l) * c + l;
  }
};

struct ClipRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Integer hash to [0, 1]; unsigned 32-bit arithmetic.
float HashNoise(std::uint32_t i, std::uint32_t seed);
// Smoothly interpolated HashNoise between integers; equals it at integers.
float ValueNoise(float x, int seed);
// Uniform Catmull-Rom through every control point with mirrored ends: 24
// points per segment and the last control point, 24 (n - 1) + 1 in all.
// Fewer than two control points give them back unchanged.
std::vector<glm::vec2> CatmullRom(const std::vector<glm::vec2>& control);

// Fills a shape with a noisy 1.3-pixel soft edge, only inside the clip
// rectangle (and the layer).
template <class Shape>
void FillShape(Layer& layer, const Shape& shape, ClipRect clip, int seed) {
  const int x0 = std::max(layer.x0, clip.x0), x1 = std::min(layer.x1, clip.x1);
  const int y0 = std::max(layer.y0, clip.y0), y1 = std::min(layer.y1, clip.y1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      const float n = ValueNoise(p.x / 7.0f + p.y / 11.0f, seed);
      const float c = std::clamp((shape(p) + (n - 0.5f) * 3.0f) / -1.3f + 0.5f, 0.0f, 1.0f);
      if (c > 0.0f) layer.Add(layer.Index(x, y), c);
    }
  }
}

// A chalk stroke of `width` pixels along the polyline: narrower at its ends,
// wobbling along its length, streaked over its first 0.6 width. Nothing for
// fewer than two points; never writes outside the layer.
void ChalkStroke(Layer& layer, const std::vector<glm::vec2>& points, float width, int seed);

// A mouse of 180 x 270 pixels around `centre` with one button filled: the
// left for button 1, the right for any other number.
void DrawMouse(Layer& layer, glm::vec2 centre, int button);
// An analog stick: knob, shaft and base.
void ChalkStick(Layer& layer, glm::vec2 centre);
// A letter S.
void ChalkLetterS(Layer& layer, glm::vec2 centre);

}  // namespace hv::game::chalk
