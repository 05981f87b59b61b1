#include "support/survival/night_street.h"

#include <array>
#include <memory>

#include <glm/vec3.hpp>

#include "support/game/running_demos.h"
#include "support/vfs/synthetic_street.h"

namespace hv::test {

namespace {

// Two triangles for each face of each box, facing out.
void AppendBoxTriangles(const std::vector<StreetBox>& boxes, std::vector<GeomTriangle>& out) {
  for (const StreetBox& box : boxes) {
    std::vector<glm::vec3> corners;
    std::vector<std::array<std::uint16_t, 4>> quads;
    AppendBoxQuads(box, corners, quads);
    for (const auto& q : quads) {
      GeomTriangle a, b;
      a.a = corners[q[0]], a.b = corners[q[1]], a.c = corners[q[2]];
      b.a = corners[q[0]], b.b = corners[q[2]], b.c = corners[q[3]];
      out.push_back(a);
      out.push_back(b);
    }
  }
}

}  // namespace

std::vector<GeomTriangle> NightStreetTriangles() {
  std::vector<GeomTriangle> out;
  AppendBoxTriangles(NightStreetBoxes(), out);
  return out;
}

void NightStreet::AddToStreet(const std::vector<StreetBox>& boxes, std::vector<GeomTriangle> triangles) {
  AppendBoxTriangles(boxes, triangles);
  added_.emplace_back();
  for (const GeomTriangle& t : triangles) {
    game::CollisionMesh::Triangle made;
    if (game::MakeCollisionTriangle(t, glm::mat4(1.0f), made)) added_.back().push_back(made);
  }
  const game::CollisionMesh::TriangleList list{&added_.back(), game.walkCollision.AddSurface("fixture")};
  game.walkCollision.AppendTriangleLists(std::span(&list, 1));
  game.walkCollision.BuildGrid();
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
