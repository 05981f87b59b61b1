/*
 * Turns a list of axis-aligned boxes into the bytes of a model file and of a geometry file. Both
 * start from the same mesh, built afresh for each call, in which a box's top face is kept apart
 * from its other five, so what is drawn and what is stood on match as long as both get the same
 * boxes. The calls without arguments use the built-in street.
 */
#include "support/vfs/synthetic_street.h"

#include <array>

#include <glm/common.hpp>

#include "support/formats/fmdl_writer.h"
#include "support/formats/geom_writer.h"

namespace hv::test {

std::vector<StreetBox> NightStreetBoxes() {
  return {
      {{-20.0f, -0.5f, 20.0f}, {14.0f, 0.0f, 200.0f}},  // the ground
      {{-6.5f, 0.0f, 40.0f}, {-4.7f, 1.45f, 44.4f}},    // three parked cars
      {{3.0f, 0.0f, 72.0f}, {4.8f, 1.5f, 76.5f}},
      {{-6.4f, 0.0f, 120.0f}, {-4.6f, 1.4f, 124.3f}},
      {{12.0f, 0.0f, 20.0f}, {12.3f, 2.5f, 200.0f}},  // the wall line
  };
}

// Indices are offset by the corners already in the list, so boxes can share one list. They are 16
// bits wide, which limits a list to 65536 corners, or 8192 boxes.
void AppendBoxQuads(const StreetBox& box, std::vector<glm::vec3>& corners,
                    std::vector<std::array<std::uint16_t, 4>>& quads) {
  const glm::vec3 lo = box.lo, hi = box.hi;
  const auto first = static_cast<std::uint16_t>(corners.size());
  for (const glm::vec3& c : {glm::vec3{lo.x, lo.y, lo.z}, glm::vec3{hi.x, lo.y, lo.z}, glm::vec3{hi.x, hi.y, lo.z},
                             glm::vec3{lo.x, hi.y, lo.z}, glm::vec3{lo.x, lo.y, hi.z}, glm::vec3{hi.x, lo.y, hi.z},
                             glm::vec3{hi.x, hi.y, hi.z}, glm::vec3{lo.x, hi.y, hi.z}})
    corners.push_back(c);
  // Corners 0 to 3 lie at the low z and 4 to 7 at the high z. The top must stay last, since
  // BuildStreetMesh tells it from the sides by its place alone. For a second box (first = 8) it
  // becomes {11, 15, 14, 10}.
  constexpr std::uint16_t kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                          {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
  for (const auto& q : kQuads) {
    quads.push_back({static_cast<std::uint16_t>(first + q[0]), static_cast<std::uint16_t>(first + q[1]),
                     static_cast<std::uint16_t>(first + q[2]), static_cast<std::uint16_t>(first + q[3])});
  }
}

namespace {

struct StreetMesh {
  std::vector<glm::vec3> corners;
  std::vector<std::array<std::uint16_t, 4>> tops, sides;
};

StreetMesh BuildStreetMesh(const std::vector<StreetBox>& boxes) {
  StreetMesh m;
  for (const StreetBox& box : boxes) {
    // A fresh list for each box, so that its last quad is this box's top; the corners go on
    // growing across boxes.
    std::vector<std::array<std::uint16_t, 4>> quads;
    AppendBoxQuads(box, m.corners, quads);
    m.tops.push_back(quads.back());
    m.sides.insert(m.sides.end(), quads.begin(), quads.end() - 1);
  }
  return m;
}

}  // namespace

Bytes StreetModel() { return StreetModel(NightStreetBoxes()); }
Bytes StreetGeometry() { return StreetGeometry(NightStreetBoxes()); }

Bytes StreetModel(const std::vector<StreetBox>& boxes) {
  const StreetMesh m = BuildStreetMesh(boxes);
  FmdlWriter w;
  w.AddMaterial("street", 0, {}, {});
  std::vector<std::array<float, 3>> positions;
  for (const glm::vec3& c : m.corners) positions.push_back({c.x, c.y, c.z});
  // The file stores a triangle clockwise seen from its front.
  std::vector<std::uint16_t> triangles;
  for (const auto* list : {&m.tops, &m.sides}) {
    // Swapping the last two corners of each triangle reverses the quads' counter-clockwise order:
    // the top {3, 7, 6, 2} gives (3, 6, 7) and (3, 2, 6).
    for (const auto& q : *list) triangles.insert(triangles.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
  }
  w.AddSimpleMesh(positions, triangles, 0);
  glm::vec3 lo(0.0f), hi(0.0f);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // The first box replaces the zero start, or the origin would count as part of the street: its
    // low z would be 0 instead of 20. With no boxes the bounds stay zero.
    lo = i == 0 ? boxes[i].lo : glm::min(lo, boxes[i].lo);
    hi = i == 0 ? boxes[i].hi : glm::max(hi, boxes[i].hi);
  }
  w.SetBounds({hi.x, hi.y, hi.z}, {lo.x, lo.y, lo.z});
  return w.Write().bytes;
}

Bytes StreetGeometry(const std::vector<StreetBox>& boxes) {
  const StreetMesh m = BuildStreetMesh(boxes);
  const auto leaf = [&](const std::vector<std::array<std::uint16_t, 4>>& quads, std::uint16_t attribute,
                        std::uint64_t flags) {
    GeomNodeSpec node;
    // Each leaf takes the whole corner list, the unused ones too, so the quads' indices hold
    // without renumbering.
    node.vertices = m.corners;
    for (const auto& q : quads) node.faces.push_back({q[0], q[1], q[2], q[3], attribute});
    node.flags = flags;
    return node;
  };
  GeomNodeSpec root;
  root.inner = true;
  root.children.push_back(leaf(m.tops, GeomMaterialAttribute(0), 0));
  root.children.push_back(leaf(m.sides, 1, 0x100));
  GeomFileLayout layout;
  layout.records.push_back({{root}, {0x51}});
  return WriteGeomFile(layout).bytes;
}

}  // namespace hv::test
