// The survival street's way graph beside references measured in the same run,
// on the tests' night street with two wall lines and a walled pen added:
//  - BuildStreetWays (BM_BuildStreetWays) against the same ground and wall
//    rays cast alone on the same mesh (BM_BuildRaysAlone): at most 1.3x;
//  - a refresh after the player changed cell (BM_RefreshWays, which also
//    fails when a refresh allocates) against a plain breadth-first pass over
//    the same link masks written here (BM_PlainBreadthFirst): at most 1.5x;
//  - NextWayStep for 36 enemies (BM_NextWayStep36) against 36 reads of their
//    cells' hop counts and link masks (BM_ReadCells36): at most 3x. Beside
//    them the step's own work written out plainly here and inlined
//    (BM_PlainStep36: the cell of the position, the eight link bits with
//    their hop counts, one square root and one division), to show how much
//    of the ratio the work itself takes.
// Every timed call checks its result against one computed before the loop.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "support/alloc/alloc_counter.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::CollisionMesh;
using hv::game::RayHit;
using hv::game::SurvivalNight;

constexpr int kColumns = SurvivalNight::kWayColumns, kRows = SurvivalNight::kWayRows;
constexpr int kCells = SurvivalNight::kWayCells;
constexpr std::array<int, 8> kColumnStep{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int, 8> kRowStep{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<int, 8> kStep{1, 32, 31, 30, -1, -32, -31, -30};

struct Street {
  Street() {
    hv::SetLogSilenced(true);  // the street's set-up lines and the build's line
    street.AddToCollision({
        {{-2.55f, 0.0f, 60.0f}, {-2.45f, 3.0f, 90.0f}},   // a wall line along z
        {{-14.0f, 0.0f, 139.95f}, {6.0f, 3.0f, 140.05f}},  // one across most of the street
        {{1.45f, 0.0f, 102.95f}, {4.55f, 2.5f, 103.05f}},  // a pen
        {{1.45f, 0.0f, 105.95f}, {4.55f, 2.5f, 106.05f}},
        {{1.45f, 0.0f, 102.95f}, {1.55f, 2.5f, 106.05f}},
        {{4.45f, 0.0f, 102.95f}, {4.55f, 2.5f, 106.05f}},
    });
    night = street.game.EnsureSurvivalNight();
    street.game.player->body.position = {-1.0f, 0.0f, 30.0f};
  }
  hv::test::NightStreet street;
  SurvivalNight* night = nullptr;
};

Street& Shared() {
  static const std::unique_ptr<Street> s = std::make_unique<Street>();
  return *s;
}

int LinkCount(const std::vector<std::uint8_t>& links) {
  int bits = 0;
  for (const std::uint8_t m : links) bits += std::popcount(m);
  return bits / 2;
}

void BM_BuildStreetWays(benchmark::State& state) {
  Street& s = Shared();
  s.night->waysBuilt = 0;
  s.night->BuildStreetWays();
  const int links = LinkCount(s.night->wayLinks);
  for (auto _ : state) {
    s.night->waysBuilt = 0;
    s.night->BuildStreetWays();
    if (s.night->wayLinks[static_cast<std::size_t>(kCells / 2)] == 0 || !s.night->streetLevelValid) {
      state.SkipWithError("the build lost its links");
      return;
    }
  }
  if (LinkCount(s.night->wayLinks) != links) state.SkipWithError("the builds differ");
}
BENCHMARK(BM_BuildStreetWays)->MinWarmUpTime(0.3)->Unit(benchmark::kMillisecond);

// The steep-surface test of the build: the low ray, then the high one.
bool Wall(CollisionMesh& mesh, const glm::vec3& from, const glm::vec3& u, float length) {
  RayHit hit;
  if (mesh.Raycast(from + glm::vec3(0.0f, 0.45f, 0.0f), u, length, hit, false) && std::abs(hit.normal.y) < 0.6f)
    return true;
  return mesh.Raycast(from + glm::vec3(0.0f, 1.2f, 0.0f), u, length, hit, false) && std::abs(hit.normal.y) < 0.6f;
}

void BM_BuildRaysAlone(benchmark::State& state) {
  Street& s = Shared();
  s.night->waysBuilt = 0;
  s.night->BuildStreetWays();
  const int expected = LinkCount(s.night->wayLinks);
  CollisionMesh& mesh = s.street.game.walkCollision;
  std::vector<float> heights(kCells);
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        RayHit hit;
        const glm::vec3 top = SurvivalNight::StreetCellCenter(c, r, 1.2f);
        heights[static_cast<std::size_t>(c + kColumns * r)] =
            mesh.Raycast(top, {0.0f, -1.0f, 0.0f}, 4.0f, hit, false) && hit.normal.y > 0.5f ? hit.point.y : 0.0f;
      }
    int links = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c)
        for (std::size_t i = 0; i < 4; ++i) {
          const int nc = c + kColumnStep[i], nr = r + kRowStep[i];
          if (nc < 0 || nc >= kColumns || nr >= kRows) continue;
          const float h = heights[static_cast<std::size_t>(c + kColumns * r)];
          const float nh = heights[static_cast<std::size_t>(nc + kColumns * nr)];
          if (std::abs(h - nh) > 0.6f) continue;
          const glm::vec3 a = SurvivalNight::StreetCellCenter(c, r, h);
          const glm::vec3 span = SurvivalNight::StreetCellCenter(nc, nr, nh) - a;
          const float length = glm::length(span);
          const glm::vec3 u = span / length, side = 0.3f * glm::vec3(u.z, 0.0f, -u.x);
          if (!Wall(mesh, a, u, length) && !Wall(mesh, a + side, u, length) && !Wall(mesh, a - side, u, length))
            ++links;
        }
    if (links != expected) {
      state.SkipWithError("the rays alone found other links");
      return;
    }
  }
}
BENCHMARK(BM_BuildRaysAlone)->MinWarmUpTime(0.3)->Unit(benchmark::kMillisecond);

// The two cells the player moves between, and a cell whose count is checked.
const glm::vec3 kPlaces[2] = {{-1.0f, 0.0f, 30.5f}, {8.0f, 0.0f, 180.5f}};
constexpr int kProbe = 15 + kColumns * 100;

void BM_RefreshWays(benchmark::State& state) {
  Street& s = Shared();
  if (!s.night->waysBuilt) s.night->BuildStreetWays();
  std::array<std::uint16_t, 2> probe{};
  for (int k = 0; k < 2; ++k) {
    s.street.game.player->body.position = kPlaces[k];
    s.night->UpdateWayDistances();
    probe[static_cast<std::size_t>(k)] = s.night->wayHops[kProbe];
  }
  int k = 0;
  hv::test::StartCountingAllocations();
  for (auto _ : state) {
    s.street.game.player->body.position = kPlaces[k];
    s.night->UpdateWayDistances();
    if (s.night->wayHops[kProbe] != probe[static_cast<std::size_t>(k)]) {
      hv::test::StopCountingAllocations();
      state.SkipWithError("a refresh counted otherwise");
      return;
    }
    k ^= 1;
  }
  if (hv::test::StopCountingAllocations() != 0) state.SkipWithError("a refresh allocated");
}
BENCHMARK(BM_RefreshWays)->Unit(benchmark::kMicrosecond);

void BM_PlainBreadthFirst(benchmark::State& state) {
  Street& s = Shared();
  if (!s.night->waysBuilt) s.night->BuildStreetWays();
  const std::vector<std::uint8_t> links = s.night->wayLinks;
  std::array<std::uint16_t, 2> probe{};
  std::array<int, 2> starts{};
  for (int k = 0; k < 2; ++k) {
    s.street.game.player->body.position = kPlaces[k];
    s.night->UpdateWayDistances();
    probe[static_cast<std::size_t>(k)] = s.night->wayHops[kProbe];
    starts[static_cast<std::size_t>(k)] = SurvivalNight::StreetCellAt(kPlaces[k].x, kPlaces[k].z);
  }
  std::vector<std::uint16_t> hops(kCells);
  std::vector<int> queue(kCells);
  int k = 0;
  for (auto _ : state) {
    std::fill(hops.begin(), hops.end(), std::uint16_t{65535});
    std::size_t head = 0, tail = 0;
    const int start = starts[static_cast<std::size_t>(k)];
    queue[tail++] = start;
    hops[static_cast<std::size_t>(start)] = 0;
    while (head < tail) {
      const int at = queue[head++];
      const unsigned mask = links[static_cast<std::size_t>(at)];
      for (std::size_t i = 0; i < 8; ++i) {
        if ((mask >> i & 1u) == 0) continue;
        const auto next = static_cast<std::size_t>(at + kStep[i]);
        if (hops[next] != 65535) continue;
        hops[next] = static_cast<std::uint16_t>(hops[static_cast<std::size_t>(at)] + 1);
        queue[tail++] = static_cast<int>(next);
      }
    }
    if (hops[kProbe] != probe[static_cast<std::size_t>(k)]) {
      state.SkipWithError("the plain pass counted otherwise");
      return;
    }
    k ^= 1;
  }
}
BENCHMARK(BM_PlainBreadthFirst)->Unit(benchmark::kMicrosecond);

// 36 enemies spread over the street, between the player and beyond walls.
std::array<glm::vec3, 36> Enemies() {
  std::array<glm::vec3, 36> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {-17.0f + 0.83f * static_cast<float>(i), 0.0f, 33.0f + 4.3f * static_cast<float>(i)};
  return out;
}

void BM_NextWayStep36(benchmark::State& state) {
  Street& s = Shared();
  if (!s.night->waysBuilt) s.night->BuildStreetWays();
  s.street.game.player->body.position = kPlaces[0];
  s.night->UpdateWayDistances();
  const std::array<glm::vec3, 36> enemies = Enemies();
  int expected = 0;
  glm::vec3 direction{0.0f};
  for (const glm::vec3& e : enemies) expected += s.night->NextWayStep(e, direction) ? 1 : 0;
  for (auto _ : state) {
    int stepped = 0;
    for (const glm::vec3& e : enemies) {
      stepped += s.night->NextWayStep(e, direction) ? 1 : 0;
      benchmark::DoNotOptimize(direction);
    }
    if (stepped != expected || expected == 0) {
      state.SkipWithError("the steps changed");
      return;
    }
  }
}
BENCHMARK(BM_NextWayStep36);

void BM_ReadCells36(benchmark::State& state) {
  Street& s = Shared();
  if (!s.night->waysBuilt) s.night->BuildStreetWays();
  s.street.game.player->body.position = kPlaces[0];
  s.night->UpdateWayDistances();
  const std::array<glm::vec3, 36> enemies = Enemies();
  unsigned expected = 0;
  for (const glm::vec3& e : enemies) {
    const auto cell = static_cast<std::size_t>(SurvivalNight::StreetCellAt(e.x, e.z));
    expected += s.night->wayHops[cell] + s.night->wayLinks[cell];
  }
  for (auto _ : state) {
    unsigned sum = 0;
    for (const glm::vec3& e : enemies) {
      const auto cell = static_cast<std::size_t>(SurvivalNight::StreetCellAt(e.x, e.z));
      sum += s.night->wayHops[cell] + s.night->wayLinks[cell];
      benchmark::DoNotOptimize(sum);
    }
    if (sum != expected) {
      state.SkipWithError("the reads changed");
      return;
    }
  }
}
BENCHMARK(BM_ReadCells36);

// The step as plainly as it can be written: the cell, its link bits in
// order with a strictly smaller count winning, and the unit vector to the
// chosen centre.
inline bool PlainStep(const SurvivalNight& night, const glm::vec3& p, glm::vec3& direction) {
  const float fx = p.x + 18.5f, fz = p.z - 23.0f;
  if (!(fx >= 0.0f && fx < static_cast<float>(kColumns) && fz >= 0.0f && fz < static_cast<float>(kRows))) return false;
  const int column = static_cast<int>(fx), row = static_cast<int>(fz);
  const int cell = column + kColumns * row;
  const unsigned links = night.wayLinks[static_cast<std::size_t>(cell)];
  unsigned fewest = night.wayHops[static_cast<std::size_t>(cell)];
  int best = -1;
  for (std::size_t i = 0; i < 8; ++i) {
    if ((links >> i & 1u) == 0) continue;
    const unsigned count = night.wayHops[static_cast<std::size_t>(cell + kStep[i])];
    if (count < fewest) {
      fewest = count;
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return false;
  const auto b = static_cast<std::size_t>(best);
  const float dx = static_cast<float>(column + kColumnStep[b]) - 18.0f - p.x;
  const float dz = static_cast<float>(row + kRowStep[b]) + 23.5f - p.z;
  const float distance = std::sqrt(dx * dx + dz * dz);
  if (distance < 0.001f) return false;
  const float inverse = 1.0f / distance;
  direction = {dx * inverse, 0.0f, dz * inverse};
  return true;
}

void BM_PlainStep36(benchmark::State& state) {
  Street& s = Shared();
  if (!s.night->waysBuilt) s.night->BuildStreetWays();
  s.street.game.player->body.position = kPlaces[0];
  s.night->UpdateWayDistances();
  const std::array<glm::vec3, 36> enemies = Enemies();
  int expected = 0;
  glm::vec3 direction{0.0f}, step{0.0f};
  for (const glm::vec3& e : enemies) {
    const bool a = s.night->NextWayStep(e, direction), b = PlainStep(*s.night, e, step);
    if (a != b || (a && direction != step)) {
      state.SkipWithError("the plain step differs from NextWayStep");
      return;
    }
    expected += a ? 1 : 0;
  }
  for (auto _ : state) {
    int stepped = 0;
    for (const glm::vec3& e : enemies) {
      stepped += PlainStep(*s.night, e, direction) ? 1 : 0;
      benchmark::DoNotOptimize(direction);
    }
    if (stepped != expected || expected == 0) {
      state.SkipWithError("the plain steps changed");
      return;
    }
  }
}
BENCHMARK(BM_PlainStep36);

}  // namespace
