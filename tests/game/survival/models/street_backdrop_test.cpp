// The street backdrop: the same geometry on every call, the building rows
// from the fixed-seed sequence, the box list, and the ground around the open
// street strip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/mesh_checks.h"
#include "game/survival/models/street_backdrop.h"

namespace hv::game {
namespace {

// A building as the rows' rule places it, with its transform written out by
// hand (end-row boxes turned a quarter about +Y: local X along street -Z,
// local Z along street X).
struct Reference {
  glm::mat4 transform{1.0f};
  glm::vec3 half{0.0f};
};

std::vector<Reference> ReferenceBoxes() {
  std::uint32_t state = 24301;
  const auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  std::vector<Reference> out;
  for (const double s : {1.0, -1.0}) {
    for (double z = -80.0; z < 280.0;) {
      const double l = 16 + 12 * draw(), h = 12 + 12 * draw();
      const double x = 6 * s + (s > 0 ? 48.0 : -50.0) + 4 * s * draw();
      Reference r;
      r.transform[3] = glm::vec4(static_cast<float>(x), static_cast<float>(h / 2), static_cast<float>(z + l / 2), 1);
      r.half = glm::vec3(6.0f, static_cast<float>(h / 2), static_cast<float>(l / 2));
      out.push_back(r);
      z += l;
    }
  }
  for (const double rowZ : {-86.0, 286.0}) {
    for (double x = -62.0; x < 60.0;) {
      const double l = 16 + 12 * draw(), h = 12 + 12 * draw();
      Reference r;
      r.transform[0] = glm::vec4(0, 0, -1, 0);
      r.transform[2] = glm::vec4(1, 0, 0, 0);
      r.transform[3] = glm::vec4(static_cast<float>(x + l / 2), static_cast<float>(h / 2), static_cast<float>(rowZ), 1);
      r.half = glm::vec3(6.0f, static_cast<float>(h / 2), static_cast<float>(l / 2));
      out.push_back(r);
      x += l;
    }
  }
  return out;
}

struct Backdrop {
  MeshBuilder builder;
  int boxes = 0;
  int ground = 0;
};

void Build(Backdrop& b, std::vector<BackdropBox>* list) {
  b.boxes = b.builder.AddSubset(4, false);
  b.ground = b.builder.AddSubset(9, false);
  BuildStreetBackdrop(b.builder, b.boxes, b.ground, list);
}

// A box's transform back from its record.
glm::mat4 Transform(const BackdropBox& box) { return glm::inverse(box.inverse); }

TEST(StreetBackdrop, IsTheSameWithAndWithoutAListAndAppendsToTheList) {
  Backdrop with, without;
  BackdropBox earlier;
  earlier.halfExtents = glm::vec3(1, 2, 3);
  std::vector<BackdropBox> list = {earlier};
  Build(with, &list);
  Build(without, nullptr);
  const auto& a = with.builder.mesh.vertices;
  const auto& b = without.builder.mesh.vertices;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vertex)), 0);
  EXPECT_EQ(with.builder.subsetIndices, without.builder.subsetIndices);
  ASSERT_GT(list.size(), 1u);
  EXPECT_EQ(list[0].halfExtents, glm::vec3(1, 2, 3));
  EXPECT_EQ(list[0].inverse, glm::mat4(1.0f));
  // Three ground quads, then twelve triangles a box.
  EXPECT_EQ(a.size(), 18u + 36u * (list.size() - 1));
  EXPECT_EQ(with.builder.subsetIndices[with.ground].size(), 18u);
  EXPECT_EQ(with.builder.subsetIndices[with.boxes].size(), 36u * (list.size() - 1));
}

TEST(StreetBackdrop, TheFirstBoxOfTheRightRowComesFromThreeDrawsOfTheSeed) {
  Backdrop b;
  std::vector<BackdropBox> list;
  Build(b, &list);
  ASSERT_FALSE(list.empty());
  const glm::mat4 m = Transform(list[0]);
  EXPECT_NEAR(list[0].halfExtents.z * 2, 23.848f, 1e-3f);
  EXPECT_NEAR(list[0].halfExtents.y * 2, 17.649f, 1e-3f);
  EXPECT_EQ(list[0].halfExtents.x, 6.0f);
  EXPECT_NEAR(m[3].x, 57.661f, 1e-3f);
  EXPECT_NEAR(m[3].y, 17.649f / 2, 1e-3f);
  EXPECT_NEAR(m[3].z, -68.076f, 1e-3f);
}

TEST(StreetBackdrop, EachRecordUndoesItsBoxTransform) {
  Backdrop b;
  std::vector<BackdropBox> list;
  Build(b, &list);
  const std::vector<Reference> reference = ReferenceBoxes();
  ASSERT_EQ(list.size(), reference.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const glm::mat4 product = list[i].inverse * reference[i].transform;
    for (int c = 0; c < 4; ++c) {
      // The last column carries float rounding of offsets up to 300 m.
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, c == 3 ? 2e-4f : 1e-5f) << c << r;
    }
    EXPECT_NEAR(glm::length(list[i].halfExtents - reference[i].half), 0.0f, 1e-4f);
  }
}

// One row as the records must show it: boxes whose local Z runs along
// `along` (street Z or X), laid end to end from `start` until one starts at
// or past `bound`.
struct Row {
  const char* name;
  glm::vec3 along;
  float start;
  float bound;
};

TEST(StreetBackdrop, RowsAreContiguousAndEndAtTheFirstBoxPastTheirBound) {
  Backdrop b;
  std::vector<BackdropBox> list;
  Build(b, &list);
  // In build order: right, left, near end, far end.
  const Row rows[4] = {{"right", {0, 0, 1}, -80.0f, 280.0f},
                       {"left", {0, 0, 1}, -80.0f, 280.0f},
                       {"near end", {1, 0, 0}, -62.0f, 60.0f},
                       {"far end", {1, 0, 0}, -62.0f, 60.0f}};
  std::size_t next = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    float position = row.start;
    int count = 0;
    while (position < row.bound) {
      ASSERT_LT(next, list.size());
      const BackdropBox& box = list[next++];
      const glm::mat4 m = Transform(box);
      const float length = box.halfExtents.z * 2;
      const float height = box.halfExtents.y * 2;
      EXPECT_NEAR(glm::length(glm::vec3(m[2]) - row.along), 0.0f, 1e-5f);
      EXPECT_NEAR(m[3].y, height / 2, 1e-4f);  // stands on the ground
      EXPECT_GE(height, 12.0f);
      EXPECT_LT(height, 24.0f);
      EXPECT_GE(length, 16.0f);
      EXPECT_LT(length, 28.0f);
      EXPECT_EQ(box.halfExtents.x, 6.0f);
      const float centre = glm::dot(glm::vec3(m[3]), row.along);
      EXPECT_NEAR(centre - length / 2, position, 1e-3f);
      position = centre + length / 2;
      ++count;
    }
    EXPECT_GE(position, row.bound);
    EXPECT_GT(count, 1);
  }
  EXPECT_EQ(next, list.size());
  // The side rows' x spans and the end rows' z.
  for (const BackdropBox& box : list) {
    const glm::vec3 c = glm::vec3(Transform(box)[3]);
    if (std::abs(c.z + 86.0f) < 1e-3f || std::abs(c.z - 286.0f) < 1e-3f) continue;
    if (c.x > 0) {
      EXPECT_GE(c.x, 54.0f);
      EXPECT_LT(c.x, 58.0f);
    } else {
      EXPECT_LE(c.x, -56.0f);
      EXPECT_GT(c.x, -60.0f);
    }
  }
}

TEST(StreetBackdrop, TheGroundLeavesTheStreetStripOpen) {
  Backdrop b;
  Build(b, nullptr);
  const std::vector<std::uint32_t>& ground = b.builder.subsetIndices[b.ground];
  const auto& v = b.builder.mesh.vertices;
  for (const std::uint32_t i : ground) {
    EXPECT_FLOAT_EQ(v[i].position.y, -0.03f);
    EXPECT_EQ(v[i].normal, glm::vec3(0, 1, 0));
  }
  // Covered when some ground triangle holds the point in x, z.
  const auto covered = [&](float x, float z) {
    int hits = 0;
    for (std::size_t t = 0; t + 2 < ground.size(); t += 3) {
      const glm::vec2 p(x, z);
      glm::vec2 c[3];
      for (int k = 0; k < 3; ++k) c[k] = glm::vec2(v[ground[t + k]].position.x, v[ground[t + k]].position.z);
      float s[3];
      for (int k = 0; k < 3; ++k) {
        const glm::vec2 e = c[(k + 1) % 3] - c[k], q = p - c[k];
        s[k] = e.x * q.y - e.y * q.x;
      }
      if ((s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0)) ++hits;
    }
    return hits;
  };
  const glm::vec2 open[] = {{0, 0}, {-17.9f, -99.9f}, {11.9f, 189.9f}, {-17.9f, 189.9f}, {0, 100}, {11.9f, -99.9f}};
  for (const glm::vec2 p : open) EXPECT_EQ(covered(p.x, p.y), 0) << p.x << "," << p.y;
  const glm::vec2 ground_points[] = {{12.1f, 0},      {-18.1f, 0},  {0, 190.1f}, {69.9f, 299.9f}, {-79.9f, -99.9f},
                                     {-17.9f, 299.9f}, {69.9f, -99.9f}, {40, 150}};
  for (const glm::vec2 p : ground_points) EXPECT_EQ(covered(p.x, p.y), 1) << p.x << "," << p.y;
  // Nothing beyond the ground's outer edges.
  for (const glm::vec2 p : {glm::vec2(0, -100.1f), glm::vec2(70.1f, 0), glm::vec2(-80.1f, 0), glm::vec2(0, 300.1f)}) {
    EXPECT_EQ(covered(p.x, p.y), 0) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace hv::game
