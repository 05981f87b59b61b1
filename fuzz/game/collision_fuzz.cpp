// Fuzz target: the triangles of a stage geometry file built into a collision
// mesh as a stage's collision would be, then queried around the file's first
// corners (huge, degenerate and non-finite corners come from the input).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/geom/geom_file.h"
#include "game/stages/collision_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<hv::GeomTriangle> source;
  if (!hv::ReadGeomFile(data, size, nullptr, 0, source, nullptr)) return 0;
  std::vector<hv::game::CollisionMesh::Triangle> triangles;
  for (const hv::GeomTriangle& g : source) {
    hv::game::CollisionMesh::Triangle t;
    if (hv::game::MakeCollisionTriangle(g, glm::mat4(1.0f), t)) triangles.push_back(t);
  }
  hv::game::CollisionMesh mesh;
  const hv::game::CollisionMesh::TriangleList lists[] = {{&triangles, mesh.AddSurface("fuzz")}};
  mesh.AppendTriangleLists(lists);
  mesh.BuildGrid();
  std::vector<std::uint32_t> box;
  std::vector<hv::game::Contact> contacts;
  hv::game::RayHit hit;
  for (std::size_t i = 0; i < source.size() && i < 4; ++i) {
    const glm::vec3 p = source[i].a;
    mesh.QueryBox(p - glm::vec3(1.0f), p + glm::vec3(1.0f), box);
    (void)mesh.Raycast(p + glm::vec3(0.3f, 2.0f, 0.3f), glm::vec3(0.0f, -1.0f, 0.0f), 10.0f, hit, true);
    (void)mesh.Raycast(p - glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 1e6f, hit, false);
    mesh.SphereContacts(p, 0.5f, contacts);
    mesh.SphereSweep(p + glm::vec3(0.0f, 1.0f, 0.0f), source[i].b, 0.4f, contacts);
  }
  return 0;
}
