// The hallway's triangle collision: world-space triangles grouped into named
// surfaces that can be switched off without a rebuild, binned into a grid of
// 1 m square cells over the x/z plane (unbounded in y), with a box query, a
// ray cast walked through the grid, sphere contacts and a swept sphere.
//
// Cell (x, z) holds every triangle whose bounds overlap it. The grid is a flat
// x-major array while it covers at most kDenseCellLimit cells, else a hash
// map of the cells in use. A triangle whose own bounds cover more than
// kDenseCellLimit cells is not binned at all: it goes into `largeTriangles`,
// which every query tests after its cells, so one triangle of an outside file
// cannot make the grid allocate without bound. Corners that are not finite
// drop the triangle like a degenerate one.
//
// A mesh is built from scratch (Clear, AddSurface per surface,
// AppendTriangleLists, BuildGrid) by one thread; afterwards only
// `surfaceEnabled` changes. Every query writes the stamps and the scratch
// list, so queries on one mesh never run at the same time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/geom/geom_file.h"

namespace hv::game {

struct RayHit {
  float distance = 0.0f;  // in multiples of the ray's direction
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};  // the triangle's normal turned to face the ray
  std::uint32_t triangle = 0;
};

struct Contact {
  float key = 0.0f;  // the sort key; its meaning depends on the query
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f};
  std::uint8_t edge = 0;  // 0 the face, 1 an edge or corner
};

// A floor triangle in world space with its material, for the floor material
// under a point.
struct MaterialTriangle {
  glm::vec3 p0{0.0f}, p1{0.0f}, p2{0.0f};
  std::int32_t material = 0;
};

class CollisionMesh {
 public:
  struct Triangle {
    glm::vec3 p0{0.0f}, p1{0.0f}, p2{0.0f};
    glm::vec3 normal{0.0f};  // unit, cross(p1 - p0, p2 - p0)
    glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
    std::uint64_t flags = 0;
    std::uint32_t surface = 0;
    std::uint32_t leafAttribute = 0;  // 0x200: two-sided, never culled
    std::uint16_t faceAttribute = 0;
  };

  // One list to append and the surface its triangles belong to.
  struct TriangleList {
    const std::vector<Triangle>* triangles = nullptr;  // null counts as empty
    std::uint32_t surface = 0;
  };

  struct CellKey {
    std::int64_t x = 0, z = 0;
    bool operator==(const CellKey&) const = default;
  };
  struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
                                        static_cast<std::uint64_t>(k.z));
    }
  };
  struct CellRange {
    std::uint64_t offset = 0, count = 0;
  };

  static constexpr std::int64_t kDenseCellLimit = 0x100000;  // 1,048,576
  static constexpr std::uint64_t kMaxChunks = 8;
  static constexpr unsigned kTwoSided = 0x200;

  // Empty, with the unnamed surface "" (enabled, no triangles).
  CollisionMesh();

  void Clear();
  // Appends a surface (names need not be unique); its index. `source` is the
  // caller's number for the triangles the surface will hold (0: none).
  std::uint32_t AddSurface(std::string name, std::uint64_t source = 0);
  // Appends every list's triangles in list order, each with its list's
  // surface. `chunkLimit` caps the parallel chunks (tests compare 1 with 8).
  void AppendTriangleLists(std::span<const TriangleList> lists, std::uint64_t chunkLimit = kMaxChunks);
  // Recomputes the bounds and bins every triangle; after the last append.
  void BuildGrid(std::uint64_t chunkLimit = kMaxChunks);

  // Triangles of the enabled surfaces.
  std::size_t ActiveTriangleCount() const;
  // The triangles binned in cell (x, z); empty outside the grid.
  std::span<const std::uint32_t> CellTriangles(std::int64_t x, std::int64_t z) const;

  // Indices of the enabled triangles whose bounds overlap the box (touching
  // counts), each once, in cell order (x outer, z inner), then the large ones.
  void QueryBox(const glm::vec3& min, const glm::vec3& max, std::vector<std::uint32_t>& out);
  // The nearest hit with distance below `maxDistance`; culling skips
  // triangles facing away from or along the ray unless they are two-sided.
  bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, RayHit& hit,
               bool cullBackFaces);
  // Contacts of the sphere with the front sides of the triangles, by squared
  // distance from the centre (stable).
  void SphereContacts(const glm::vec3& centre, float radius, std::vector<Contact>& out);
  // Contacts of the sphere moving from start to end: those overlapping at the
  // start first (key minus the depth), then those reached by moving (key the
  // squared distance travelled).
  void SphereSweep(const glm::vec3& start, const glm::vec3& end, float radius, std::vector<Contact>& out);

  std::vector<Triangle> triangles;
  std::vector<std::string> surfaceNames;
  std::vector<std::uint8_t> surfaceEnabled;  // written by the collision build to switch surfaces
  std::vector<std::uint32_t> surfaceTriangleCounts;
  // Per surface, the number given to AddSurface. A builder that numbers each
  // version of its triangle lists uniquely can tell from these that a mesh
  // already holds what it would build, and keep it.
  std::vector<std::uint64_t> surfaceSources;
  std::vector<std::uint32_t> cellIndices;
  std::vector<std::uint64_t> cellStarts;  // dense mode: nx * nz + 1 entries
  std::int64_t gridX0 = 0, gridZ0 = 0;
  std::int64_t gridNx = 0, gridNz = 0;  // gridNx 0: sparse mode or no grid
  std::unordered_map<CellKey, CellRange, CellKeyHash> sparseCells;
  std::vector<std::uint32_t> largeTriangles;  // too large to bin; tested by every query
  glm::vec3 boundsMin{0.0f}, boundsMax{0.0f};
  std::vector<std::uint32_t> stamps;
  std::uint32_t stampCounter = 0;
  std::vector<std::uint32_t> scratch;

 private:
  // A triangle's x and z bounds, copied out for the grid build.
  struct Extent {
    float xMin, xMax, zMin, zMax;
  };
  // The dense grid is binned in this many runs of consecutive cells.
  static constexpr std::uint64_t kStripes = 64;

  void BuildSparse(const Extent* extents);
  void NextQuery();
  bool Unseen(std::uint32_t index) {
    if (stamps[index] == stampCounter) return false;
    stamps[index] = stampCounter;
    return true;
  }
  template <class Visit>
  void ForEachCellIn(std::int64_t x0, std::int64_t x1, std::int64_t z0, std::int64_t z1, Visit&& visit);
  void RayTest(std::uint32_t index, const glm::vec3& o, const glm::vec3& d, bool cull, float& best, RayHit& hit,
               bool& found) const;

  std::vector<std::pair<CellKey, CellRange>> sparseVisit_;  // reused by ForEachCellIn
};

// The triangle in world space; false (dropped) for a degenerate triangle or
// one with a corner that is not finite.
bool MakeCollisionTriangle(const GeomTriangle& source, const glm::mat4& world, CollisionMesh::Triangle& out);
// Points on an edge count as inside.
bool PointInTriangle(const glm::vec3& q, const CollisionMesh::Triangle& t);
glm::vec3 ClosestPointOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);
// The nearest of the closest points on the three edges; a later edge wins
// only when strictly nearer.
glm::vec3 ClosestPointOnTriangleEdges(const glm::vec3& p, const CollisionMesh::Triangle& t);
// Time in [0, 1] at which a sphere moving by `move` first touches the segment
// ab (or the corner k); false when it does not.
bool SweepSphereEdge(const glm::vec3& start, const glm::vec3& move, float r, const glm::vec3& a, const glm::vec3& b,
                     float& t);
bool SweepSphereVertex(const glm::vec3& start, const glm::vec3& move, float r, const glm::vec3& k, float& t);

}  // namespace hv::game
