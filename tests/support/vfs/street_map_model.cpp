#include "support/vfs/street_map_model.h"

#include <array>
#include <cstring>

#include "support/formats/fmdl_writer.h"

namespace hv::test {
namespace {

template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

struct Mesh {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> triangles;
  std::uint16_t count = 0;

  std::uint16_t Vertex(float x, float y, float z) {
    for (const float f : {x, y, z, -1.0f, 0.0f, 0.0f}) Append(bytes, f);  // facing -x
    return count++;
  }
  // A quad in the plane x over z0..z1 and y0..y1 (stored clockwise from -x,
  // as the game's files store their triangles).
  void Quad(float x, float z0, float z1, float y0, float y1) {
    const std::uint16_t a = Vertex(x, y0, z0), b = Vertex(x, y0, z1), c = Vertex(x, y1, z1), d = Vertex(x, y1, z0);
    triangles.insert(triangles.end(), {a, c, b, a, d, c});
  }
};

}  // namespace

std::vector<std::uint8_t> StreetMapModel() {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("street_map", "default");
  w.AddMaterial("street_map_fence", shader, {}, {});
  std::array<Mesh, 8> meshes;
  for (int k = 0; k < 8; ++k) meshes[k].Quad(30.0f + static_cast<float>(k), 10.0f, 11.0f, 0.0f, 1.0f);  // away from the fence
  meshes[0].Quad(0.0f, 2.5f, 3.0f, 0.0f, 1.0f);    // inside the panel's z span, but not a fence range
  meshes[3].Quad(0.0f, 2.0f, 3.8f, 0.0f, 1.6f);    // boards
  meshes[3].Quad(0.0f, 3.8f, 5.6f, 0.0f, 1.6f);
  meshes[3].Quad(-0.05f, 1.8f, 2.0f, 0.0f, 1.8f);  // the post
  meshes[7].Quad(0.05f, 1.9f, 5.7f, 1.5f, 1.6f);   // the rail
  const std::uint16_t region = w.AddRegion(0, {});
  const std::vector<FmdlElementDesc> elements = {{0, 1, 0}, {2, 1, 12}};  // position, normal
  for (const Mesh& m : meshes) {
    const std::uint32_t offset = w.AppendToRegion(region, m.bytes);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 24, offset, elements};
    FmdlMeshDesc mesh;
    mesh.material = 0;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = m.count;
    mesh.firstIndex = w.AppendIndices(m.triangles);
    mesh.indexCount = static_cast<std::uint32_t>(m.triangles.size());
    w.AddMesh(mesh);
  }
  w.SetBounds({38.0f, 1.8f, 11.0f}, {-0.05f, 0.0f, 1.8f});
  return w.Write().bytes;
}

}  // namespace hv::test
