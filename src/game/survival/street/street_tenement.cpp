/*
 * Rewrites the decoded street sheets mesh inside model-cache edits, in one case by picking whole
 * triangles and in the other by replacing everything with new quads. A cut runs from CutTenement
 * into CutTenementMesh, which filters by triangle centre. Pier sides run from BuildSides into
 * BuildPierSidesMesh, which surveys the fronts and sides of two facade planes and then has
 * AddSides compare front edges with that survey, so the survey must be complete before the first
 * quad is made. Both edits read the old lists while filling new ones and move those in last.
 */
#include "game/survival/street/street_tenement.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "game/survival/street/range_triangles.h"
#include "game/survival/street/street_tower.h"
#include "render/models/model_cache.h"
#include "render/textures/texture_manager.h"

namespace hv::game {

// The strips begin outside the block and end inside it, so a pier standing out of the facade still
// has its centre within them: the south block starts at x 14.25 while its street strip runs from
// 10 to 23. That facade looks towards -x, hence the direction -1.
const Tenement kTenements[3] = {
    {"south", {14.25f, 0.6f, 45.74f, 33.0f}, {10.0f, -3.0f, 23.0f, 40.0f}, -1.0f, {10.0f, -3.0f, 50.0f, 9.0f}},
    {"north", {11.15f, 52.25f, 42.66f, 84.65f}, {8.0f, 45.0f, 20.0f, 92.0f}, -1.0f, {8.0f, 45.0f, 50.0f, 61.0f}},
    {"west", {-51.07f, 56.4f, -18.65f, 87.89f}, {-27.0f, 50.0f, -15.0f, 92.0f}, 1.0f, {-55.0f, 50.0f, -15.0f, 65.0f}},
};

namespace {

// The bounding box of one front triangle across the facade and in height, with its mean depth
// along A; a larger depth is further out.
struct FrontPatch {
  float minB, maxB, minY, maxY, depth;
};
// One triangle whose normal runs along B. `facing` is exactly 1 or -1, which is what lets AddSides
// compare it for equality.
struct SidePatch {
  float position, minY, maxY, minDepth, maxDepth, facing;
};
// A facade as a frame of its own: depth is the dot product with `out`. For the south street facade
// `out` is -x, so a point at x 13.95 has depth -13.95 and stands 0.3 in front of the base at
// -14.25.
struct PierPlane {
  glm::vec3 out;    // A
  glm::vec3 along;  // B
  float strip[4];
  // Depth of the block's edge, taken as the wall when the survey has nothing beyond a pier edge.
  float base;
  std::vector<FrontPatch> fronts;
  std::vector<SidePatch> sides;
};

bool Holds(const PierPlane& p, float cx, float cz) {
  return InsideXZ(cx, cz, p.strip[0], p.strip[1], p.strip[2], p.strip[3]);
}

std::string Key(std::string_view middle, std::string_view name) {
  return std::string(kStreetSheetsModel) + std::string(middle) + std::string(name);
}

// The quad behind each pier edge of a front triangle in `plane`.
void AddSides(const PierPlane& plane, const Vertex* corner[3], std::vector<Vertex>& vertices,
              std::vector<std::uint32_t>& indices) {
  const glm::vec3& A = plane.out;
  const glm::vec3& B = plane.along;
  const glm::vec3 p0 = corner[0]->position, p1 = corner[1]->position, p2 = corner[2]->position;
  const glm::vec3 e1 = p1 - p0, e2 = p2 - p0;
  // Twice the signed area of the triangle in B and y. Near zero the gradient would divide by
  // almost nothing, so such a triangle gets no sides.
  const float det = glm::dot(B, e1) * e2.y - glm::dot(B, e2) * e1.y;
  if (std::abs(det) < 1e-7f) return;
  // How the texture coordinates change along B.
  const auto gradient = [&](glm::vec2 t0, glm::vec2 t1, glm::vec2 t2) {
    // Cramer's rule for the B part of a linear change: with edges (2, 0) and (0, 3) in B and y,
    // det is 6, and a difference of 0.5 along the first edge gives 0.5 * 3 / 6 = 0.25 per metre.
    return ((t1 - t0) * e2.y - (t2 - t0) * e1.y) / det;
  };
  const glm::vec2 g0 = gradient(corner[0]->uv0, corner[1]->uv0, corner[2]->uv0);
  const glm::vec2 g1 = gradient(corner[0]->uv1, corner[1]->uv1, corner[2]->uv1);
  const glm::vec2 g2 = gradient(corner[0]->uv2, corner[1]->uv2, corner[2]->uv2);

  for (int t = 0; t < 3; ++t) {
    const Vertex& u = *corner[t];
    const Vertex& w = *corner[(t + 1) % 3];
    const Vertex& third = *corner[(t + 2) % 3];
    const float bu = glm::dot(B, u.position), bw = glm::dot(B, w.position);
    if (std::abs(bu - bw) > 0.002f) continue;  // not a vertical edge across B
    const float h = std::abs(u.position.y - w.position.y);
    if (h < 0.02f) continue;
    const float g = glm::dot(B, third.position) - bu;
    if (std::abs(g) < 0.01f) continue;
    const float s = g > 0.0f ? -1.0f : 1.0f;  // the side looks away from the triangle
    const float ylo = std::min(u.position.y, w.position.y), yhi = std::max(u.position.y, w.position.y);
    const float v = glm::dot(A, u.position);
    // The upper limit keeps a quad from being stretched back to the wall from something that
    // stands far in front of it.
    const bool wallBehind = v - plane.base > 0.02f && v - plane.base < 1.2f;

    float b = v;
    if (plane.fronts.empty()) {
      if (wallBehind) b = plane.base;
    } else {
      // One centimetre past the edge shows what adjoins it. Within a flat front that is the
      // neighbouring triangle at the same depth; at a pier's edge it is the recessed wall.
      const float probe = bu + 0.01f * s;  // just beyond the edge
      bool found = false, covered = false;
      for (const FrontPatch& f : plane.fronts) {
        if (probe < f.minB || probe > f.maxB) continue;
        const float overlap = std::min(yhi, f.maxY) - std::max(ylo, f.minY);
        if (overlap <= 0.01f) continue;
        found = true;
        // One patch alone must span 60 percent of the edge, 1.8 m of a 3 m edge, and may lie up to
        // 2 cm further back and still count as flush.
        if (f.depth >= v - 0.02f && overlap >= 0.6f * h) covered = true;
        // The deepest qualifying patch wins, so the side reaches back to the furthest wall found.
        if (f.depth < v - 0.02f && v - f.depth < 1.2f) b = std::min(b, f.depth);
      }
      if (covered) continue;
      // The base stands in just when no patch lies beyond the edge. A patch that was found but is
      // too far back leaves b at v, and the edge is then skipped for lack of depth.
      if (!found && wallBehind) b = plane.base;
    }
    const float diff = v - b;
    if (diff < 0.02f) continue;

    float existing = 0.0f;
    for (const SidePatch& side : plane.sides) {
      if (side.facing != s || std::abs(side.position - bu) > 0.02f) continue;
      const float oy = std::min(yhi, side.maxY) - std::max(ylo, side.minY);
      const float od = std::min(v, side.maxDepth) - std::max(b, side.minDepth);
      // Half the overlap of the boxes is a triangle's share. For a side 3 m high and 0.3 m deep
      // the limit is 0.35 * 0.9 = 0.315, and one of the two triangles of a full side already
      // brings 0.45.
      if (oy > 0.0f && od > 0.0f) existing += 0.5f * oy * od;
    }
    if (existing >= 0.35f * h * diff) continue;

    // Corners 0 and 1 stay on the pier's edge; 2 and 3 are the same vertices moved back to the
    // wall.
    Vertex quad[4] = {u, w, w, u};
    quad[2].position -= diff * A;
    quad[3].position -= diff * A;
    for (Vertex& q : quad) {
      q.normal = s * B;
      // The tangent's B part is turned onto A. Flipping w keeps cross(normal, tangent) * w
      // pointing as it did on the front for a tangent along B.
      q.tangent = glm::vec4(A * (s * glm::dot(B, glm::vec3(q.tangent))), -q.tangent.w);
    }
    for (int k = 2; k < 4; ++k) {
      // Going back changes the texture as much as going the same distance from the edge into the
      // front triangle, so the pattern mirrors at the corner without a jump: 0.3 m at 0.25 per
      // metre is 0.075.
      quad[k].uv0 -= s * diff * g0;
      quad[k].uv1 -= s * diff * g1;
      quad[k].uv2 -= s * diff * g2;
    }
    // The winding must agree with the normal s * B; swapping both pairs reverses the order of the
    // corners.
    if (glm::dot(glm::cross(quad[1].position - quad[0].position, quad[2].position - quad[0].position), s * B) < 0.0f) {
      std::swap(quad[0], quad[3]);
      std::swap(quad[1], quad[2]);
    }
    const auto o = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), quad, quad + 4);
    indices.insert(indices.end(), {o, o + 1, o + 2, o, o + 2, o + 3});
  }
}

}  // namespace

bool InsideXZ(float px, float pz, float minX, float minZ, float maxX, float maxZ) {
  return minX <= px && px <= maxX && minZ <= pz && pz <= maxZ;  // false for NaN
}

// Triangles are taken whole, so the border follows their edges and corners may lie outside the
// rectangle. The y of `lo` and `hi` holds the z limits.
std::size_t CutTenementMesh(MeshData& mesh, const std::string& key, glm::vec2 lo, glm::vec2 hi, bool dropParts) {
  constexpr std::uint32_t kDropped = 0x190;  // ranges 4, 7 and 8
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> remap(mesh.vertices.size(), kNone);
  // At most every vertex and index is kept: one allocation each, no growth.
  std::vector<Vertex> vertices;
  vertices.reserve(mesh.vertices.size());
  std::vector<std::uint32_t> indices;
  indices.reserve(mesh.indices.size());
  for (std::size_t k = 0; k < mesh.submeshes.size(); ++k) {
    SubMesh& range = mesh.submeshes[k];
    const auto first = static_cast<std::uint32_t>(indices.size());
    // The test k <= 8 also keeps the shift below 32 bits in a mesh with many ranges.
    const bool dropped = dropParts && k <= 8 && ((kDropped >> k) & 1u) != 0;
    if (!dropped) {
      ForEachRangeTriangle(mesh, range, [&](std::size_t a, std::size_t b, std::size_t c) {
        const glm::vec3& p0 = mesh.vertices[a].position;
        const glm::vec3& p1 = mesh.vertices[b].position;
        const glm::vec3& p2 = mesh.vertices[c].position;
        const float cx = p0.x / 3.0f + p1.x / 3.0f + p2.x / 3.0f;
        const float cz = p0.z / 3.0f + p1.z / 3.0f + p2.z / 3.0f;
        if (!InsideXZ(cx, cz, lo.x, lo.y, hi.x, hi.y)) return;
        for (const std::size_t v : {a, b, c}) {
          if (remap[v] == kNone) {
            remap[v] = static_cast<std::uint32_t>(vertices.size());
            vertices.push_back(mesh.vertices[v]);
          }
          indices.push_back(remap[v]);
        }
      });
    }
    // Rewritten after the range's triangles were read. A dropped range stays with a count of 0, so
    // those behind it keep their positions.
    range.firstIndex = first;
    range.indexCount = static_cast<std::uint32_t>(indices.size()) - first;
    range.baseVertex = 0;
  }
  mesh.vertices = std::move(vertices);
  mesh.indices = std::move(indices);
  mesh.name = key;
  return mesh.indices.size() / 3;
}

std::size_t BuildPierSidesMesh(MeshData& mesh, const Tenement& tenement, const std::string& key) {
  const float d = tenement.streetDirection;
  // The street facade runs along z and the front facade along x. Direction -1 takes the block's
  // min x as the base, 1 its max x: -14.25 for south, -18.65 for west.
  PierPlane planes[2] = {
      {{d, 0.0f, 0.0f},
       {0.0f, 0.0f, 1.0f},
       {tenement.streetStrip[0], tenement.streetStrip[1], tenement.streetStrip[2], tenement.streetStrip[3]},
       d * (d >= 0.0f ? tenement.block[2] : tenement.block[0]),
       {},
       {}},
      {{0.0f, 0.0f, -1.0f},
       {1.0f, 0.0f, 0.0f},
       {tenement.frontStrip[0], tenement.frontStrip[1], tenement.frontStrip[2], tenement.frontStrip[3]},
       -tenement.block[1],
       {},
       {}},
  };
  // The normal and plain centre of a triangle; false for a degenerate one.
  const auto shape = [&](std::size_t a, std::size_t b, std::size_t c, glm::vec3& n, float& cx, float& cz) {
    const glm::vec3& p0 = mesh.vertices[a].position;
    const glm::vec3& p1 = mesh.vertices[b].position;
    const glm::vec3& p2 = mesh.vertices[c].position;
    n = glm::cross(p1 - p0, p2 - p0);
    const float length = glm::length(n);
    if (length < 1e-7f) return false;
    n /= length;
    cx = (p0.x + p1.x + p2.x) / 3.0f;
    cz = (p0.z + p1.z + p2.z) / 3.0f;
    return true;
  };

  // The survey: the planes' front faces and the sides the model has.
  for (const SubMesh& range : mesh.submeshes) {
    if (range.pass != 0) continue;  // ordinary materials only
    ForEachRangeTriangle(mesh, range, [&](std::size_t a, std::size_t b, std::size_t c) {
      glm::vec3 n;
      float cx = 0.0f, cz = 0.0f;
      if (!shape(a, b, c, n, cx, cz)) return;
      const glm::vec3 p[3] = {mesh.vertices[a].position, mesh.vertices[b].position, mesh.vertices[c].position};
      // The strips overlap at the block's corner, so one triangle can serve both planes: at the
      // south block a face looking to -x is a front of the street plane and a side with facing -1
      // of the other.
      for (PierPlane& plane : planes) {
        if (!Holds(plane, cx, cz)) continue;
        float along[3], depth[3];
        for (int j = 0; j < 3; ++j) {
          along[j] = glm::dot(plane.along, p[j]);
          depth[j] = glm::dot(plane.out, p[j]);
        }
        const float minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
        // A front may tilt about 11 degrees from `out`, a side about 26 degrees from `along`.
        if (glm::dot(n, plane.out) > 0.98f) {
          plane.fronts.push_back({std::min({along[0], along[1], along[2]}), std::max({along[0], along[1], along[2]}),
                                  minY, maxY, (depth[0] + depth[1] + depth[2]) / 3.0f});
        } else if (std::abs(glm::dot(n, plane.along)) > 0.9f) {
          plane.sides.push_back({(along[0] + along[1] + along[2]) / 3.0f, minY, maxY,
                                 std::min({depth[0], depth[1], depth[2]}), std::max({depth[0], depth[1], depth[2]}),
                                 glm::dot(n, plane.along) > 0.0f ? 1.0f : -1.0f});
        }
      }
    });
  }

  // The sides, each range's behind its own front faces.
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  for (SubMesh& range : mesh.submeshes) {
    const auto first = static_cast<std::uint32_t>(indices.size());
    if (range.kind == 0) {
      ForEachRangeTriangle(mesh, range, [&](std::size_t a, std::size_t b, std::size_t c) {
        glm::vec3 n;
        float cx = 0.0f, cz = 0.0f;
        if (!shape(a, b, c, n, cx, cz)) return;
        const Vertex* corner[3] = {&mesh.vertices[a], &mesh.vertices[b], &mesh.vertices[c]};
        for (const PierPlane& plane : planes) {
          // `corner` points into the old vertex list, which stays untouched until the loop ends,
          // so growing the new lists cannot invalidate it.
          if (glm::dot(n, plane.out) > 0.98f && Holds(plane, cx, cz)) AddSides(plane, corner, vertices, indices);
        }
      });
    }
    range.firstIndex = first;
    range.indexCount = static_cast<std::uint32_t>(indices.size()) - first;
    range.baseVertex = 0;
  }
  mesh.vertices = std::move(vertices);
  mesh.indices = std::move(indices);
  mesh.name = key;
  return mesh.indices.size() / 6;
}

// The key holds the name but neither the rectangle nor `dropParts`, so a name must go with the
// same cut in all calls.
const GpuMesh* CutTenement(ModelCache& cache, const std::string& name, glm::vec2 lo, glm::vec2 hi, bool dropParts,
                           ModelHolds& holds) {
  const std::string key = Key("#street_block_", name);
  const ModelEntry* entry = holds.Take(cache, key, cache.GetEdited(kStreetSheetsModel, key, [&](MeshData& mesh) {
    const std::size_t triangles = CutTenementMesh(mesh, key, lo, hi, dropParts);
    LogInfo("street: {} cut from the street's sheets, {} triangles", name, triangles);
  }));
  if (entry == nullptr) return nullptr;
  GpuMesh* mesh = entry->mesh.get();
  if (mesh != nullptr) {
    for (SubMesh& range : mesh->submeshes) {
      range.doubleSided = 1;
      range.castsShadow = 0;
    }
  }
  TextureManager& textures = cache.textures();
  const std::size_t n = std::min(entry->materials.size(), entry->materialIndices.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::string_view(entry->materials[i].name).ends_with(kStreetFacadeMaterialSuffix)) continue;
    const std::uint32_t index = entry->materialIndices[i];
    if (textures.Materials().empty() || index >= textures.Materials().size()) continue;
    // A changed copy is written back to the table; setting the bit again on a later call alters
    // nothing.
    MaterialRecord record = textures.Materials()[index];
    record.flags |= kMaterialStreetCut;
    textures.SetMaterial(index, record);
  }
  return mesh;
}

const GpuMesh* BuildSides(ModelCache& cache, const Tenement& tenement, ModelHolds& holds) {
  const std::string key = Key("#street_block_sides_", tenement.name);
  const ModelEntry* entry = holds.Take(cache, key, cache.GetEdited(kStreetSheetsModel, key, [&](MeshData& mesh) {
    const std::size_t sides = BuildPierSidesMesh(mesh, tenement, key);
    LogInfo("street: the {} tenement's piers given {} sides", tenement.name, sides);
  }));
  return entry != nullptr ? entry->mesh.get() : nullptr;
}

}  // namespace hv::game
