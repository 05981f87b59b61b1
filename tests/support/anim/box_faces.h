// The faces of an axis-aligned box for the synthetic models' writers: six
// faces of four corners, each corner with its face's normal and a uv of 0 or
// 1, and two triangles a face wound outward. No GoogleTest calls here.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv::test {

// The box from `low` to `high`: `corner(position, normal, uv)` is called for
// each of the 24 corners in order, and the 36 indices (the corners counted
// from `first`) are appended to `indices`.
template <typename Corner>
void BoxFaces(const glm::vec3& low, const glm::vec3& high, std::uint16_t first, Corner&& corner,
              std::vector<std::uint16_t>& indices) {
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      glm::vec3 normal(0.0f);
      normal[axis] = side == 0 ? -1.0f : 1.0f;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (int c = 0; c < 4; ++c) {
        glm::vec3 p;
        p[axis] = side == 0 ? low[axis] : high[axis];
        p[u] = (c == 1 || c == 2) ? high[u] : low[u];
        p[v] = c >= 2 ? high[v] : low[v];
        corner(p, normal, glm::vec2((c == 1 || c == 2) ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f));
      }
      const auto at = [first](int i) { return static_cast<std::uint16_t>(first + i); };
      if (side == 1) {
        indices.insert(indices.end(), {at(0), at(1), at(2), at(0), at(2), at(3)});
      } else {
        indices.insert(indices.end(), {at(0), at(2), at(1), at(0), at(3), at(2)});
      }
      first = static_cast<std::uint16_t>(first + 4);
    }
  }
}

}  // namespace hv::test
