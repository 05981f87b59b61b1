/*
 * Turns street boxes into triangles, for tests that want the bare geometry and for the walk
 * collision of a real game. The constructor prepares the game, starts the street walk and then
 * adds the street through AddToCollision, which tests can call again to put further surfaces into
 * the same mesh.
 */
#include "support/survival/night_street.h"

#include <array>
#include <memory>
#include <utility>

#include <glm/vec3.hpp>

#include "support/game/running_demos.h"

namespace hv::test {

std::vector<GeomTriangle> BoxTriangles(const std::vector<StreetBox>& boxes) {
  std::vector<GeomTriangle> out;
  for (const StreetBox& box : boxes) {
    std::vector<glm::vec3> corners;
    std::vector<std::array<std::uint16_t, 4>> quads;
    AppendBoxQuads(box, corners, quads);
    for (const auto& q : quads) {
      GeomTriangle a, b;
      // Splits the quad along its 0-2 diagonal into 0,1,2 and 0,2,3, which keeps the winding, so
      // both halves face the same way.
      a.a = corners[q[0]], a.b = corners[q[1]], a.c = corners[q[2]];
      b.a = corners[q[0]], b.b = corners[q[2]], b.c = corners[q[3]];
      out.push_back(a);
      out.push_back(b);
    }
  }
  return out;
}

std::vector<GeomTriangle> NightStreetTriangles() { return BoxTriangles(NightStreetBoxes()); }

std::vector<game::SurvivalNight::EnemySound> SoundsOfSet(const game::SurvivalNight& night, std::uint8_t soundSet) {
  std::vector<game::SurvivalNight::EnemySound> out;
  for (const game::SurvivalNight::EnemySound& s : night.enemySounds)
    if (s.soundSet == soundSet) out.push_back(s);
  return out;
}

NightStreet::NightStreet() {
  game.SetAudio(&audio);
  auto stage = std::make_unique<game::Stage>();
  stage->label = stage->name = "current";
  stage->active = true;
  stage->id = 7;
  game.stages->stages["current"] = std::move(stage);
  game.floors->floors[static_cast<std::size_t>(game.floors->index)] = "ending";
  IndexBareDemo(*game.demos, "gc_p06_010_final", 6000);
  game.StartStreetWalk();
  // Stops as soon as the scenery is held, and after 40 steps (about 0.67 s of game time) at the
  // latest.
  for (int i = 0; i < 40 && game.demos->HeldSceneryDemo() == nullptr; ++i) game.demos->Update(1.0f / 60.0f);
  streetSurface = AddToCollision(NightStreetBoxes(), {}, "street");
}

std::uint32_t NightStreet::AddToCollision(const std::vector<StreetBox>& boxes,
                                          const std::vector<GeomTriangle>& triangles, std::string name) {
  std::vector<GeomTriangle> all = BoxTriangles(boxes);
  all.insert(all.end(), triangles.begin(), triangles.end());
  std::vector<game::CollisionMesh::Triangle> made;
  for (const GeomTriangle& t : all) {
    game::CollisionMesh::Triangle one;
    // Triangles that MakeCollisionTriangle turns down are left out, so a surface may hold fewer
    // than were passed in.
    if (game::MakeCollisionTriangle(t, glm::mat4(1.0f), one)) made.push_back(one);
  }
  const std::uint32_t surface = game.walkCollision.AddSurface(std::move(name));
  const game::CollisionMesh::TriangleList list{&made, surface};
  game.walkCollision.AppendTriangleLists(std::span(&list, 1));
  game.walkCollision.BuildGrid();
  return surface;
}

// `audio` is declared after `game` and so is destroyed first; without this the game would keep a
// pointer to a dead recorder during its own teardown.
NightStreet::~NightStreet() { game.SetAudio(nullptr); }

}  // namespace hv::test
