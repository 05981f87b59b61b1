// The draws of a self-drawn PC page read back from its UI draw list: each
// command's pixel bounds, effect, first colour and vertex count, and the
// fills and texts found by where they lie.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "ui/draw/ui_draw_list.h"

namespace hv::game::test_pages {

// One draw of the list: its pixel bounds, effect, first vertex colour and
// vertex count (six per glyph or quad).
struct Draw {
  glm::vec2 min{1e30f}, max{-1e30f};
  std::uint32_t effect = 0;
  glm::vec4 colour{0.0f};
  std::uint32_t vertices = 0;
};

inline std::vector<Draw> Draws(const ui::UiDrawList& list) {
  std::vector<Draw> out;
  for (const ui::UiDrawCommand& c : list.Commands()) {
    Draw d;
    d.effect = static_cast<std::uint32_t>(list.States()[c.drawIndex].effect);
    d.vertices = c.vertexCount;
    d.colour = list.Vertices()[c.firstVertex].colour;
    for (std::uint32_t i = 0; i < c.vertexCount; ++i) {
      const glm::vec2 p = list.Vertices()[c.firstVertex + i].position;
      d.min = glm::min(d.min, p);
      d.max = glm::max(d.max, p);
    }
    out.push_back(d);
  }
  return out;
}

// The fills covering the rectangle (min x, min y, max x, max y) to within
// `tolerance` pixels at each edge.
inline std::vector<Draw> FillsAt(const std::vector<Draw>& draws, glm::vec4 r, float tolerance = 0.01f) {
  std::vector<Draw> out;
  for (const Draw& d : draws)
    if (d.effect == ui::kUiEffectFill && std::fabs(d.min.x - r.x) < tolerance && std::fabs(d.min.y - r.y) < tolerance &&
        std::fabs(d.max.x - r.z) < tolerance && std::fabs(d.max.y - r.w) < tolerance)
      out.push_back(d);
  return out;
}

// The texts lying inside a rectangle (a glyph may reach a little above or
// below).
inline std::vector<Draw> TextsIn(const std::vector<Draw>& draws, glm::vec4 r) {
  std::vector<Draw> out;
  for (const Draw& d : draws)
    if (d.effect == ui::kUiEffectText && d.min.x >= r.x - 0.5f && d.max.x <= r.z + 0.5f && d.min.y >= r.y - 4.0f &&
        d.max.y <= r.w + 4.0f)
      out.push_back(d);
  return out;
}

}  // namespace hv::game::test_pages
