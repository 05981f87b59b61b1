#include "game/survival/models/outline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <glm/geometric.hpp>

namespace hv::game {
namespace {

float Cross(glm::vec2 a, glm::vec2 b) { return Cross2D(a.x, a.y, b.x, b.y); }

// The unit left normal of an edge; zero for an edge of length 1e-9 or less.
glm::vec2 LeftNormal(glm::vec2 edge) {
  const float length = glm::length(edge);
  if (length <= 1e-9f) return glm::vec2(0.0f);
  return glm::vec2(-edge.y, edge.x) / length;
}

}  // namespace

float OutlineArea(const std::vector<glm::vec2>& outline) {
  const std::size_t n = outline.size();
  float twice = 0.0f;
  for (std::size_t i = 1; i <= n; ++i) {
    const glm::vec2 a = outline[i - 1];
    const glm::vec2 b = outline[i % n];
    twice += Cross2D(a.x, a.y, b.x, b.y);
  }
  return 0.5f * twice;
}

std::vector<glm::vec2> InsetOutline(const std::vector<glm::vec2>& outline, float distance) {
  const std::size_t n = outline.size();
  std::vector<glm::vec2> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The neighbours are the nearest points that do not coincide with this
    // one: a repeated point then insets like the corner it repeats (taking
    // the coincident neighbour itself would leave one normal and move the
    // point up to 1 / 0.35 distances along the wrong edge).
    const glm::vec2 c = outline[i];
    std::size_t back = 1;
    while (back < n && glm::length(c - outline[(i + n - back) % n]) <= 1e-9f) ++back;
    std::size_t ahead = 1;
    while (ahead < n && glm::length(outline[(i + ahead) % n] - c) <= 1e-9f) ++ahead;
    const glm::vec2 p = outline[(i + n - back % n) % n];
    const glm::vec2 q = outline[(i + ahead) % n];
    const glm::vec2 in = LeftNormal(c - p);
    const glm::vec2 outNormal = LeftNormal(q - c);
    const glm::vec2 sum = in + outNormal;
    const glm::vec2 m = glm::length(sum) > 1e-6f ? glm::normalize(sum) : in;
    out.push_back(c + m * distance / std::max(0.35f, glm::dot(in, m)));
  }
  return out;
}

bool InsideTriangle2D(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
  return Cross(b - a, p - a) > 1e-9f && Cross(c - b, p - b) > 1e-9f && Cross(a - c, p - c) > 1e-9f;
}

std::vector<std::uint32_t> TriangulateOutline(const std::vector<glm::vec2>& outline) {
  std::vector<std::uint32_t> triangles;
  const std::size_t n = outline.size();
  if (n < 3) return triangles;
  triangles.reserve((n - 2) * 3);
  std::vector<std::uint32_t> corners(n);
  for (std::size_t i = 0; i < n; ++i) corners[i] = static_cast<std::uint32_t>(i);

  while (corners.size() > 3) {
    const std::size_t count = corners.size();
    bool clipped = false;
    for (std::size_t k = 0; k < count && !clipped; ++k) {
      const std::uint32_t prev = corners[(k + count - 1) % count];
      const std::uint32_t cur = corners[k];
      const std::uint32_t next = corners[(k + 1) % count];
      const glm::vec2 a = outline[prev];
      const glm::vec2 b = outline[cur];
      const glm::vec2 c = outline[next];
      if (Cross(b - a, c - b) <= 1e-10f) continue;  // not a left turn
      bool empty = true;
      for (const std::uint32_t other : corners) {
        if (other == prev || other == cur || other == next) continue;
        if (InsideTriangle2D(outline[other], a, b, c)) {
          empty = false;
          break;
        }
      }
      if (!empty) continue;
      triangles.insert(triangles.end(), {prev, cur, next});
      corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(k));
      clipped = true;
    }
    if (!clipped) {
      // No ear: what is left is not a simple counter-clockwise polygon.
      for (std::size_t i = 2; i < count; ++i) triangles.insert(triangles.end(), {corners[0], corners[i - 1], corners[i]});
      return triangles;
    }
  }
  triangles.insert(triangles.end(), {corners[0], corners[1], corners[2]});
  return triangles;
}

}  // namespace hv::game
