/*
 * Builds triangle meshes in code from a few primitives and packs them into one indexed mesh for
 * upload. A primitive places its points with the transform, takes normals and tangents from the
 * transform's columns, appends vertices to the shared array and records their numbers in the
 * chosen subset's list. Boxes and domes are reduced to an extrusion and a lathe, and flat faces
 * end in AddTriangle, which settles the winding. AddSubset has to run before anything draws into
 * its subset. Finish comes last and once, since it copies the subset lists behind whatever indices
 * the mesh already has.
 */
#include "game/survival/models/mesh_builder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/models/outline.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"

namespace hv::game {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The 1 in w lets the translation act on points; Column reads a bare axis, which still carries the
// transform's scale and so is normalised where a direction is needed.
glm::vec3 Point(const glm::mat4& m, glm::vec3 local) { return glm::vec3(m * glm::vec4(local, 1.0f)); }
glm::vec3 Column(const glm::mat4& m, int c) { return glm::vec3(m[c]); }

// Normalised, or `fallback` when the length is 1e-9 or less.
glm::vec3 Direction(glm::vec3 v, glm::vec3 fallback) {
  const float length = glm::length(v);
  return length <= 1e-9f ? fallback : v / length;
}

// Vertices are white, with bone weights of zero to match the unskinned ranges that Finish writes;
// the tangent's w, its handedness, is fixed at +1.
Vertex MakeVertex(glm::vec3 position, glm::vec3 normal, glm::vec3 tangent, glm::vec2 uv) {
  Vertex v;
  v.position = position;
  v.normal = normal;
  v.tangent = glm::vec4(tangent, 1.0f);
  v.uv0 = uv;
  v.uv1 = glm::vec2(0.0f);
  v.color = glm::vec4(1.0f);
  v.boneIndices = {0, 0, 0, 0};
  v.boneWeights = {0, 0, 0, 0};
  v.uv2 = glm::vec2(0.0f);
  return v;
}

// Read before appending, this is the number the next vertex will get.
std::uint32_t VertexCount(const MeshData& mesh) { return static_cast<std::uint32_t>(mesh.vertices.size()); }

}  // namespace

glm::mat4 Translation(const glm::vec3& offset) { return glm::translate(glm::mat4(1.0f), offset); }

glm::mat4 Translation(float x, float y, float z) { return Translation(glm::vec3(x, y, z)); }

// The rotation acts on a point first, then the offset. With offset (0, 0, 1) and a quarter turn
// about X, local (0, 0, 1) turns to (0, -1, 0) and lands at (0, -1, 1).
glm::mat4 TranslationRotation(const glm::vec3& offset, float angle, const glm::vec3& axis) {
  return glm::rotate(Translation(offset), angle, axis);
}

// The reference holds only until the next AddSubset, which may move the outer vector's elements.
std::vector<std::uint32_t>& MeshBuilder::Subset(int subset) {
  assert(subset >= 0 && static_cast<std::size_t>(subset) < subsetIndices.size() &&
         "a subset number that AddSubset did not return");
  return subsetIndices[static_cast<std::size_t>(subset)];
}

// The three lists grow together, so one number finds a subset's triangles, material and glow flag.
int MeshBuilder::AddSubset(std::int32_t material, bool glow) {
  subsetIndices.emplace_back();
  subsetMaterials.push_back(material);
  subsetGlow.push_back(glow);
  return static_cast<int>(subsetIndices.size()) - 1;
}

void MeshBuilder::AddTriangle(int subset, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 normal,
                              glm::vec3 tangent, glm::vec2 t0, glm::vec2 t1, glm::vec2 t2) {
  // The cross product points at the viewer who sees the corners counter-clockwise. For (0,0,0),
  // (0,1,0), (1,0,0) with normal +Z it is (0,0,-1), so the last two corners swap, and their
  // texture coordinates must follow or the texture would mirror.
  if (glm::dot(glm::cross(p1 - p0, p2 - p0), normal) < 0.0f) {
    std::swap(p1, p2);
    std::swap(t1, t2);
  }
  std::vector<std::uint32_t>& indices = Subset(subset);
  const std::uint32_t first = VertexCount(mesh);
  mesh.vertices.push_back(MakeVertex(p0, normal, tangent, t0));
  mesh.vertices.push_back(MakeVertex(p1, normal, tangent, t1));
  mesh.vertices.push_back(MakeVertex(p2, normal, tangent, t2));
  indices.insert(indices.end(), {first, first + 1, first + 2});
}

void MeshBuilder::AddQuad(int subset, glm::vec3 c0, glm::vec3 c1, glm::vec3 c2, glm::vec3 c3, glm::vec3 normal,
                          glm::vec2 lo, glm::vec2 hi) {
  const glm::vec3 n = Direction(normal, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::vec3 t = Direction(c1 - c0, glm::vec3(1.0f, 0.0f, 0.0f));
  // The corners must follow the rim of the quad, in either direction, as both triangles share the
  // diagonal c0 to c2 and each settles its own winding.
  AddTriangle(subset, c0, c1, c2, n, t, glm::vec2(lo.x, lo.y), glm::vec2(hi.x, lo.y), glm::vec2(hi.x, hi.y));
  AddTriangle(subset, c0, c2, c3, n, t, glm::vec2(lo.x, lo.y), glm::vec2(hi.x, hi.y), glm::vec2(lo.x, hi.y));
}

void MeshBuilder::AddDisc(int subset, const glm::mat4& transform, float radius, int segments) {
  if (segments < 1) return;
  const glm::vec3 normal = glm::normalize(Column(transform, 2));
  const glm::vec3 tangent = glm::normalize(Column(transform, 0));
  const glm::vec3 centre = Point(transform, glm::vec3(0.0f));
  // Neighbouring triangles ask for the same i and so meet exactly; the last one uses
  // rim(segments), a full turn, which meets rim(0) up to rounding.
  const auto rim = [&](int i) {
    const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
    return Point(transform, glm::vec3(radius * std::cos(a), radius * std::sin(a), 0.0f));
  };
  for (int i = 0; i < segments; ++i) {
    AddTriangle(subset, centre, rim(i), rim(i + 1), normal, tangent, glm::vec2(0.5f, 0.5f), glm::vec2(0.0f, 0.0f),
                glm::vec2(1.0f, 0.0f));
  }
}

void MeshBuilder::AddCylinder(int subset, const glm::mat4& transform, float radius, float length, int segments,
                              float textureScale) {
  if (segments < 1) return;
  const glm::vec3 x = Column(transform, 0);
  const glm::vec3 y = Column(transform, 1);
  const glm::vec3 axis = glm::normalize(Column(transform, 2));
  const glm::vec3 capTangent = glm::normalize(x);
  const glm::vec3 nearCentre = Point(transform, glm::vec3(0.0f));
  const glm::vec3 farCentre = Point(transform, glm::vec3(0.0f, 0.0f, length));
  const float step = kTwoPi / static_cast<float>(segments);
  for (int i = 0; i < segments; ++i) {
    const float a0 = static_cast<float>(i) * step;
    const float a1 = static_cast<float>(i + 1) * step;
    const float c0 = std::cos(a0), s0 = std::sin(a0);
    const float c1 = std::cos(a1), s1 = std::sin(a1);
    const glm::vec3 near0 = Point(transform, glm::vec3(radius * c0, radius * s0, 0.0f));
    const glm::vec3 near1 = Point(transform, glm::vec3(radius * c1, radius * s1, 0.0f));
    const glm::vec3 far0 = Point(transform, glm::vec3(radius * c0, radius * s0, length));
    const glm::vec3 far1 = Point(transform, glm::vec3(radius * c1, radius * s1, length));
    // Side segments that meet at an edge compute the same radial normal there, so the side shades
    // as round. The caps add their own vertices with axial normals, which keeps the rim sharp.
    const glm::vec3 n0 = glm::normalize(c0 * x + s0 * y);
    const glm::vec3 n1 = glm::normalize(c1 * x + s1 * y);
    // Texture u is the arc length times the scale: radius 0.01 at scale 20 runs from 0 to about
    // 1.26 over a full turn.
    const float u0 = a0 * radius * textureScale;
    const float u1 = a1 * radius * textureScale;
    const float v1 = length * textureScale;

    std::vector<std::uint32_t>& indices = Subset(subset);
    const std::uint32_t first = VertexCount(mesh);
    mesh.vertices.push_back(MakeVertex(near0, n0, axis, glm::vec2(u0, 0.0f)));
    mesh.vertices.push_back(MakeVertex(near1, n1, axis, glm::vec2(u1, 0.0f)));
    mesh.vertices.push_back(MakeVertex(far1, n1, axis, glm::vec2(u1, v1)));
    mesh.vertices.push_back(MakeVertex(far0, n0, axis, glm::vec2(u0, v1)));
    // These indices bypass AddTriangle's winding test. The order faces outward only for a positive
    // length and a transform with positive determinant.
    indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});

    const glm::vec2 rim0(radius * c0 * textureScale, radius * s0 * textureScale);
    const glm::vec2 rim1(radius * c1 * textureScale, radius * s1 * textureScale);
    AddTriangle(subset, farCentre, far0, far1, axis, capTangent, glm::vec2(0.0f), rim0, rim1);
    AddTriangle(subset, nearCentre, near1, near0, -axis, capTangent, glm::vec2(0.0f), rim1, rim0);
  }
}

void MeshBuilder::AddBox(int subset, const glm::mat4& transform, glm::vec3 halfExtents, float bevel,
                         float textureScale) {
  const float hy = halfExtents.y;
  const float hz = halfExtents.z;
  // The outline's first coordinate is Z and its second Y, while halfExtents.x becomes the
  // extrusion's half length. The bevel limit therefore comes from x alone: a half extent of 0.01
  // there caps it at 0.0045.
  AddExtrusion(subset, transform, {{-hz, -hy}, {hz, -hy}, {hz, hy}, {-hz, hy}}, halfExtents.x, bevel, textureScale);
}

void MeshBuilder::AddExtrusion(int subset, const glm::mat4& transform, std::vector<glm::vec2>&& outline,
                               float halfLength, float bevel, float textureScale) {
  // Taken over whatever happens below: the caller's vector ends empty with
  // its storage released.
  std::vector<glm::vec2> points = std::move(outline);
  std::vector<glm::vec2>().swap(outline);
  if (points.size() < 3) return;
  // The side normals below are each edge turned to the right, which points outward only on a
  // counter-clockwise outline.
  if (OutlineArea(points) < 0.0f) std::reverse(points.begin(), points.end());

  const float limit = 0.45f * halfLength;
  // At least 0.55 of the half length stays as straight side. For half length 0.01, a bevel of
  // 0.006 becomes 0.0045 and side 0.0055; a negative bevel counts as none.
  const float d = bevel > limit ? limit : std::max(bevel, 0.0f);
  const float side = halfLength - d;
  // The chamfer joins cap[i] to points[i], so the inset outline has to keep the number and order
  // of the points.
  const std::vector<glm::vec2> cap = d > 0.0f ? InsetOutline(points, d) : points;
  const std::vector<std::uint32_t> capTriangles = TriangulateOutline(cap);

  const glm::vec3 x = Column(transform, 0);
  const glm::vec3 y = Column(transform, 1);
  const glm::vec3 z = Column(transform, 2);
  const auto at = [&](float along, glm::vec2 p) { return Point(transform, OutlinePoint(p.x, p.y, along)); };

  const glm::vec3 capTangent = glm::normalize(z);
  for (const float s : {1.0f, -1.0f}) {
    const glm::vec3 normal = glm::normalize(s * x);
    // Adding to t instead of subtracting from the size avoids unsigned wraparound when there are
    // no triangles.
    for (std::size_t t = 0; t + 2 < capTriangles.size(); t += 3) {
      const glm::vec2 a = cap[capTriangles[t]];
      const glm::vec2 b = cap[capTriangles[t + 1]];
      const glm::vec2 c = cap[capTriangles[t + 2]];
      AddTriangle(subset, at(s * halfLength, a), at(s * halfLength, b), at(s * halfLength, c), normal, capTangent,
                  a * textureScale, b * textureScale, c * textureScale);
    }
  }

  float run = 0.0f;  // texture u along the sides
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const glm::vec2 edge = points[j] - points[i];
    const float length = glm::length(edge);
    // Repeated points give an edge with no direction, and dividing by its length would spoil the
    // normal.
    if (length < 1e-7f) continue;
    // An edge along +Z, (0.1, 0), gives out (0, -1), so the face below it gets the normal -Y.
    const glm::vec2 out(edge.y / length, -edge.x / length);
    const glm::vec3 normal = glm::normalize(out.y * y + out.x * z);
    // Texture u continues from edge to edge: at scale 20, edges of 0.1 and 0.04 cover 0 to 2 and
    // then 2 to 2.8.
    AddQuad(subset, at(side, points[i]), at(side, points[j]), at(-side, points[j]), at(-side, points[i]), normal,
            glm::vec2(run * textureScale, -side * textureScale),
            glm::vec2((run + length) * textureScale, side * textureScale));
    if (d > 0.0f) {
      const float u0 = run * textureScale;
      const float u1 = (run + length) * textureScale;
      const float v1 = d * textureScale;
      for (const float s : {1.0f, -1.0f}) {
        // The sum of the end and side directions lies halfway between them when the transform's
        // axes have unit length.
        const glm::vec3 chamferNormal = glm::normalize(s * x + out.y * y + out.x * z);
        const glm::vec3 ai = at(s * halfLength, cap[i]);
        const glm::vec3 aj = at(s * halfLength, cap[j]);
        const glm::vec3 bi = at(s * side, points[i]);
        const glm::vec3 bj = at(s * side, points[j]);
        const glm::vec3 tangent = Direction(bj - bi, glm::vec3(1.0f, 0.0f, 0.0f));
        AddTriangle(subset, bi, bj, aj, chamferNormal, tangent, glm::vec2(u0, 0.0f), glm::vec2(u1, 0.0f),
                    glm::vec2(u1, v1));
        AddTriangle(subset, bi, aj, ai, chamferNormal, tangent, glm::vec2(u0, 0.0f), glm::vec2(u1, v1),
                    glm::vec2(u0, v1));
      }
    }
    run += length;
  }
}

void MeshBuilder::AddLathe(int subset, const glm::mat4& transform, const std::vector<glm::vec2>& profile,
                           int segments) {
  const std::size_t n = profile.size();
  if (n < 2 || segments < 1) return;
  const glm::vec3 x = Column(transform, 0);
  const glm::vec3 y = Column(transform, 1);
  const glm::vec3 z = Column(transform, 2);
  const std::uint32_t first = VertexCount(mesh);
  // The extra vertex closes the ring at texture u = 1; reusing the first one, at u = 0, would
  // squeeze the whole texture backwards into the last segment.
  const std::uint32_t ring = static_cast<std::uint32_t>(segments) + 1;

  for (std::size_t e = 0; e < n; ++e) {
    // The slope at a point spans its two neighbours, or one at the ends, which smooths corners.
    // The normal is that slope turned left, so the profile's order picks the facing side: running
    // down, (0, -1) gives (1, 0), outward; running up faces the axis.
    const glm::vec2 t = profile[std::min(e + 1, n - 1)] - profile[e == 0 ? 0 : e - 1];
    const float tLength = glm::length(t);
    const glm::vec2 pn = tLength <= 1e-9f ? glm::vec2(1.0f, 0.0f) : glm::vec2(-t.y, t.x) / tLength;
    const float r = profile[e].x;
    const float h = profile[e].y;
    const float v = static_cast<float>(e) / static_cast<float>(n - 1);
    for (int i = 0; i <= segments; ++i) {
      const float u = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
      const float c = std::cos(u);
      const float s = std::sin(u);
      const glm::vec3 position = Point(transform, glm::vec3(r * c, r * s, h));
      const glm::vec3 normal = glm::normalize(pn.x * c * x + pn.x * s * y + pn.y * z);
      const glm::vec3 tangent = glm::normalize(c * y - s * x);
      mesh.vertices.push_back(
          MakeVertex(position, normal, tangent, glm::vec2(static_cast<float>(i) / static_cast<float>(segments), v)));
    }
  }

  std::vector<std::uint32_t>& indices = Subset(subset);
  const auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const Vertex& va = mesh.vertices[a];
    const Vertex& vb = mesh.vertices[b];
    const Vertex& vc = mesh.vertices[c];
    const glm::vec3 face = glm::cross(vb.position - va.position, vc.position - va.position);
    // The limit is on the squared cross product, so a right triangle with legs of about a
    // micrometre already counts as collapsed.
    if (glm::dot(face, face) < 1e-24f) return;  // collapsed at the axis
    if (glm::dot(face, va.normal + vb.normal + vc.normal) < 0.0f) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  };
  for (std::uint32_t e = 0; e + 1 < n; ++e) {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(segments); ++i) {
      // m and o lie on ring e, l and t on the next one. With 12 segments, first 0, e = 1 and i =
      // 3, a ring has 13 vertices and the four are 16, 17, 29 and 30.
      const std::uint32_t m = first + e * ring + i;
      const std::uint32_t o = m + 1;
      const std::uint32_t l = m + ring;
      const std::uint32_t t = l + 1;
      emit(m, o, t);
      emit(m, t, l);
    }
  }
}

void MeshBuilder::AddDome(int subset, const glm::mat4& transform, float radius, float height) {
  std::vector<glm::vec2> profile;
  profile.reserve(6);
  // Five steps of 18 degrees lead from the top, at radius 0, down to the rim, the order that makes
  // the lathe's normals face outward.
  for (int k = 0; k <= 5; ++k) {
    const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 10.0f;
    profile.emplace_back(radius * std::sin(a), height * std::cos(a) - 0.004f);
  }
  // Six rings of 13 make 78 vertices; the 12 triangles collapsed at the top are dropped, leaving
  // 108 at ordinary sizes.
  AddLathe(subset, transform, profile, 12);
}

void MeshBuilder::Finish(std::unique_ptr<GpuMesh>& out, ModelCache& models, const char* name) {
  SceneRenderer& scene = models.scene();
  Finish(out, [&scene](const MeshData& data) { return scene.UploadMesh(data); }, name);
}

void MeshBuilder::Finish(std::unique_ptr<GpuMesh>& out, const MeshUpload& upload, const char* name) {
  mesh.name = name != nullptr ? name : "";
  // The inverted start values let the first vertex set both corners. Vertices used by no triangle
  // count too.
  mesh.boundsMin = glm::vec3(1e9f);
  mesh.boundsMax = glm::vec3(-1e9f);
  for (const Vertex& v : mesh.vertices) {
    mesh.boundsMin = glm::min(mesh.boundsMin, v.position);
    mesh.boundsMax = glm::max(mesh.boundsMax, v.position);
  }
  for (std::size_t s = 0; s < subsetIndices.size(); ++s) {
    const std::vector<std::uint32_t>& list = subsetIndices[s];
    // An empty subset leaves no range, so range numbers can differ from subset numbers: if subset
    // 1 of three is empty, range 1 belongs to subset 2.
    if (list.empty()) continue;
    const bool glow = subsetGlow[s];
    SubMesh range;
    // Must be read before the list is appended below. Lists of 36 and 12 indices give ranges
    // starting at 0 and 36.
    range.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
    range.indexCount = static_cast<std::uint32_t>(list.size());
    range.baseVertex = 0;
    range.material = static_cast<std::uint32_t>(subsetMaterials[s]);
    // Glow subsets differ from the others in pass and kind, and cast no shadow.
    range.pass = glow ? 2 : 0;
    range.kind = glow ? 1 : 0;
    range.doubleSided = 0;
    range.skinned = 0;
    range.castsShadow = glow ? 0 : 1;
    range.doubleSidedShadow = 0;
    range.group = 0;
    range.layer = 0;
    mesh.submeshes.push_back(range);
    mesh.indices.insert(mesh.indices.end(), list.begin(), list.end());
  }
  // An empty `upload` function also gives null. The assignment destroys any mesh that `out` held.
  out = mesh.vertices.empty() || mesh.indices.empty() || !upload ? nullptr : upload(mesh);
}

}  // namespace hv::game
