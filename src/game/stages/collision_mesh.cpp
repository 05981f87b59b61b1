#include "game/stages/collision_mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include <glm/geometric.hpp>

#include "core/worker_pool.h"

namespace hv::game {

namespace {

// Far beyond any real coordinate, and inside int64: cell numbers of huge
// (finite) coordinates saturate here instead of overflowing.
constexpr double kCellClamp = 4.0e18;

std::int64_t CellOf(float v) {
  const double f = std::clamp(std::floor(static_cast<double>(v)), -kCellClamp, kCellClamp);
  return static_cast<std::int64_t>(f);
}

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Number of cells of an inclusive range pair, saturated at `limit` + 1.
std::uint64_t CellCount(std::int64_t x0, std::int64_t x1, std::int64_t z0, std::int64_t z1, std::uint64_t limit) {
  if (x1 < x0 || z1 < z0) return 0;
  const auto nx = static_cast<unsigned __int128>(x1 - x0) + 1;
  const auto nz = static_cast<unsigned __int128>(z1 - z0) + 1;
  const unsigned __int128 n = nx * nz;
  return n > limit ? limit + 1 : static_cast<std::uint64_t>(n);
}

// Triangles per block of the grid build's passes.
constexpr std::uint64_t kBuildBlock = 8192;

// Calls fn(b) for every block b in [0, blocks) on at most `chunks` threads at
// once, each taking the next block when it is free.
template <class Fn>
void ForEachBlock(std::uint64_t blocks, std::uint64_t chunks, Fn&& fn) {
  chunks = std::min(chunks, blocks);
  if (chunks <= 1) {
    for (std::uint64_t b = 0; b < blocks; ++b) fn(b);
    return;
  }
  std::atomic<std::uint64_t> next{0};
  ParallelFor(chunks, chunks, [&](std::uint64_t) {
    for (std::uint64_t b = next.fetch_add(1, std::memory_order_relaxed); b < blocks;
         b = next.fetch_add(1, std::memory_order_relaxed))
      fn(b);
  });
}

std::uint64_t ChunkCount(std::uint64_t work, std::uint64_t perChunk, std::uint64_t chunkLimit, std::uint64_t items) {
  const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t c = std::min({threads, chunkLimit, CollisionMesh::kMaxChunks, work / perChunk});
  c = std::min(c, items);
  return std::max<std::uint64_t>(1, c);
}

// Stable by key; insertion sort for the usual handful of contacts, so a warm
// caller allocates nothing.
void SortContacts(std::vector<Contact>& out) {
  if (out.size() > 48) {
    std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
    return;
  }
  for (std::size_t i = 1; i < out.size(); ++i) {
    const Contact c = out[i];
    std::size_t j = i;
    while (j > 0 && c.key < out[j - 1].key) {
      out[j] = out[j - 1];
      --j;
    }
    out[j] = c;
  }
}

}  // namespace

// ------------------------------------------------------------ free functions

bool MakeCollisionTriangle(const GeomTriangle& source, const glm::mat4& world, CollisionMesh::Triangle& out) {
  out.p0 = glm::vec3(world * glm::vec4(source.a, 1.0f));
  out.p1 = glm::vec3(world * glm::vec4(source.b, 1.0f));
  out.p2 = glm::vec3(world * glm::vec4(source.c, 1.0f));
  if (!Finite(out.p0) || !Finite(out.p1) || !Finite(out.p2)) return false;
  const glm::vec3 n = glm::cross(out.p1 - out.p0, out.p2 - out.p0);
  const float length = glm::length(n);
  if (!(length >= 1e-8f) || !std::isfinite(length)) return false;
  out.normal = n / length;
  out.boundsMin = glm::min(out.p0, glm::min(out.p1, out.p2));
  out.boundsMax = glm::max(out.p0, glm::max(out.p1, out.p2));
  out.flags = source.flags;
  out.leafAttribute = source.leafAttribute;
  out.faceAttribute = source.faceAttribute;
  out.surface = 0;
  return true;
}

bool PointInTriangle(const glm::vec3& q, const CollisionMesh::Triangle& t) {
  return glm::dot(glm::cross(t.p1 - t.p0, q - t.p0), t.normal) >= 0.0f &&
         glm::dot(glm::cross(t.p2 - t.p1, q - t.p1), t.normal) >= 0.0f &&
         glm::dot(glm::cross(t.p0 - t.p2, q - t.p2), t.normal) >= 0.0f;
}

glm::vec3 ClosestPointOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 e = b - a;
  const float ee = glm::dot(e, e);
  float t = ee > 0.0f ? glm::dot(p - a, e) / ee : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return a + t * e;
}

glm::vec3 ClosestPointOnTriangleEdges(const glm::vec3& p, const CollisionMesh::Triangle& t) {
  glm::vec3 best = ClosestPointOnSegment(p, t.p0, t.p1);
  float bestD = glm::dot(p - best, p - best);
  for (const auto& [a, b] : {std::pair{t.p1, t.p2}, std::pair{t.p2, t.p0}}) {
    const glm::vec3 q = ClosestPointOnSegment(p, a, b);
    const float d = glm::dot(p - q, p - q);
    if (d < bestD) {
      best = q;
      bestD = d;
    }
  }
  return best;
}

bool SweepSphereEdge(const glm::vec3& start, const glm::vec3& move, float r, const glm::vec3& a, const glm::vec3& b,
                     float& t) {
  const glm::vec3 m = start - a;
  const glm::vec3 e = b - a;
  const float ee = glm::dot(e, e);
  if (ee <= 1e-12f) return false;
  const float me = glm::dot(m, e);
  const float ne = glm::dot(move, e);
  const float A = glm::dot(move, move) - ne * ne / ee;
  if (A <= 1e-12f) return false;
  const float B = glm::dot(move, m) - me * ne / ee;
  if (B >= 0.0f) return false;
  const float C = glm::dot(m, m) - me * me / ee - r * r;
  const float disc = B * B - A * C;
  if (disc < 0.0f) return false;
  const float time = (-B - std::sqrt(disc)) / A;
  const float u = (ne * time + me) / ee;
  if (!(time >= 0.0f && time <= 1.0f && u >= 0.0f && u <= 1.0f)) return false;
  t = time;
  return true;
}

bool SweepSphereVertex(const glm::vec3& start, const glm::vec3& move, float r, const glm::vec3& k, float& t) {
  const glm::vec3 m = start - k;
  const float C = glm::dot(m, m) - r * r;
  if (C < 0.0f) return false;
  const float A = glm::dot(move, move);
  if (A <= 1e-12f) return false;
  const float B = glm::dot(m, move);
  if (B >= 0.0f) return false;
  const float disc = B * B - A * C;
  if (disc < 0.0f) return false;
  const float time = (-B - std::sqrt(disc)) / A;
  if (!(time >= 0.0f && time <= 1.0f)) return false;
  t = time;
  return true;
}

// ------------------------------------------------------------ building

CollisionMesh::CollisionMesh() { Clear(); }

void CollisionMesh::Clear() {
  triangles.clear();
  cellIndices.clear();
  cellStarts.clear();
  sparseCells.clear();
  largeTriangles.clear();
  stamps.clear();
  gridNx = gridNz = 0;
  surfaceNames.assign(1, std::string());
  surfaceEnabled.assign(1, 1);
  surfaceTriangleCounts.assign(1, 0);
  surfaceSources.assign(1, 0);
}

std::uint32_t CollisionMesh::AddSurface(std::string name, std::uint64_t source) {
  surfaceNames.push_back(std::move(name));
  surfaceEnabled.push_back(1);
  surfaceTriangleCounts.push_back(0);
  surfaceSources.push_back(source);
  return static_cast<std::uint32_t>(surfaceNames.size() - 1);
}

void CollisionMesh::AppendTriangleLists(std::span<const TriangleList> lists, std::uint64_t chunkLimit) {
  std::vector<std::size_t> offsets(lists.size() + 1);
  offsets[0] = triangles.size();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::size_t n = lists[i].triangles != nullptr ? lists[i].triangles->size() : 0;
    offsets[i + 1] = offsets[i] + n;
    assert(lists[i].surface < surfaceTriangleCounts.size() && "AppendTriangleLists: surface was never added");
    surfaceTriangleCounts[lists[i].surface] += static_cast<std::uint32_t>(n);
  }
  const std::size_t added = offsets.back() - offsets[0];
  triangles.resize(offsets.back());
  const std::uint64_t chunks = ChunkCount(added, 32768, chunkLimit, lists.size());
  ParallelFor(lists.size(), chunks, [&](std::uint64_t i) {
    if (lists[i].triangles == nullptr) return;
    Triangle* out = triangles.data() + offsets[i];
    for (const Triangle& t : *lists[i].triangles) {
      *out = t;
      out->surface = lists[i].surface;
      ++out;
    }
  });
}

void CollisionMesh::BuildGrid(std::uint64_t chunkLimit) {
  cellStarts.clear();
  cellIndices.clear();
  sparseCells.clear();
  largeTriangles.clear();
  gridNx = gridNz = 0;
  stamps.assign(triangles.size(), 0);
  constexpr float inf = std::numeric_limits<float>::infinity();
  boundsMin = glm::vec3(inf);
  boundsMax = glm::vec3(-inf);
  if (triangles.empty()) return;

  // The work goes out in blocks of triangles (later: stripes of cells) to at
  // most `chunks` threads, each taking the next block when it is free, so a
  // thread the system holds back delays only its current block. Every result
  // is placed by block or stripe number, never by thread.
  const std::uint64_t n = triangles.size();
  const std::uint64_t chunks = ChunkCount(n, 16384, chunkLimit, n);
  const std::uint64_t blocks = (n + kBuildBlock - 1) / kBuildBlock;
  const auto blockEnd = [&](std::uint64_t b) { return std::min(n, (b + 1) * kBuildBlock); };

  // Bounds per block, and each triangle's x/z extent copied out compactly for
  // the passes below.
  struct alignas(64) BlockBounds {
    glm::vec3 lo, hi;
  };
  std::vector<BlockBounds> blockBounds(blocks);
  const auto extents = std::make_unique_for_overwrite<Extent[]>(n);
  ForEachBlock(blocks, chunks, [&](std::uint64_t b) {
    glm::vec3 lo(inf), hi(-inf);
    for (std::uint64_t i = b * kBuildBlock; i < blockEnd(b); ++i) {
      const Triangle& t = triangles[i];
      lo = glm::min(lo, t.boundsMin);
      hi = glm::max(hi, t.boundsMax);
      extents[i] = Extent{t.boundsMin.x, t.boundsMax.x, t.boundsMin.z, t.boundsMax.z};
    }
    blockBounds[b] = {lo, hi};
  });
  for (const BlockBounds& bb : blockBounds) {
    boundsMin = glm::min(boundsMin, bb.lo);
    boundsMax = glm::max(boundsMax, bb.hi);
  }
  const auto limit = static_cast<std::uint64_t>(kDenseCellLimit);
  const std::int64_t x0 = CellOf(boundsMin.x), x1 = CellOf(boundsMax.x);
  const std::int64_t z0 = CellOf(boundsMin.z), z1 = CellOf(boundsMax.z);
  const std::uint64_t cells = CellCount(x0, x1, z0, z1, limit);
  if (cells < 1 || cells > limit) {
    BuildSparse(extents.get());
    return;
  }

  // Dense. Every triangle lies inside the grid, so none is too large to bin.
  gridX0 = x0;
  gridZ0 = z0;
  gridNx = x1 - x0 + 1;
  gridNz = z1 - z0 + 1;
  const auto nx = static_cast<std::uint64_t>(gridNx), nz = static_cast<std::uint64_t>(gridNz);
  // Stripes: runs of consecutive cells (a power of two of them, for shifts
  // instead of divisions), binned each by one thread. A triangle's cells are
  // one run per grid row it covers; `runs` calls visit(first cell, last cell)
  // for each, clipped to the cells [a, e). The last pass reads each stripe's
  // triangles as refs copied out in order, rather than gathering them from
  // all over memory.
  const int stripeShift = std::bit_width((cells - 1) / kStripes);
  const std::uint64_t stripeCells = std::uint64_t{1} << stripeShift;
  const std::uint64_t stripes = ((cells - 1) >> stripeShift) + 1;
  // A triangle's cells relative to the grid's first cell, inclusive.
  struct Ref {
    std::uint32_t triangle, x0, x1, z0, z1;
  };
  const auto refOf = [&](std::uint64_t i) {
    const Extent& x = extents[i];
    return Ref{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(CellOf(x.xMin) - gridX0),
               static_cast<std::uint32_t>(CellOf(x.xMax) - gridX0), static_cast<std::uint32_t>(CellOf(x.zMin) - gridZ0),
               static_cast<std::uint32_t>(CellOf(x.zMax) - gridZ0)};
  };
  // Rows from rowA to rowE hold the cells [a, e).
  const auto runs = [&](const Ref& r, std::uint64_t a, std::uint64_t e, std::uint64_t rowA, std::uint64_t rowE,
                        auto&& visit) {
    const std::uint64_t x0 = std::max<std::uint64_t>(r.x0, rowA), x1 = std::min<std::uint64_t>(r.x1, rowE);
    for (std::uint64_t row = x0; row <= x1; ++row) {
      const std::uint64_t first = std::max(row * nz + r.z0, a), last = std::min(row * nz + r.z1, e - 1);
      if (first <= last) visit(first, last);
    }
  };

  // Calls visit(stripe, first time for this stripe, cell entries in it) for
  // the stripes that a triangle's cells reach.
  const auto eachStripe = [&](const Ref& ref, auto&& visit) {
    // Usually all of a triangle's cells lie in one stripe.
    const std::uint64_t s = (ref.x0 * nz + ref.z0) >> stripeShift;
    if (s == (ref.x1 * nz + ref.z1) >> stripeShift) {
      visit(s, true, std::uint64_t{ref.x1 - ref.x0 + 1} * (ref.z1 - ref.z0 + 1));
      return;
    }
    std::uint64_t last = stripes;  // none yet
    runs(ref, 0, cells, 0, nx - 1, [&](std::uint64_t r0, std::uint64_t r1) {
      for (std::uint64_t s = r0 >> stripeShift; s <= r1 >> stripeShift; ++s) {
        const std::uint64_t first = std::max(r0, s * stripeCells), end = std::min(r1, (s + 1) * stripeCells - 1);
        visit(s, s != last, end - first + 1);
        last = s;
      }
    });
  };
  // Per block: its triangles' refs grouped by stripe, stripe s's at
  // [starts[s], starts[s + 1]) of the block's own list (so that each block
  // writes close together), and the cell entries it gives each stripe.
  std::vector<std::unique_ptr<Ref[]>> blockRefs(blocks);
  std::vector<std::uint32_t> blockStarts(blocks * (stripes + 1), 0);
  std::vector<std::uint64_t> entryCounts(blocks * stripes, 0);
  ForEachBlock(blocks, chunks, [&](std::uint64_t b) {
    std::uint32_t* starts = blockStarts.data() + b * (stripes + 1);
    std::uint64_t* entries = entryCounts.data() + b * stripes;
    for (std::uint64_t i = b * kBuildBlock; i < blockEnd(b); ++i)
      eachStripe(refOf(i), [&](std::uint64_t s, bool first, std::uint64_t count) {
        starts[s + 1] += first ? 1 : 0;
        entries[s] += count;
      });
    std::array<std::uint32_t, kStripes> cursor;
    for (std::uint64_t s = 0; s < stripes; ++s) {
      starts[s + 1] += starts[s];
      cursor[s] = starts[s];
    }
    blockRefs[b] = std::make_unique_for_overwrite<Ref[]>(starts[stripes]);
    Ref* refs = blockRefs[b].get();
    for (std::uint64_t i = b * kBuildBlock; i < blockEnd(b); ++i) {
      const Ref ref = refOf(i);
      eachStripe(ref, [&](std::uint64_t s, bool first, std::uint64_t) {
        if (first) refs[cursor[s]++] = ref;
      });
    }
  });
  // Where each stripe's cell entries begin.
  std::vector<std::uint64_t> stripeBase(stripes + 1);
  std::uint64_t entryTotal = 0;
  for (std::uint64_t s = 0; s < stripes; ++s) {
    stripeBase[s] = entryTotal;
    for (std::uint64_t b = 0; b < blocks; ++b) entryTotal += entryCounts[b * stripes + s];
  }
  stripeBase[stripes] = entryTotal;
  // The stripe's refs in triangle order: block after block.
  const auto eachRef = [&](std::uint64_t s, auto&& visit) {
    for (std::uint64_t b = 0; b < blocks; ++b) {
      const std::uint32_t* starts = blockStarts.data() + b * (stripes + 1);
      const Ref* refs = blockRefs[b].get();
      for (std::uint32_t k = starts[s]; k < starts[s + 1]; ++k) visit(refs[k]);
    }
  };

  // Per stripe: count its cells' entries into cellStarts[cell + 1], turn the
  // counts into starts, then fill using cellStarts[cell + 1] as the cell's
  // cursor, which leaves it at the cell's end: the next cell's start.
  cellStarts.assign(cells + 1, 0);
  cellIndices.resize(entryTotal);
  ForEachBlock(stripes, chunks, [&](std::uint64_t s) {
    const std::uint64_t a = s * stripeCells, e = std::min(cells, a + stripeCells);
    const std::uint64_t rowA = a / nz, rowE = (e - 1) / nz;
    std::uint64_t* cursor = cellStarts.data() + 1;
    eachRef(s, [&](const Ref& r) {
      runs(r, a, e, rowA, rowE, [&](std::uint64_t r0, std::uint64_t r1) {
        for (std::uint64_t c = r0; c <= r1; ++c) ++cursor[c];
      });
    });
    std::uint64_t total = stripeBase[s];
    for (std::uint64_t c = a; c < e; ++c) {
      const std::uint64_t count = cursor[c];
      cursor[c] = total;
      total += count;
    }
    eachRef(s, [&](const Ref& r) {
      runs(r, a, e, rowA, rowE, [&](std::uint64_t r0, std::uint64_t r1) {
        for (std::uint64_t c = r0; c <= r1; ++c) cellIndices[cursor[c]++] = r.triangle;
      });
    });
  });
}

void CollisionMesh::BuildSparse(const Extent* extents) {
  const auto limit = static_cast<std::uint64_t>(kDenseCellLimit);
  std::vector<std::uint8_t> large(triangles.size(), 0);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const Extent& x = extents[i];
    if (CellCount(CellOf(x.xMin), CellOf(x.xMax), CellOf(x.zMin), CellOf(x.zMax), limit) > limit) {
      large[i] = 1;
      largeTriangles.push_back(static_cast<std::uint32_t>(i));
    }
  }

  // Sparse: only the cells in use, each list in triangle order.
  struct Entry {
    std::int64_t x, z;
    std::uint32_t triangle;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (large[i] != 0) continue;
    const Triangle& t = triangles[i];
    for (std::int64_t x = CellOf(t.boundsMin.x); x <= CellOf(t.boundsMax.x); ++x)
      for (std::int64_t z = CellOf(t.boundsMin.z); z <= CellOf(t.boundsMax.z); ++z)
        entries.push_back({x, z, static_cast<std::uint32_t>(i)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.x != b.x ? a.x < b.x : a.z != b.z ? a.z < b.z : a.triangle < b.triangle;
  });
  cellIndices.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t end = i;
    while (end < entries.size() && entries[end].x == entries[i].x && entries[end].z == entries[i].z) {
      cellIndices.push_back(entries[end].triangle);
      ++end;
    }
    sparseCells[CellKey{entries[i].x, entries[i].z}] = CellRange{i, end - i};
    i = end;
  }
}

// ------------------------------------------------------------ queries

std::size_t CollisionMesh::ActiveTriangleCount() const {
  std::size_t sum = 0;
  for (std::size_t s = 0; s < surfaceTriangleCounts.size(); ++s)
    if (surfaceEnabled[s] != 0) sum += surfaceTriangleCounts[s];
  return sum;
}

std::span<const std::uint32_t> CollisionMesh::CellTriangles(std::int64_t x, std::int64_t z) const {
  if (gridNx > 0) {
    if (x < gridX0 || z < gridZ0 || x - gridX0 >= gridNx || z - gridZ0 >= gridNz) return {};
    const auto cell = static_cast<std::uint64_t>((x - gridX0) * gridNz + (z - gridZ0));
    return {cellIndices.data() + cellStarts[cell], cellStarts[cell + 1] - cellStarts[cell]};
  }
  const auto it = sparseCells.find(CellKey{x, z});
  if (it == sparseCells.end()) return {};
  return {cellIndices.data() + it->second.offset, it->second.count};
}

void CollisionMesh::NextQuery() {
  if (stampCounter == std::numeric_limits<std::uint32_t>::max()) {
    std::fill(stamps.begin(), stamps.end(), 0u);
    stampCounter = 1;
  } else {
    ++stampCounter;
  }
}

template <class Visit>
void CollisionMesh::ForEachCellIn(std::int64_t x0, std::int64_t x1, std::int64_t z0, std::int64_t z1, Visit&& visit) {
  if (gridNx == 0 && sparseCells.empty()) return;
  // Cells beyond the bounds hold nothing.
  x0 = std::max(x0, CellOf(boundsMin.x));
  x1 = std::min(x1, CellOf(boundsMax.x));
  z0 = std::max(z0, CellOf(boundsMin.z));
  z1 = std::min(z1, CellOf(boundsMax.z));
  if (x1 < x0 || z1 < z0) return;
  if (gridNx > 0 || CellCount(x0, x1, z0, z1, sparseCells.size()) <= sparseCells.size()) {
    for (std::int64_t x = x0; x <= x1; ++x)
      for (std::int64_t z = z0; z <= z1; ++z) visit(CellTriangles(x, z));
    return;
  }
  // A range wider than the cells in use: visit those inside it, in order.
  sparseVisit_.clear();
  for (const auto& entry : sparseCells) {
    const CellKey& k = entry.first;
    if (k.x >= x0 && k.x <= x1 && k.z >= z0 && k.z <= z1) sparseVisit_.push_back(entry);
  }
  std::sort(sparseVisit_.begin(), sparseVisit_.end(),
            [](const auto& a, const auto& b) { return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.z < b.first.z; });
  for (const auto& [key, range] : sparseVisit_) visit(std::span<const std::uint32_t>(cellIndices.data() + range.offset, range.count));
}

void CollisionMesh::QueryBox(const glm::vec3& min, const glm::vec3& max, std::vector<std::uint32_t>& out) {
  out.clear();
  if (triangles.empty() || !Finite(min) || !Finite(max)) return;
  NextQuery();
  const auto test = [&](std::uint32_t index) {
    if (!Unseen(index)) return;
    const Triangle& t = triangles[index];
    if (surfaceEnabled[t.surface] == 0) return;
    if (min.x <= t.boundsMax.x && t.boundsMin.x <= max.x && min.y <= t.boundsMax.y && t.boundsMin.y <= max.y &&
        min.z <= t.boundsMax.z && t.boundsMin.z <= max.z)
      out.push_back(index);
  };
  ForEachCellIn(CellOf(min.x), CellOf(max.x), CellOf(min.z), CellOf(max.z), [&](std::span<const std::uint32_t> cell) {
    for (const std::uint32_t index : cell) test(index);
  });
  for (const std::uint32_t index : largeTriangles) test(index);
}

void CollisionMesh::RayTest(std::uint32_t index, const glm::vec3& o, const glm::vec3& d, bool cull, float& best,
                            RayHit& hit, bool& found) const {
  const Triangle& t = triangles[index];
  if (surfaceEnabled[t.surface] == 0) return;
  if (cull && (t.leafAttribute & kTwoSided) == 0 && glm::dot(t.normal, d) >= 0.0f) return;
  const glm::vec3 e1 = t.p1 - t.p0;
  const glm::vec3 e2 = t.p2 - t.p0;
  const glm::vec3 h = glm::cross(d, e2);
  const float det = glm::dot(e1, h);
  if (std::abs(det) < 1e-9f) return;
  const glm::vec3 s = o - t.p0;
  const float u = glm::dot(s, h) / det;
  if (u < 0.0f || u > 1.0f) return;
  const glm::vec3 q = glm::cross(s, e1);
  const float v = glm::dot(d, q) / det;
  if (v < 0.0f || u + v > 1.0f) return;
  const float dist = glm::dot(e2, q) / det;
  if (!(dist >= 0.0f && dist < best)) return;
  best = dist;
  found = true;
  hit.distance = dist;
  hit.point = o + dist * d;
  hit.normal = glm::dot(d, t.normal) < 0.0f ? t.normal : -t.normal;
  hit.triangle = index;
}

bool CollisionMesh::Raycast(const glm::vec3& o, const glm::vec3& d, float maxDistance, RayHit& hit,
                            bool cullBackFaces) {
  hit.distance = maxDistance;
  if (!(maxDistance > 0.0f) || triangles.empty() || !Finite(o) || !Finite(d)) return false;
  constexpr float inf = std::numeric_limits<float>::infinity();
  float entry = 0.0f;
  float exit = maxDistance;
  const float lo[2] = {boundsMin.x - 0.01f, boundsMin.z - 0.01f};
  const float hi[2] = {boundsMax.x + 0.01f, boundsMax.z + 0.01f};
  const float oa[2] = {o.x, o.z};
  const float da[2] = {d.x, d.z};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::abs(da[axis]) < 1e-12f) {
      if (oa[axis] < lo[axis] || oa[axis] > hi[axis]) return false;
      continue;
    }
    float t0 = (lo[axis] - oa[axis]) / da[axis];
    float t1 = (hi[axis] - oa[axis]) / da[axis];
    if (t0 > t1) std::swap(t0, t1);
    entry = std::max(entry, t0);
    exit = std::min(exit, t1);
  }
  if (entry > exit) return false;
  NextQuery();

  float best = maxDistance;
  bool found = false;
  // A walk across more cells than there are triangles would cost more than
  // testing each triangle once (far-apart triangles of an outside file).
  const double crossings = (static_cast<double>(exit) - entry) * (std::abs(d.x) + std::abs(d.z)) + 2.0;
  if (!(crossings <= static_cast<double>(triangles.size()) + 1024.0)) {
    for (std::uint32_t i = 0; i < triangles.size(); ++i) RayTest(i, o, d, cullBackFaces, best, hit, found);
    return found;
  }

  std::int64_t cell[2] = {CellOf(o.x + entry * d.x), CellOf(o.z + entry * d.z)};
  std::int64_t step[2] = {0, 0};
  float tMax[2] = {inf, inf};
  float tDelta[2] = {inf, inf};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::abs(da[axis]) < 1e-12f) continue;
    step[axis] = da[axis] > 0.0f ? 1 : -1;
    const double boundary = static_cast<double>(cell[axis]) + (da[axis] > 0.0f ? 1.0 : 0.0);
    tMax[axis] = static_cast<float>((boundary - oa[axis]) / da[axis]);
    tDelta[axis] = 1.0f / std::abs(da[axis]);
  }
  // The walk crosses at most `crossings` cell borders. Far from the origin
  // `tMax += tDelta` can be lost to rounding (or the cell clamped), and the
  // walk would stand on one cell for ever: past the count it stops and tests
  // every triangle it has not seen yet instead.
  auto stepsLeft = static_cast<std::int64_t>(crossings) + 2;
  for (;;) {
    for (const std::uint32_t index : CellTriangles(cell[0], cell[1])) {
      if (!Unseen(index)) continue;
      RayTest(index, o, d, cullBackFaces, best, hit, found);
    }
    const int axis = tMax[1] <= tMax[0] ? 1 : 0;
    const float t = tMax[axis];
    if (t > exit || !std::isfinite(t) || (found && t >= best)) break;
    if (--stepsLeft < 0) {
      for (std::uint32_t i = 0; i < triangles.size(); ++i) {
        if (Unseen(i)) RayTest(i, o, d, cullBackFaces, best, hit, found);
      }
      return found;
    }
    cell[axis] += step[axis];
    tMax[axis] += tDelta[axis];
  }
  for (const std::uint32_t index : largeTriangles) {
    if (Unseen(index)) RayTest(index, o, d, cullBackFaces, best, hit, found);
  }
  return found;
}

void CollisionMesh::SphereContacts(const glm::vec3& c, float r, std::vector<Contact>& out) {
  out.clear();
  const glm::vec3 reach(r + 0.01f);
  QueryBox(c - reach, c + reach, scratch);
  for (const std::uint32_t index : scratch) {
    const Triangle& t = triangles[index];
    const float s = glm::dot(c - t.p0, t.normal);
    if (s < 0.0f || s > r) continue;
    const glm::vec3 proj = c - t.normal * s;
    if (PointInTriangle(proj, t)) {
      out.push_back(Contact{s * s, proj, t.normal, 0});
      continue;
    }
    const glm::vec3 q = ClosestPointOnTriangleEdges(c, t);
    const float d2 = glm::dot(c - q, c - q);
    if (r > 0.0f && r * r > d2)
      out.push_back(Contact{d2, q, d2 > 1e-12f ? (c - q) / std::sqrt(d2) : t.normal, 1});
  }
  SortContacts(out);
}

void CollisionMesh::SphereSweep(const glm::vec3& start, const glm::vec3& end, float r, std::vector<Contact>& out) {
  out.clear();
  const glm::vec3 move = end - start;
  const glm::vec3 reach(r + 0.01f);
  QueryBox(glm::min(start, end) - reach, glm::max(start, end) + reach, scratch);
  const float moveLength2 = glm::dot(move, move);
  for (const std::uint32_t index : scratch) {
    const Triangle& t = triangles[index];
    const float s = glm::dot(start - t.p0, t.normal);
    if (s < 0.0f) continue;
    if (s < r) {
      const glm::vec3 proj = start - t.normal * s;
      if (PointInTriangle(proj, t)) {
        out.push_back(Contact{s - r, proj, t.normal, 0});
        continue;
      }
      const glm::vec3 q = ClosestPointOnTriangleEdges(start, t);
      const float dist = glm::length(start - q);
      if (dist < r) {
        out.push_back(Contact{dist - r, q, dist > 1e-6f ? (start - q) / dist : t.normal, 1});
        continue;
      }
    }
    float time = 2.0f;
    Contact contact;
    if (s >= r) {
      const float vn = glm::dot(move, t.normal);
      if (vn < 0.0f) {
        time = (s - r) / -vn;
        const glm::vec3 f = start + time * move - t.normal * r;
        if (time <= 1.0f && PointInTriangle(f, t))
          contact = Contact{0.0f, f, t.normal, 0};
        else
          time = 2.0f;
      }
    }
    if (r > 0.0f && time > 1.0f) {
      float hitTime = 0.0f;
      const auto edge = [&](const glm::vec3& a, const glm::vec3& b) {
        if (SweepSphereEdge(start, move, r, a, b, hitTime) && hitTime < time) time = hitTime;
      };
      const auto vertex = [&](const glm::vec3& k) {
        if (SweepSphereVertex(start, move, r, k, hitTime) && hitTime < time) time = hitTime;
      };
      edge(t.p0, t.p1);
      vertex(t.p0);
      edge(t.p1, t.p2);
      vertex(t.p1);
      edge(t.p2, t.p0);
      vertex(t.p2);
      if (time <= 1.0f) {
        const glm::vec3 centre = start + time * move;
        const glm::vec3 q = ClosestPointOnTriangleEdges(centre, t);
        const float dist = glm::length(centre - q);
        contact = Contact{0.0f, q, dist > 1e-6f ? (centre - q) / dist : t.normal, 1};
      }
    }
    if (time <= 1.0f) {
      contact.key = moveLength2 * time * time;
      out.push_back(contact);
    }
  }
  SortContacts(out);
}

}  // namespace hv::game
