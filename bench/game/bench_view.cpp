// The game's per-tick view work beside references measured in the same run:
//  - the flashlight aim, the flashlight's reflection probe and the
//    third-person solver of one tick in a corridor, third person on and the
//    flashlight lit (BM_ViewTick), against their 15 collision rays cast alone
//    on the same meshes (BM_ViewTickRays): at most 1.5x;
//  - the floor material lookup over 20,000 material triangles (BM_SurfaceAt)
//    against a bare barycentric loop over them (BM_BarycentricLoop): at most 1.5x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "bench/support/scratch_folder.h"
#include "core/log.h"
#include "game/session/game.h"
#include "support/game/collision_reference.h"
#include "support/game/session_files.h"
#include "vfs/vfs.h"

namespace {

using hv::game::CollisionMesh;
using Triangle = CollisionMesh::Triangle;
using hv::test::AddQuad;

// A corridor 2.4 wide, 2.6 high and 40 long along -z in 0.25 m quads.
std::vector<Triangle> Corridor() {
  std::vector<Triangle> t;
  constexpr float s = 0.25f;
  for (float z = 0.0f; z > -40.0f + 1e-3f; z -= s) {
    for (float x = -1.2f; x < 1.2f - 1e-3f; x += s) {
      AddQuad(t, {x, 0, z}, {x + s, 0, z}, {x + s, 0, z - s}, {x, 0, z - s});
      AddQuad(t, {x, 2.6f, z}, {x, 2.6f, z - s}, {x + s, 2.6f, z - s}, {x + s, 2.6f, z});
    }
    for (float y = 0.0f; y < 2.6f - 1e-3f; y += s) {
      AddQuad(t, {-1.2f, y, z}, {-1.2f, y, z - s}, {-1.2f, y + s, z - s}, {-1.2f, y + s, z});
      AddQuad(t, {1.2f, y, z}, {1.2f, y + s, z}, {1.2f, y + s, z - s}, {1.2f, y, z - s});
    }
  }
  return t;
}

// One session on a game folder with the session's set-up files.
struct Session {
  hv::bench::ScratchFolder dir{"hv-bench-view"};
  hv::Vfs vfs;
  std::unique_ptr<hv::game::Game> game;
  std::vector<Triangle> triangles = Corridor();
  bool ok = false;

  Session() {
    hv::SetLogSilenced(true);  // the session's set-up lines
    if (!hv::test::WriteSessionGame(hv::test::DefaultSessionFiles(), dir.path()) || !vfs.MountGame(dir.path())) return;
    game = std::make_unique<hv::game::Game>(vfs, nullptr);
    if (!game->Init({})) return;
    hv::game::Game& g = *game;
    g.player->Spawn(glm::translate(glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0, 1, 0)), glm::vec3(0, 0, 3)));
    g.player->eye = g.ThirdPersonPivot();
    g.player->viewYaw = g.player->targetYaw = 0.3f;
    g.player->viewPitch = g.player->targetPitch = -0.1f;
    hv::test::BuildMesh(g.lineCollision, triangles);
    hv::test::BuildMesh(g.thirdCollision, triangles);
    g.playerParameters.outerRange = 8.0f;
    g.flashlightOn = true;
    g.SetThirdPerson(true);
    for (int i = 0; i < 60; ++i) Tick();
    ok = g.third.weight == 1.0f && g.reflection.valid;
  }
  void Tick() {
    hv::game::Game& g = *game;
    g.UpdateHandyAim(1.0f / 60.0f);
    g.UpdateHandyReflection(1.0f / 60.0f);
    g.UpdateThirdPerson(1.0f / 60.0f);
  }
};

Session& Shared() {
  static Session session;
  return session;
}

void BM_ViewTick(benchmark::State& state) {
  Session& s = Shared();
  if (!s.ok) {
    state.SkipWithError("the corridor session did not start");
    return;
  }
  for (auto _ : state) {
    s.Tick();
    if (!s.game->reflection.valid || !(s.game->third.distance > 0.0f)) {
      state.SkipWithError("a tick lost its result");
      return;
    }
    benchmark::DoNotOptimize(s.game->handyAim.point);
  }
}
BENCHMARK(BM_ViewTick);

// The tick's rays: four sides, ahead, up and five back for the third person,
// one aim ray, five beam rays.
void BM_ViewTickRays(benchmark::State& state) {
  Session& s = Shared();
  if (!s.ok) {
    state.SkipWithError("the corridor session did not start");
    return;
  }
  hv::game::Game& g = *s.game;
  hv::Camera camera;
  g.CurrentCamera(camera);
  const glm::vec3 pivot = g.ThirdPersonPivot();
  const glm::vec3 right = hv::game::ViewRight(camera.yaw);
  const glm::vec3 forward = hv::game::ViewForward(camera.yaw, camera.pitch);
  const glm::vec3 up = glm::normalize(glm::cross(right, forward));
  const glm::vec3 m = pivot + g.third.shoulder * right + glm::vec3(0.0f, g.third.lift, 0.0f);
  struct Ray {
    CollisionMesh* mesh;
    glm::vec3 origin, direction;
    float length;
    bool cull;
  };
  std::vector<Ray> rays = {
      {&g.lineCollision, pivot, right, 2.0f, false},
      {&g.lineCollision, pivot, -right, 2.0f, false},
      {&g.lineCollision, camera.position, camera.Forward(), 12.0f, false},
      {&g.lineCollision, pivot, {0, 1, 0}, 0.25f, false},
      {&g.lineCollision, m, -forward, 1.75f, false},
      {&g.lineCollision, m + 0.12f * right, -forward, 1.75f, false},
      {&g.lineCollision, m - 0.12f * right, -forward, 1.75f, false},
      {&g.lineCollision, m + 0.12f * up, -forward, 1.75f, false},
      {&g.lineCollision, m - 0.12f * up, -forward, 1.75f, false},
      {&g.lineCollision, g.handyAim.lastRayOrigin, forward, 10.0f, false},
  };
  const glm::vec3 f = g.reflection.beam;
  const glm::vec3 r = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
  const glm::vec3 u = glm::cross(f, r);
  const float a = g.playerParameters.umbraAngle * 0.5f * 3.14159265f / 180.0f;
  for (const float sr : {1.0f, -1.0f})
    for (const float su : {1.0f, -1.0f})
      rays.push_back({&g.thirdCollision, g.reflection.flashPoint,
                      glm::normalize(std::cos(a) * f + std::sin(a) * 0.7071f * (sr * r + su * u)), 8.0f, true});
  rays.push_back({&g.thirdCollision, g.reflection.flashPoint, f, 8.0f, true});
  if (rays.size() != 15) {
    state.SkipWithError("not the tick's 15 rays");
    return;
  }
  for (auto _ : state) {
    int hits = 0;
    for (const Ray& ray : rays) {
      hv::game::RayHit hit;
      hits += ray.mesh->Raycast(ray.origin, ray.direction, ray.length, hit, ray.cull) ? 1 : 0;
    }
    if (hits == 0) {
      state.SkipWithError("the rays missed the corridor");
      return;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_ViewTickRays);

// 20,000 floor triangles in a 100 x 100 m grid of 1 m squares; the point
// lies over the last square, so the lookup's first pass finds it.
struct Floors {
  std::vector<hv::game::MaterialTriangle> triangles;
  glm::vec3 point{99.3f, 0.1f, 99.6f};
  Floors() {
    for (int z = 0; z < 100; ++z) {
      for (int x = 0; x < 100; ++x) {
        const glm::vec3 p(static_cast<float>(x), 0.0f, static_cast<float>(z));
        const std::int32_t material = 1 + (x + z) % 7;
        triangles.push_back({p, p + glm::vec3(1, 0, 0), p + glm::vec3(1, 0, 1), material});
        triangles.push_back({p, p + glm::vec3(1, 0, 1), p + glm::vec3(0, 0, 1), material + 7});
      }
    }
  }
};

void BM_SurfaceAt(benchmark::State& state) {
  Session& s = Shared();
  if (!s.ok) {
    state.SkipWithError("the corridor session did not start");
    return;
  }
  const Floors floors;
  s.game->materialSurfaces = floors.triangles;
  const std::uint32_t want = 1 + (99 + 99) % 7 + 7;
  for (auto _ : state) {
    const std::uint32_t got = s.game->SurfaceAt(floors.point);
    if (got != want) {
      state.SkipWithError("the wrong floor material");
      return;
    }
    benchmark::DoNotOptimize(got);
  }
  s.game->materialSurfaces.clear();
}
BENCHMARK(BM_SurfaceAt);

// The first pass alone, written out plainly: area term, weights, height.
void BM_BarycentricLoop(benchmark::State& state) {
  const Floors floors;
  const glm::vec3 p = floors.point;
  const std::uint32_t want = 1 + (99 + 99) % 7 + 7;
  for (auto _ : state) {
    float best = p.y - 0.6f;
    std::int32_t material = 0;
    for (const hv::game::MaterialTriangle& t : floors.triangles) {
      const float area = (t.p2.z - t.p0.z) * (t.p1.x - t.p0.x) - (t.p2.x - t.p0.x) * (t.p1.z - t.p0.z);
      if (std::abs(area) < 1e-8f) continue;
      const float w1 = ((t.p2.z - t.p0.z) * (p.x - t.p0.x) - (t.p2.x - t.p0.x) * (p.z - t.p0.z)) / area;
      const float w2 = ((p.z - t.p0.z) * (t.p1.x - t.p0.x) - (p.x - t.p0.x) * (t.p1.z - t.p0.z)) / area;
      const float w0 = 1.0f - w1 - w2;
      if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
      const float h = w0 * t.p0.y + w1 * t.p1.y + w2 * t.p2.y;
      if (h > best && h < p.y + 0.4f) {
        best = h;
        material = t.material;
      }
    }
    if (static_cast<std::uint32_t>(material) != want) {
      state.SkipWithError("the wrong floor material");
      return;
    }
    benchmark::DoNotOptimize(material);
  }
}
BENCHMARK(BM_BarycentricLoop);

}  // namespace
