// Stage collision beside references measured in the same run:
//  - Raycast and SphereSweep on a 100k-triangle hallway against the
//    brute-force answers (every triangle tested): BM_Raycast against
//    BM_RaycastBrute (at least 20x faster), BM_SphereSweep against
//    BM_SphereSweepBrute (at least 10x);
//  - CharacterController::Move against one SphereSweep of the same radius
//    (BM_ControllerMove against BM_SphereSweep, at most 6x), and
//    PlayerController::Tick against Move (BM_PlayerTick against
//    BM_ControllerMove, at most 3x);
//  - BuildGrid of 1M triangles with 8 chunks against 1 (BM_BuildGrid/8 against
//    BM_BuildGrid/1, at least 3x faster);
//  - BuildCollisionMeshes with nothing moved against a cold build
//    (BM_BuildCollisionWarm against BM_BuildCollisionCold, at most 0.3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/stages/character_controller.h"
#include "game/stages/player_controller.h"
#include "game/animation/walk_motions.h"
#include "game/stages/stage_manager.h"
#include "support/game/collision_reference.h"
#include "vfs/vfs.h"

namespace {

using hv::game::CollisionMesh;
using Triangle = CollisionMesh::Triangle;

using hv::test::AddQuad;

// Small triangles rising `rise` from random points of the box [lo, hi] on x
// and z at height y, until `out` holds `count`.
void AddClutter(std::vector<Triangle>& out, std::size_t count, std::uint32_t seed, glm::vec2 lo, glm::vec2 hi, float y,
                float size, float rise) {
  // The fixed seed makes a benchmark rerun in the same program build the same triangles again.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(lo.x, hi.x), z(lo.y, hi.y), d(-size, size);
  // `count` is the total size of `out`, not the number added, so triangles already there count
  // towards it.
  while (out.size() < count) {
    const glm::vec3 p(x(rng), y, z(rng));
    hv::test::AddTriangle(out, p, p + glm::vec3(d(rng), rise, d(rng)), p + glm::vec3(d(rng), 0.0f, d(rng)));
  }
}

// A corridor 4 wide, 3 high and 100 long along +z, its floor, walls and
// ceiling in 0.2 m quads, with small clutter triangles on the floor: about
// 100k triangles.
std::vector<Triangle> Hallway() {
  // The shell is about 500 strips along z, each of 20 floor, 20 ceiling and 2 x 15 wall quads:
  // some 35,000 quads.
  std::vector<Triangle> t;
  constexpr float s = 0.2f;
  // The bounds stop 1e-3 short because `s` is summed in floats: a sum landing just under the end
  // would otherwise add one more strip outside the corridor.
  for (float z = 0; z < 100.0f - 1e-3f; z += s) {
    for (float x = -2; x < 2.0f - 1e-3f; x += s) {
      // Corner order sets the facing. Here the first two edges are (0, 0, s) and (s, 0, s), whose
      // cross product is (0, s * s, 0), so the floor faces up; the other three orders turn their
      // quads inwards too.
      AddQuad(t, {x, 0, z}, {x, 0, z + s}, {x + s, 0, z + s}, {x + s, 0, z});  // floor, up
      AddQuad(t, {x, 3, z}, {x + s, 3, z}, {x + s, 3, z + s}, {x, 3, z + s});  // ceiling, down
    }
    for (float y = 0; y < 3.0f - 1e-3f; y += s) {
      AddQuad(t, {-2, y, z}, {-2, y + s, z}, {-2, y + s, z + s}, {-2, y, z + s});  // left wall, +x
      AddQuad(t, {2, y, z}, {2, y, z + s}, {2, y + s, z + s}, {2, y + s, z});      // right wall, -x
    }
  }
  // Clutter only fills up what the quads leave of 100,000. Its corners stay within 1.8 + 0.15 =
  // 1.95 of the middle, short of the walls at 2, and its tops are at 0.05 + 0.1 = 0.15.
  AddClutter(t, 100000, 5, {-1.8f, 0.0f}, {1.8f, 100.0f}, 0.05f, 0.15f, 0.1f);
  return t;
}

// The brute-force answers are worked out once here, outside the timed loops, which then only
// compare against them. `triangles` is filled by its initialiser before the constructor body
// builds the mesh from it.
struct HallwayFixture {
  std::vector<Triangle> triangles = Hallway();
  CollisionMesh mesh;
  struct Ray {
    glm::vec3 origin, direction;
    bool hit;
    // Compared only when `hit` is true.
    std::uint32_t triangle;
  };
  std::vector<Ray> rays;
  struct Sweep {
    glm::vec3 start, end;
    // The sweeps are compared by this number, not contact by contact.
    std::size_t contacts;
  };
  std::vector<Sweep> sweeps;

  HallwayFixture() {
    hv::test::BuildMesh(mesh, triangles);
    std::mt19937 rng(9);
    // Ray origins keep 0.5 from walls, floor and ceiling and 5 from the open ends, so each ray
    // starts inside the corridor.
    std::uniform_real_distribution<float> x(-1.5f, 1.5f), y(0.5f, 2.5f), z(5.0f, 95.0f), u(-1.0f, 1.0f);
    for (int i = 0; i < 256; ++i) {
      Ray r{{x(rng), y(rng), z(rng)}, glm::normalize(glm::vec3(u(rng), u(rng), u(rng))), false, 0};
      hv::game::RayHit hit;
      r.hit = hv::test::BruteRay(mesh, r.origin, r.direction, 50.0f, true, hit);
      r.triangle = hit.triangle;
      rays.push_back(r);
      // The sphere of radius 0.4 starts at height 0.8 and sinks by 0.015, so its underside stays
      // at 0.385 or higher, clear of floor and clutter. Sideways it can reach 1.5 + 0.3 + 0.4 =
      // 2.2, past the walls at 2, so the walls are what it can meet.
      const glm::vec3 start(x(rng), 0.8f, z(rng));
      const glm::vec3 end = start + glm::vec3(u(rng), -0.05f, u(rng)) * 0.3f;
      sweeps.push_back({start, end, hv::test::BruteSweep(mesh, start, end, 0.4f).size()});
    }
  }
};

HallwayFixture& Fixture() {
  // Built on the first call and shared by the hallway benchmarks. They fetch it before their loop,
  // so the slow build is not timed.
  static HallwayFixture fixture;
  return fixture;
}

void BM_Raycast(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  std::size_t i = 0;
  hv::game::RayHit hit;
  for (auto _ : state) {
    const auto& r = f.rays[i++ % f.rays.size()];
    // The length 50 and the last flag must match the BruteRay call in the fixture, or the stored
    // answers no longer apply.
    const bool found = f.mesh.Raycast(r.origin, r.direction, 50.0f, hit, true);
    if (found != r.hit || (found && hit.triangle != r.triangle)) {
      state.SkipWithError("Raycast differs from the brute-force answer");
      break;
    }
  }
}
BENCHMARK(BM_Raycast);

void BM_RaycastBrute(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  std::size_t i = 0;
  hv::game::RayHit hit;
  for (auto _ : state) {
    const auto& r = f.rays[i++ % f.rays.size()];
    const bool found = hv::test::BruteRay(f.mesh, r.origin, r.direction, 50.0f, true, hit);
    if (found != r.hit) {
      state.SkipWithError("brute-force ray changed");
      break;
    }
  }
}
BENCHMARK(BM_RaycastBrute);

void BM_SphereSweep(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  // Kept outside the loop so that its storage can be reused. The size check relies on each sweep
  // replacing the contents, not adding to them.
  std::vector<hv::game::Contact> contacts;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& s = f.sweeps[i++ % f.sweeps.size()];
    f.mesh.SphereSweep(s.start, s.end, 0.4f, contacts);
    if (contacts.size() != s.contacts) {
      state.SkipWithError("SphereSweep differs from the brute-force answer");
      break;
    }
  }
}
BENCHMARK(BM_SphereSweep);

void BM_SphereSweepBrute(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& s = f.sweeps[i++ % f.sweeps.size()];
    if (hv::test::BruteSweep(f.mesh, s.start, s.end, 0.4f).size() != s.contacts) {
      state.SkipWithError("brute-force sweep changed");
      break;
    }
  }
}
BENCHMARK(BM_SphereSweepBrute);

// Walking to and fro along the left wall, the move leaning into it.
void BM_ControllerMove(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  hv::game::MovementSettings settings;
  hv::game::CharacterController body(settings);
  // The wall is at x = -2, so a body of radius 0.4 touches it at -1.6. From -1.55, drifting 0.01 a
  // move, it gets there in about five moves and then leans on it; the check below allows 0.01
  // more.
  body.position = {-1.55f, 0.0f, 10.0f};
  float direction = 1.0f;
  for (auto _ : state) {
    if (body.position.z > 90.0f) direction = -1.0f;
    if (body.position.z < 10.0f) direction = 1.0f;
    body.Move(f.mesh, {-0.01f, 0.0f, 0.05f * direction}, 1.0f / 60.0f, 1.0f / 60.0f);
    // Written as a negated "less than" so that a NaN height fails as well.
    if (!(std::abs(body.position.y) < 0.3f) || body.position.x < -1.61f) {  // clutter is up to 0.15 high
      state.SkipWithError("the body left the floor or went through the wall");
      break;
    }
  }
}
BENCHMARK(BM_ControllerMove);

void BM_PlayerTick(benchmark::State& state) {
  HallwayFixture& f = Fixture();
  hv::game::PlayerController player{hv::game::MovementSettings{}};
  if (!hv::test::player::LoadWalkMotions()) {
    state.SkipWithError("the walk motion set did not load");
    return;
  }
  hv::SetLogSilenced(true);
  player.Warp({0.0f, 0.0f, 10.0f}, 0.0f);
  hv::InputState input;
  input.move[1] = 1.0f;
  const hv::game::PlayerControl control;
  for (auto _ : state) {
    // The input never changes, so the player is put back at the start instead of turned round.
    if (player.body.position.z > 90.0f) player.Warp({0.0f, 0.0f, 10.0f}, 0.0f);
    player.Tick(1.0f / 60.0f, input, f.mesh, control);
    if (!(std::abs(player.body.position.y) < 0.3f)) {
      state.SkipWithError("the player left the floor");
      break;
    }
  }
}
BENCHMARK(BM_PlayerTick);

std::vector<Triangle>& MillionTriangles() {
  static std::vector<Triangle> triangles = [] {
    std::vector<Triangle> t;
    // One million triangles over 600 x 600 is about 2.8 per unit of area.
    AddClutter(t, 1000000, 3, {0.0f, 0.0f}, {600.0f, 600.0f}, 0.0f, 0.8f, 0.4f);
    return t;
  }();
  return triangles;
}

void BM_BuildGrid(benchmark::State& state) {
  const auto chunks = static_cast<std::uint64_t>(state.range(0));
  CollisionMesh mesh;
  const CollisionMesh::TriangleList lists[] = {{&MillionTriangles(), mesh.AddSurface("a")}};
  // Appending is done before the loop, so only BuildGrid is timed, run again and again on the same
  // triangles.
  mesh.AppendTriangleLists(lists, chunks);
  for (auto _ : state) {
    mesh.BuildGrid(chunks);
    // A triangle is listed in at least one cell, and in several if it spans them, so fewer indices
    // than triangles means some were lost.
    if (mesh.gridNx == 0 || mesh.cellIndices.size() < mesh.triangles.size()) {
      state.SkipWithError("no grid built");
      break;
    }
  }
}
// Wall time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_BuildGrid)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four stages of 16 pieces, 2,000 triangles each.
struct StagesFixture {
  // Declared before `manager`, which is constructed with it.
  hv::Vfs vfs;
  hv::game::StageManager manager{vfs, nullptr};
  StagesFixture() {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> place(0.0f, 50.0f), size(-0.5f, 0.5f);
    for (int s = 0; s < 4; ++s) {
      auto stage = std::make_unique<hv::game::Stage>();
      stage->label = "s" + std::to_string(s);
      // Pieces spread over 0 to 50, give or take 0.5, so a spacing of 60 keeps the stages apart:
      // the first ends by 50.5 and the second starts at 59.5 or later.
      stage->placement = glm::translate(glm::mat4(1.0f), glm::vec3(60.0f * s, 0.0f, 0.0f));
      for (int p = 0; p < 16; ++p) {
        hv::game::Stage::CollisionPiece& piece = stage->collisionPieces.emplace_back();
        for (int i = 0; i < 2000; ++i) {
          const glm::vec3 at(place(rng), 0.0f, place(rng));
          hv::GeomTriangle g;
          g.a = at;
          g.b = at + glm::vec3(size(rng), 0.3f, size(rng));
          g.c = at + glm::vec3(size(rng), 0.0f, 0.4f);
          piece.triangles.push_back(g);
        }
      }
      // std::move is only a cast here; the pointer leaves `stage` during the assignment, after the
      // label has served as the key.
      manager.stages[stage->label] = std::move(stage);
    }
  }
};

void BuildCollision(benchmark::State& state, bool cold) {
  hv::SetLogSilenced(true);
  // Must outlive `entries`, which point at pieces held by its stages.
  StagesFixture f;
  const auto entries = f.manager.CollectCollisionEntries();
  CollisionMesh collision, lineCheck, reflection;
  std::vector<hv::game::StageManager::CollisionPart> parts;
  // This untimed build fills the pieces' caches, so the warm run finds nothing to redo from its
  // first iteration, and it gives the expected triangle count of 4 x 16 x 2,000 = 128,000 if none
  // are dropped.
  hv::game::StageManager::BuildCollisionMeshes(entries, collision, &lineCheck, &reflection, parts);
  const std::size_t expected = collision.triangles.size();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      // Clearing the flag makes the next build redo the piece's world triangles; the clearing
      // itself is kept out of the time.
      for (const auto& e : entries) e.piece->worldCached = false;
      state.ResumeTiming();
    }
    hv::game::StageManager::BuildCollisionMeshes(entries, collision, &lineCheck, &reflection, parts);
    // Testing for zero keeps a build that always comes out empty from passing as unchanged.
    if (collision.triangles.size() != expected || expected == 0) {
      state.SkipWithError("the build lost triangles");
      break;
    }
  }
}
void BM_BuildCollisionCold(benchmark::State& state) { BuildCollision(state, true); }
void BM_BuildCollisionWarm(benchmark::State& state) { BuildCollision(state, false); }
BENCHMARK(BM_BuildCollisionCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildCollisionWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
