/*
 * Cuts a tower part out of the street's tenement by height, turns it into street space and closes
 * the open right-hand sides of its front. BuildTowerPart runs CutTower as a cache edit; that
 * surveys the front of the whole uncut mesh, then passes the triangles of each range through
 * Cutter, which keeps, clips or drops them. After a range's triangles, AddSides goes over the
 * indices just written and asks SideDepth how far back each right edge must reach. Selection and
 * clipping work in model coordinates, survey and sides in street space, with TenementToStreet as
 * the bridge.
 */
#include "game/survival/street/street_tower.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/survival/street/range_triangles.h"
#include "render/models/model_cache.h"
#include "render/textures/texture_manager.h"

namespace hv::game {
namespace {

// The part of the model that becomes the tower, tested on a triangle's
// centroid in model coordinates.
bool InTenement(const glm::vec3& c) {
  return c.x >= 11.0f && c.x <= 19.6f && c.y >= -2.0f && c.y <= 40.0f && c.z >= -2.6f && c.z <= 33.9f;
}

glm::vec3 Centroid(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2) {
  return p0 / 3.0f + p1 / 3.0f + p2 / 3.0f;
}

constexpr float kFacing = 0.98f;  // street normal z of a front face

// The door hole of the base, in model coordinates; the doorway mesh fills it.
constexpr glm::vec3 kDoorMin{14.44f, 0.17f, 17.91f};
// In street space this box spans x -1.18 to -0.02, y 0.17 to 2.49 and z 21.39 to 21.55.
constexpr glm::vec3 kDoorMax{14.6f, 2.49f, 19.07f};

// The comparisons are strict, so a triangle that merely meets a face of the box is not cut.
bool TouchesDoor(const glm::vec3& lo, const glm::vec3& hi) {
  return lo.x < kDoorMax.x && lo.y < kDoorMax.y && lo.z < kDoorMax.z && hi.x > kDoorMin.x && hi.y > kDoorMin.y &&
         hi.z > kDoorMin.z;
}

// Gathers the new mesh across the ranges. `source` is the mesh being edited, so its vertices must
// stay in place until the last triangle is through; `remap` holds -1 for a vertex not yet taken.
struct Cutter {
  const MeshData& source;
  TowerSlab slab;
  bool doorHole;
  std::vector<std::int64_t> remap;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;

  std::uint32_t Keep(std::size_t v) {
    if (remap[v] < 0) {
      remap[v] = static_cast<std::int64_t>(vertices.size());
      TenementToStreet(vertices.emplace_back(), source.vertices[v]);
    }
    return static_cast<std::uint32_t>(remap[v]);
  }

  // Makes a fan from the first corner, which requires a convex polygon; a clipped triangle stays
  // one. Five corners give three triangles. The vertices are new, not shared through `remap`,
  // since clipping makes corners the source lacks.
  void Emit(const std::vector<Vertex>& polygon) {
    if (polygon.size() < 3) return;
    const auto b = static_cast<std::uint32_t>(vertices.size());
    for (const Vertex& v : polygon) TenementToStreet(vertices.emplace_back(), v);
    for (std::uint32_t i = 1; i + 1 < polygon.size(); ++i) indices.insert(indices.end(), {b, b + i, b + i + 1});
  }

  void Triangle(std::size_t i0, std::size_t i1, std::size_t i2) {
    const glm::vec3& p0 = source.vertices[i0].position;
    const glm::vec3& p1 = source.vertices[i1].position;
    const glm::vec3& p2 = source.vertices[i2].position;
    // The whole triangle is judged before any clipping, so the tower parts agree on which
    // triangles belong to the tenement and their cut edges meet.
    if (!InTenement(Centroid(p0, p1, p2))) return;
    const glm::vec3 lo = glm::min(glm::min(p0, p1), p2);
    const glm::vec3 hi = glm::max(glm::max(p0, p1), p2);
    // Touching a limit of the slab is not enough, which keeps pieces without height out.
    if (slab.lowest >= hi.y || lo.y >= slab.highest) return;
    const bool door = doorHole && TouchesDoor(lo, hi);
    // The usual case: a triangle wholly inside the slab and clear of the door keeps its shared
    // vertices.
    if (lo.y >= slab.lowest && hi.y <= slab.highest && !door) {
      const std::uint32_t a = Keep(i0), b = Keep(i1), c = Keep(i2);
      indices.insert(indices.end(), {a, b, c});
      return;
    }
    std::vector<Vertex> polygon = {source.vertices[i0], source.vertices[i1], source.vertices[i2]};
    std::vector<Vertex> piece;
    if (slab.lowest > lo.y) {
      ClipPolygon(piece, polygon, 1, slab.lowest, false);
      polygon.swap(piece);
    }
    if (hi.y > slab.highest && !polygon.empty()) {
      ClipPolygon(piece, polygon, 1, slab.highest, true);
      polygon.swap(piece);
    }
    if (polygon.empty()) return;
    if (!door) {
      Emit(polygon);
      return;
    }
    // Peel off what lies beyond each face of the box; the rest is inside.
    for (int axis = 0; axis < 3 && !polygon.empty(); ++axis) {
      // The part below the box's minimum on this axis is kept and the remainder goes on, then the
      // same for the maximum. The pieces do not overlap, and what is left after three axes is
      // never emitted, which makes the hole.
      ClipPolygon(piece, polygon, axis, kDoorMin[axis], true);
      Emit(piece);
      ClipPolygon(piece, polygon, axis, kDoorMin[axis], false);
      polygon.swap(piece);
      if (polygon.empty()) break;
      ClipPolygon(piece, polygon, axis, kDoorMax[axis], false);
      Emit(piece);
      ClipPolygon(piece, polygon, axis, kDoorMax[axis], true);
      polygon.swap(piece);
    }
  }

  // Adds the sides of the front triangles in indices[start, end); returns
  // the number of side triangles.
  std::size_t AddSides(const std::vector<FrontRect>& fronts, std::size_t start, std::size_t end) {
    std::size_t sides = 0;
    for (std::size_t i = start; i + 2 < end; i += 3) {
      // Copies, because the insertions below can move the vertex list.
      const Vertex t[3] = {vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]};
      if (!(t[0].normal.z >= kFacing)) continue;
      const glm::vec3 &p0 = t[0].position, &p1 = t[1].position, &p2 = t[2].position;
      // Twice the signed area seen from the front, positive for counter-clockwise corners; a
      // sliver has no usable rate of change.
      const float det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
      if (!(std::abs(det) >= 1e-7f)) continue;
      // Rates of change along x of both texture pairs and the trailing pair.
      auto rate = [&](float a0, float a1, float a2) {
        return ((a1 - a0) * (p2.y - p0.y) - (a2 - a0) * (p1.y - p0.y)) / det;
      };
      const glm::vec2 g0{rate(t[0].uv0.x, t[1].uv0.x, t[2].uv0.x), rate(t[0].uv0.y, t[1].uv0.y, t[2].uv0.y)};
      const glm::vec2 g1{rate(t[0].uv1.x, t[1].uv1.x, t[2].uv1.x), rate(t[0].uv1.y, t[1].uv1.y, t[2].uv1.y)};
      const glm::vec2 g2{rate(t[0].uv2.x, t[1].uv2.x, t[2].uv2.x), rate(t[0].uv2.y, t[1].uv2.y, t[2].uv2.y)};
      for (int k = 0; k < 3; ++k) {
        const Vertex& a = t[k];
        const Vertex& b = t[(k + 1) % 3];
        const Vertex& c = t[(k + 2) % 3];
        // The edge is vertical within 2 mm, at least 2 cm high, and the third corner lies at least
        // 1 cm to its left.
        const bool rightEdge = std::abs(a.position.x - b.position.x) <= 0.002f &&
                               std::abs(a.position.y - b.position.y) >= 0.02f && c.position.x + 0.01f <= a.position.x;
        if (!rightEdge) continue;
        const float d = SideDepth(fronts, a, b);
        if (d <= 0.0f) continue;
        Vertex q[4] = {a, b, b, a};
        // Both front corners take the depth of `a`, so the quad's front and back edges stay
        // parallel even where the front leans slightly.
        q[1].position.z = a.position.z;
        q[2].position.z = a.position.z - d;
        q[3].position.z = a.position.z - d;
        for (Vertex& v : q) {
          v.normal = glm::vec3(1.0f, 0.0f, 0.0f);
          // The tangent's x part turns onto z, and w changes sign along with that turn.
          v.tangent = glm::vec4(0.0f, v.tangent.y, v.tangent.x, -v.tangent.w);
        }
        for (int j = 2; j < 4; ++j) {
          // Going back d changes the texture like going d to the left on the front, so the pattern
          // mirrors around the corner at the same scale.
          q[j].uv0 -= g0 * d;
          q[j].uv1 -= g1 * d;
          q[j].uv2 -= g2 * d;
        }
        // The side winds like its front. For a counter-clockwise triangle the right edge runs
        // upwards, and a, b, b, a would then wind towards -x, so the order is reversed.
        if ((det <= 0.0f) != (b.position.y > a.position.y)) {
          std::swap(q[0], q[3]);
          std::swap(q[1], q[2]);
        }
        const auto n = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), q, q + 4);
        indices.insert(indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
        sides += 2;
      }
    }
    return sides;
  }
};

}  // namespace

// The huge limits leave Base open below and Top open above. Storey is 13.93 - 10 = 3.93 high, and
// Top starts at the same 10 as Storey, so it fits straight onto Base or, raised by 3.93 per
// storey, onto a stack.
TowerSlab TowerSlabOf(TowerPart part) {
  switch (part) {
    case TowerPart::Base: return {-1e9f, 10.0f, "base"};
    case TowerPart::Storey: return {10.0f, 13.93f, "storey"};
    case TowerPart::Top: break;
  }
  return {10.0f, 1e9f, "top"};
}

std::string TowerPartKey(TowerPart part) {
  return std::string(kStreetSheetsModel) + "#street_tower_" + TowerSlabOf(part).name;
}

// A quarter turn about y plus a shift: the model's -x becomes the street's +z. The door's middle
// at z 18.49 lands at x -0.6. A pure turn keeps the winding, so w is copied unchanged.
void TenementToStreet(Vertex& out, const Vertex& v) {
  out = v;
  out.position = glm::vec3((v.position.z - 18.49f) - 0.6f, v.position.y, 35.99f - v.position.x);
  out.normal = glm::vec3(v.normal.z, v.normal.y, -v.normal.x);
  out.tangent = glm::vec4(v.tangent.z, v.tangent.y, -v.tangent.x, v.tangent.w);
}

// Fields not blended here come from `a`, as does the tangent's w, a sign that cannot be mixed.
// Where blended directions nearly cancel out, those of `a` remain instead of a division by almost
// zero.
void LerpVertex(Vertex& out, const Vertex& a, const Vertex& b, float t) {
  out = a;
  const float s = 1.0f - t;
  out.position = a.position * s + b.position * t;
  out.uv0 = a.uv0 * s + b.uv0 * t;
  out.uv1 = a.uv1 * s + b.uv1 * t;
  out.color = a.color * s + b.color * t;
  out.uv2 = a.uv2 * s + b.uv2 * t;
  const glm::vec3 normal = a.normal * s + b.normal * t;
  const glm::vec3 tangent = glm::vec3(a.tangent) * s + glm::vec3(b.tangent) * t;
  const float nn = glm::dot(normal, normal);
  const float tt = glm::dot(tangent, tangent);
  if (nn > 1e-12f) out.normal = normal / std::sqrt(nn);
  if (tt > 1e-12f) out.tangent = glm::vec4(tangent / std::sqrt(tt), a.tangent.w);
}

// Walks the edges, keeping corners on the wanted side and adding a point at each crossing. `out`
// and `in` must be different vectors, since `out` is cleared first. A corner exactly on the plane
// counts as inside for both directions, so the two halves meet there.
void ClipPolygon(std::vector<Vertex>& out, const std::vector<Vertex>& in, int axis, float value, bool keepBelow) {
  out.clear();
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex& a = in[i];
    const Vertex& b = in[(i + 1) % n];
    const float da = a.position[axis] - value;
    const float db = b.position[axis] - value;
    const bool aIn = keepBelow ? da <= 0.0f : da >= 0.0f;
    const bool bIn = keepBelow ? db <= 0.0f : db >= 0.0f;
    if (aIn) out.push_back(a);
    // The ends lie on different sides, so da - db is not zero. An edge from y 9 to y 12 cut at 10
    // has da -1 and db 2, giving t = 1/3.
    if (aIn != bIn) LerpVertex(out.emplace_back(), a, b, da / (da - db));
  }
  if (out.size() < 3) out.clear();
}

// Takes the front triangles of the tenement over its full height as boxes in street space, with
// the first corner's depth for the whole box.
std::vector<FrontRect> SurveyFront(const MeshData& mesh) {
  std::vector<FrontRect> fronts;
  for (const SubMesh& range : mesh.submeshes) {
    ForEachRangeTriangle(mesh, range, [&](std::size_t i0, std::size_t i1, std::size_t i2) {
      Vertex s[3];
      TenementToStreet(s[0], mesh.vertices[i0]);
      if (!(s[0].normal.z >= kFacing)) return;
      const glm::vec3& p0 = mesh.vertices[i0].position;
      const glm::vec3& p1 = mesh.vertices[i1].position;
      const glm::vec3& p2 = mesh.vertices[i2].position;
      if (!InTenement(Centroid(p0, p1, p2))) return;
      TenementToStreet(s[1], mesh.vertices[i1]);
      TenementToStreet(s[2], mesh.vertices[i2]);
      FrontRect r;
      r.minX = std::min({s[0].position.x, s[1].position.x, s[2].position.x});
      r.maxX = std::max({s[0].position.x, s[1].position.x, s[2].position.x});
      r.minY = std::min({s[0].position.y, s[1].position.y, s[2].position.y});
      r.maxY = std::max({s[0].position.y, s[1].position.y, s[2].position.y});
      r.z = s[0].position.z;
      fronts.push_back(r);
    });
  }
  return fronts;
}

// Looks 1 cm to the right of the edge. A recess at z 21.3 beside a front at 21.6 gives 0.3; with
// nothing there, or a step under 2 cm or of 1.2 m and more, the result is 0 and no side is made.
float SideDepth(const std::vector<FrontRect>& fronts, const Vertex& a, const Vertex& b) {
  const float ex = a.position.x + 0.01f;
  const float ymin = std::min(a.position.y, b.position.y);
  const float ymax = std::max(a.position.y, b.position.y);
  const float length = ymax - ymin;
  const float front = a.position.z;
  float back = front;
  for (const FrontRect& r : fronts) {
    if (!(r.minX <= ex && ex <= r.maxX)) continue;
    const float overlap = std::min(ymax, r.maxY) - std::max(ymin, r.minY);
    if (!(overlap > 0.01f)) continue;
    if (r.z >= front - 0.02f) {
      // A single rectangle must span 60 percent of the edge; overlaps are not added up.
      if (overlap >= 0.6f * length) return 0.0f;  // a neighbour as far forward covers it
    } else if (front - r.z < 1.2f) {
      back = std::min(back, r.z);
    }
  }
  const float d = front - back;
  return d < 0.02f ? 0.0f : d;
}

TowerCut CutTower(MeshData& mesh, TowerPart part, const std::string& key) {
  // Surveyed before the cut, so an edge newly made along the door hole normally finds the uncut
  // wall beside it and gets no side.
  const std::vector<FrontRect> fronts = SurveyFront(mesh);
  Cutter cut{mesh, TowerSlabOf(part), part == TowerPart::Base, std::vector<std::int64_t>(mesh.vertices.size(), -1),
             {}, {}};
  std::size_t sides = 0;
  for (SubMesh& range : mesh.submeshes) {
    const std::size_t start = cut.indices.size();
    ForEachRangeTriangle(mesh, range, [&](std::size_t i0, std::size_t i1, std::size_t i2) { cut.Triangle(i0, i1, i2); });
    // Run per range, so the sides land in the index span of the front they belong to, and before
    // the range's count is taken.
    sides += cut.AddSides(fronts, start, cut.indices.size());
    range.firstIndex = static_cast<std::uint32_t>(start);
    range.indexCount = static_cast<std::uint32_t>(cut.indices.size() - start);
    range.baseVertex = 0;
  }
  mesh.vertices = std::move(cut.vertices);
  mesh.indices = std::move(cut.indices);
  mesh.name = key;
  return {mesh.indices.size() / 3, sides};
}

// The key depends on the part alone. Sidedness and the material flag are set after the cache
// lookup, so they are applied again on later calls too.
const GpuMesh* BuildTowerPart(ModelCache& cache, TowerPart part, ModelHolds& holds) {
  const TowerSlab slab = TowerSlabOf(part);
  const std::string key = TowerPartKey(part);
  const ModelEntry* entry = holds.Take(cache, key, cache.GetEdited(kStreetSheetsModel, key, [&](MeshData& mesh) {
    const TowerCut cut = CutTower(mesh, part, key);
    LogInfo("street: the tower's {} cut from the street's tenement, {} triangles, {} of them the sides its front lacked",
            slab.name, cut.triangles, cut.sides);
  }));
  if (entry == nullptr) return nullptr;
  GpuMesh* mesh = entry->mesh.get();
  if (mesh != nullptr) {
    for (SubMesh& range : mesh->submeshes) range.doubleSided = 1;
  }
  TextureManager& textures = cache.textures();
  const std::size_t n = std::min(entry->materials.size(), entry->materialIndices.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::string_view(entry->materials[i].name).ends_with(kStreetFacadeMaterialSuffix)) continue;
    const std::uint32_t index = entry->materialIndices[i];
    // Covers an empty material table as well, as no index is below a size of 0.
    if (index >= textures.Materials().size()) continue;
    MaterialRecord record = textures.Materials()[index];
    record.flags |= kMaterialStreetCut;
    textures.SetMaterial(index, record);
  }
  return mesh;
}

}  // namespace hv::game
