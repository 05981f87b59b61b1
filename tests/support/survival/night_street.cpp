#include "support/survival/night_street.h"

#include <array>
#include <memory>

#include <glm/vec3.hpp>

#include "support/game/running_demos.h"

namespace hv::test {

namespace {

// The twelve triangles of an axis-aligned box, wound so that each faces out.
void AppendBox(std::vector<GeomTriangle>& out, const glm::vec3& lo, const glm::vec3& hi) {
  const std::array<glm::vec3, 8> c{{{lo.x, lo.y, lo.z},
                                    {hi.x, lo.y, lo.z},
                                    {hi.x, hi.y, lo.z},
                                    {lo.x, hi.y, lo.z},
                                    {lo.x, lo.y, hi.z},
                                    {hi.x, lo.y, hi.z},
                                    {hi.x, hi.y, hi.z},
                                    {lo.x, hi.y, hi.z}}};
  // Quads counter-clockwise seen from outside.
  constexpr int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
  for (const auto& q : kQuads) {
    GeomTriangle a, b;
    a.a = c[q[0]], a.b = c[q[1]], a.c = c[q[2]];
    b.a = c[q[0]], b.b = c[q[2]], b.c = c[q[3]];
    out.push_back(a);
    out.push_back(b);
  }
}

}  // namespace

std::vector<GeomTriangle> NightStreetTriangles() {
  std::vector<GeomTriangle> out;
  AppendBox(out, {-20.0f, -0.5f, 20.0f}, {14.0f, 0.0f, 200.0f});  // the ground
  AppendBox(out, {-6.5f, 0.0f, 40.0f}, {-4.7f, 1.45f, 44.4f});    // three parked cars
  AppendBox(out, {3.0f, 0.0f, 72.0f}, {4.8f, 1.5f, 76.5f});
  AppendBox(out, {-6.4f, 0.0f, 120.0f}, {-4.6f, 1.4f, 124.3f});
  AppendBox(out, {12.0f, 0.0f, 20.0f}, {12.3f, 2.5f, 200.0f});  // the wall line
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
  for (int i = 0; i < 40 && game.demos->HeldSceneryDemo() == nullptr; ++i) game.demos->Update(1.0f / 60.0f);

  std::vector<game::CollisionMesh::Triangle> triangles;
  for (const GeomTriangle& t : NightStreetTriangles()) {
    game::CollisionMesh::Triangle made;
    if (game::MakeCollisionTriangle(t, glm::mat4(1.0f), made)) triangles.push_back(made);
  }
  const game::CollisionMesh::TriangleList list{&triangles, game.walkCollision.AddSurface("street")};
  game.walkCollision.AppendTriangleLists(std::span(&list, 1));
  game.walkCollision.BuildGrid();
}

NightStreet::~NightStreet() { game.SetAudio(nullptr); }

}  // namespace hv::test
