/*
 * Explores the walkable floor breadth first and writes the outcome as text. ProbeWalkMap takes
 * places from a queue, walks a probe body out of each in every direction and queues a landing
 * point whose cell key is new. WriteWalkMap then dumps the places, the falls, the points past the
 * box and the mesh's triangles, one tagged line each.
 */
#include "game/stages/walk_map.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>

#include "core/log.h"

namespace hv::game {
namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr std::size_t kPlaceLimit = 1'499'999;
constexpr float kMoveDt = 0.0166667f;
constexpr float kGravityDt = 1.0f / 30.0f;

bool InsideBox(const glm::vec3& p) { return p.x >= -19.5f && p.x <= 14.6f && p.z >= -12.5f && p.z <= 190.0f; }

std::int64_t FloorTo(float v) { return static_cast<std::int64_t>(std::floor(v)); }

}  // namespace

// The offsets keep the floored cells positive so they pack without overlap; height must stay
// within 256 bands. With cell 0.3, the point (1.0, 0.0, 2.0) gives x 2003, z 2006 and y 64.
std::uint64_t WalkMapCellKey(const glm::vec3& p, float cell) {
  const auto x = static_cast<std::uint64_t>(FloorTo(p.x / cell) + 2000);
  const auto z = static_cast<std::uint64_t>(FloorTo(p.z / cell) + 2000);
  const auto y = static_cast<std::uint64_t>(FloorTo(p.y / 0.8f) + 64);
  return x << 32 | z << 8 | y;
}

WalkMap ProbeWalkMap(CollisionMesh& mesh, const CharacterController& player, const glm::vec3& start, bool fine) {
  WalkMap map;
  map.cell = fine ? 0.15f : 0.3f;
  map.directions = fine ? 16 : 8;
  map.start = start;
  CharacterController probe(player.settings);
  probe.radius = player.radius;
  probe.centreHeight = player.centreHeight;
  probe.probeFactor = player.probeFactor;
  probe.gravity = player.gravity;
  probe.riseGain = player.riseGain;
  probe.riseAccel = player.riseAccel;
  probe.castRadius = 0.4f;
  probe.groundHeight = -100.0f;

  std::deque<glm::vec3> queue;
  map.places.emplace(WalkMapCellKey(start, map.cell), start);
  queue.push_back(start);
  // Four moves cover 1.1 cells, 0.33 for the 0.3 cell, enough to leave the cell along an axis.
  const float stride = 1.1f * map.cell * 0.25f;
  // The limit is tested once per queued place, so the map can end up to 16 places beyond it.
  while (!queue.empty() && map.places.size() <= kPlaceLimit) {
    const glm::vec3 p = queue.front();
    queue.pop_front();
    for (int i = 0; i < map.directions; ++i) {
      const float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(map.directions);
      probe.position = glm::vec3(p.x, p.y + 0.02f, p.z);
      probe.Reset();
      const glm::vec3 step(std::sin(angle) * stride, 0.0f, std::cos(angle) * stride);
      for (int m = 0; m < 4; ++m) probe.Move(mesh, step, kMoveDt, kGravityDt);
      ++map.moves;
      // Standing moves let the body drop and come to rest before it is judged; 240 caps a body
      // that never settles.
      for (int settle = 0; settle < 240; ++settle) {
        const float before = probe.position.y;
        probe.Move(mesh, glm::vec3(0.0f), kMoveDt, kGravityDt);
        if (probe.grounded != 0 && std::abs(probe.position.y - before) < 1e-4f) break;
        if (probe.position.y < -6.0f) break;
      }
      glm::vec3 q = probe.position;
      if (std::hypot(q.x - p.x, q.z - p.z) < 0.6f * map.cell) continue;  // blocked
      // A shallow fall is recorded and then continued from just under street level; at -5 or lower
      // the trail ends.
      if (q.y < -0.1f) {
        map.falls.push_back(q);
        if (q.y <= -5.0f) continue;
        q.y = -0.02f;
      }
      if (!InsideBox(q)) {
        map.pastBox.push_back(q);
        continue;
      }
      if (map.places.emplace(WalkMapCellKey(q, map.cell), q).second) queue.push_back(q);
    }
  }
  return map;
}

bool WriteWalkMap(const std::filesystem::path& path, const WalkMap& map, const CollisionMesh& mesh) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  std::FILE* f = file.get();
  std::fprintf(f, "start %.3f %.3f %.3f moves %zu\n", map.start.x, map.start.y, map.start.z, map.moves);
  for (const auto& [key, p] : map.places) std::fprintf(f, "w %.3f %.3f %.3f\n", p.x, p.y, p.z);
  for (const glm::vec3& p : map.falls) std::fprintf(f, "f %.3f %.3f %.3f\n", p.x, p.y, p.z);
  for (const glm::vec3& p : map.pastBox) std::fprintf(f, "o %.3f %.3f %.3f\n", p.x, p.y, p.z);
  // The set lists each surface used by a triangle once, in ascending order.
  std::set<std::uint32_t> surfaces;
  for (const CollisionMesh::Triangle& t : mesh.triangles) {
    std::fprintf(f, "t %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %u %llu\n", t.p0.x, t.p0.y, t.p0.z, t.p1.x, t.p1.y,
                 t.p1.z, t.p2.x, t.p2.y, t.p2.z, t.surface, static_cast<unsigned long long>(t.flags));
    surfaces.insert(t.surface);
  }
  for (const std::uint32_t s : surfaces)
    std::fprintf(f, "n %u %s\n", s, s < mesh.surfaceNames.size() ? mesh.surfaceNames[s].c_str() : "");
  // A short write (a full disk) leaves a truncated map: report it as not written.
  const bool written = std::ferror(f) == 0;
  // release() keeps the deleter from closing the file twice. The close comes first in the test so
  // that it runs even after a write error, and it can itself fail while flushing.
  if (std::fclose(file.release()) != 0 || !written) return false;
  LogInfo("walk map: {} places, {} falls, {} past the box, {} moves", map.places.size(), map.falls.size(),
          map.pastBox.size(), map.moves);
  return true;
}

}  // namespace hv::game
