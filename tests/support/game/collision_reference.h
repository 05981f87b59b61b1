// Collision meshes for tests and benchmarks: triangles and quads appended in
// world space, a mesh of one surface, and brute-force answers to the mesh's
// queries (every triangle tested, no grid), the reference of the differential
// tests and benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/stages/collision_mesh.h"

namespace hv::test {

using game::CollisionMesh;
using game::Contact;
using game::RayHit;
using Triangle = CollisionMesh::Triangle;
using game::ClosestPointOnTriangleEdges;
using game::PointInTriangle;
using game::SweepSphereEdge;
using game::SweepSphereVertex;

// Appends the triangle (corners in world space); a degenerate one is left out.
inline void AddTriangle(std::vector<Triangle>& out, glm::vec3 a, glm::vec3 b, glm::vec3 c,
                        std::uint32_t leafAttribute = 0) {
  // The identity matrix leaves the corners where they are, so the stored triangle is in the same
  // world space as the arguments. `t` is only appended when the conversion accepts it.
  GeomTriangle g;
  g.a = a;
  g.b = b;
  g.c = c;
  g.leafAttribute = leafAttribute;
  Triangle t;
  if (game::MakeCollisionTriangle(g, glm::mat4(1.0f), t)) out.push_back(t);
}

// The quad a, b, c, d as two triangles; it faces the side from which the
// corners run counter-clockwise.
inline void AddQuad(std::vector<Triangle>& out, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
  // Both halves share the diagonal a-c and keep the turning order, so on a flat quad their normals
  // agree. With the order reversed the quad would face the other way and culled rays would pass
  // through it.
  AddTriangle(out, a, b, c);
  AddTriangle(out, a, c, d);
}

// A mesh of one surface holding `triangles` (which must outlive the call only).
inline CollisionMesh& BuildMesh(CollisionMesh& mesh, const std::vector<Triangle>& triangles) {
  // The order matters: the surface is added to the cleared mesh, the triangles are appended under
  // the index AddSurface returned, and the grid is built last, over the complete triangle list.
  mesh.Clear();
  const CollisionMesh::TriangleList lists[] = {{&triangles, mesh.AddSurface("scene")}};
  mesh.AppendTriangleLists(lists);
  mesh.BuildGrid();
  return mesh;
}

// Cells are one unit wide. Floor is needed for negative coordinates: -0.5 lies in cell -1, while a
// plain cast would give 0 and merge two cells.
inline std::int64_t Cell(float v) { return static_cast<std::int64_t>(std::floor(v)); }

// Returns the indices of triangles on enabled surfaces whose bounds touch or overlap the box,
// ordered by first cell x, then z, then index. With min at x 1.5, z 2.2 and a triangle starting at
// x -0.3, z 4.7, the sort key is (max(1, -1), max(2, 4)) = (1, 4).
inline std::vector<std::uint32_t> BruteBox(const CollisionMesh& mesh, glm::vec3 min, glm::vec3 max) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> found;
  for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (mesh.surfaceEnabled[t.surface] == 0) continue;
    if (min.x <= t.boundsMax.x && t.boundsMin.x <= max.x && min.y <= t.boundsMax.y && t.boundsMin.y <= max.y &&
        min.z <= t.boundsMax.z && t.boundsMin.z <= max.z) {
      // The first cell of the query's x-major walk that holds the triangle.
      found.emplace_back(std::max(Cell(min.x), Cell(t.boundsMin.x)), std::max(Cell(min.z), Cell(t.boundsMin.z)), i);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::uint32_t> out;
  for (const auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

// Solves for the barycentric u, v and the distance along `d` (in lengths of `d`) per triangle.
// `hit` is left untouched when nothing is found.
inline bool BruteRay(const CollisionMesh& mesh, glm::vec3 o, glm::vec3 d, float maxDistance, bool cull, RayHit& hit) {
  float best = maxDistance;
  bool found = false;
  for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (mesh.surfaceEnabled[t.surface] == 0) continue;
    // Culling drops triangles whose normal does not point against the ray; leaf attribute bit
    // 0x200 exempts a triangle from it.
    if (cull && (t.leafAttribute & 0x200) == 0 && glm::dot(t.normal, d) >= 0.0f) continue;
    const glm::vec3 e1 = t.p1 - t.p0, e2 = t.p2 - t.p0, h = glm::cross(d, e2);
    const float det = glm::dot(e1, h);
    // A determinant near zero means the ray runs parallel to the triangle's plane, and the
    // divisions below would blow up.
    if (std::abs(det) < 1e-9f) continue;
    const glm::vec3 s = o - t.p0;
    const float u = glm::dot(s, h) / det;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) / det;
    const float dist = glm::dot(e2, q) / det;
    // The strict `<` keeps the lower index when two triangles are equally far, and excludes a hit
    // at exactly maxDistance. The negated form also rejects a distance that is NaN.
    if (u < 0 || u > 1 || v < 0 || u + v > 1 || !(dist >= 0 && dist < best)) continue;
    best = dist;
    found = true;
    hit.distance = dist;
    hit.triangle = i;
  }
  return found;
}

// Contacts of a resting sphere, nearest first. The key is the squared distance: a centre 0.3 above
// a face gives 0.09. The last field is 0 for a face and 1 for an edge or corner.
inline std::vector<Contact> BruteContacts(const CollisionMesh& mesh, glm::vec3 c, float r) {
  std::vector<Contact> out;
  for (const std::uint32_t i : BruteBox(mesh, c - glm::vec3(r + 0.01f), c + glm::vec3(r + 0.01f))) {
    const Triangle& t = mesh.triangles[i];
    const float s = glm::dot(c - t.p0, t.normal);
    // `s` is the signed distance to the plane, so a sphere whose centre is behind the triangle
    // makes no contact with it.
    if (s < 0 || s > r) continue;
    if (PointInTriangle(c - t.normal * s, t)) {
      out.push_back({s * s, c - t.normal * s, t.normal, 0});
      continue;
    }
    const glm::vec3 q = ClosestPointOnTriangleEdges(c, t);
    const float d2 = glm::dot(c - q, c - q);
    if (r * r > d2) out.push_back({d2, q, glm::normalize(c - q), 1});
  }
  std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
  return out;
}

// Sorts by a key with two ranges. A sphere that already overlaps at the start gets a negative one
// (r 0.5, s 0.2 gives -0.3), so it precedes the hits on the way, whose key is the squared distance
// travelled (move of length 4, time 0.25 gives 16 * 0.0625 = 1).
inline std::vector<Contact> BruteSweep(const CollisionMesh& mesh, glm::vec3 start, glm::vec3 end, float r) {
  std::vector<Contact> out;
  const glm::vec3 move = end - start;
  const glm::vec3 reach(r + 0.01f);
  for (const std::uint32_t i : BruteBox(mesh, glm::min(start, end) - reach, glm::max(start, end) + reach)) {
    const Triangle& t = mesh.triangles[i];
    const float s = glm::dot(start - t.p0, t.normal);
    if (s < 0) continue;
    if (s < r) {
      if (PointInTriangle(start - t.normal * s, t)) {
        out.push_back({s - r, {}, t.normal, 0});
        continue;
      }
      const float dist = glm::length(start - ClosestPointOnTriangleEdges(start, t));
      if (dist < r) {
        out.push_back({dist - r, {}, {}, 1});
        continue;
      }
    }
    // 2 stands for no hit, since real times lie between 0 and 1.
    float time = 2.0f;
    std::uint8_t edge = 1;
    if (s >= r && glm::dot(move, t.normal) < 0) {
      // The moment the centre is `r` away from the plane: s 2, r 0.5 and an approach of 3 per move
      // give 1.5 / 3 = 0.5.
      const float ft = (s - r) / -glm::dot(move, t.normal);
      if (ft <= 1 && PointInTriangle(start + ft * move - t.normal * r, t)) {
        time = ft;
        edge = 0;
      }
    }
    // Edges and corners matter only when the face was missed; the earliest of their times wins.
    if (time > 1) {
      float h = 0;
      const glm::vec3 corners[3] = {t.p0, t.p1, t.p2};
      for (int k = 0; k < 3; ++k) {
        if (SweepSphereEdge(start, move, r, corners[k], corners[(k + 1) % 3], h) && h < time) time = h;
        if (SweepSphereVertex(start, move, r, corners[k], h) && h < time) time = h;
      }
    }
    if (time <= 1) out.push_back({glm::dot(move, move) * time * time, {}, {}, edge});
  }
  // The stable sort leaves contacts with equal keys in BruteBox's order.
  std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
  return out;
}

}  // namespace hv::test
