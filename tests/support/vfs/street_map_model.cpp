/*
 * Builds a list of meshes in memory and writes it out as one fmdl file. MapMeshes is the single
 * source of the geometry: the vertex count and the model both come from it, so they agree for the
 * same options. A mesh's place in the list is its range number and decides its vertex layout and
 * its material. StreetMapModel adds the shader, textures and materials first, since the meshes
 * refer to them by index, and completes the triangle lists before it appends any indices.
 */
#include "support/vfs/street_map_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include <glm/gtc/packing.hpp>
#include <glm/vec2.hpp>

#include "support/formats/fmdl_writer.h"

namespace hv::test {
namespace {

// Vertex element usages and formats of the fmdl format.
constexpr std::uint8_t kPosition = 0, kNormal = 2, kUv0 = 8, kTangent = 14;
constexpr std::uint8_t kFloat3 = 1, kHalf4 = 6, kHalf2 = 7;

// Places in the list of MapMeshes; the geometry, the materials and the shared triangle all go by
// them, so they must change together.
constexpr int kCrossRange = 4;
constexpr int kStreetRange = 15;

template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// One range before it is written. Each vertex function appends one whole vertex and raises count,
// so bytes holds count times 24 bytes, or count times 36 for a road.
struct Mesh {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> triangles;
  std::uint16_t count = 0;
  bool road = false;  // position, normal, uv, tangent; else position and normal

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
  // A road vertex on the ground, facing up: its strip's own texture
  // coordinates and a tangent along +z with handedness -1.
  std::uint16_t RoadVertex(float x, float z, float u, float v) {
    for (const float f : {x, 0.0f, z, 0.0f, 1.0f, 0.0f}) Append(bytes, f);
    // Six halves after the six floats: u and v at byte 24, the four tangent values at byte 28, 36
    // bytes in all. The element list and stride in StreetMapModel must match this order.
    for (const float f : {u, v, 0.0f, 0.0f, 1.0f, -1.0f}) Append(bytes, glm::packHalf1x16(f));
    return count++;
  }
  // A grid of (rows + 1) x 2 vertices between two lines, quads up.
  void RoadGrid(glm::vec2 from0, glm::vec2 from1, glm::vec2 to0, glm::vec2 to1, int rows) {
    // Indices count from the start of the mesh, so a second grid in the same mesh has to start
    // from the vertices already there.
    const std::uint16_t first = count;
    for (int r = 0; r <= rows; ++r) {
      const float t = static_cast<float>(r) / static_cast<float>(rows);
      const glm::vec2 a = from0 + (to0 - from0) * t, b = from1 + (to1 - from1) * t;
      // u runs 0 to 1 across the strip and v grows by 1 a row, starting again at 0 in each grid.
      RoadVertex(a.x, a.y, 0.0f, static_cast<float>(r));
      RoadVertex(b.x, b.y, 1.0f, static_cast<float>(r));
    }
    for (int r = 0; r < rows; ++r) {
      const auto a = static_cast<std::uint16_t>(first + 2 * r), b = static_cast<std::uint16_t>(a + 1),
                 c = static_cast<std::uint16_t>(a + 3), d = static_cast<std::uint16_t>(a + 2);
      triangles.insert(triangles.end(), {a, b, c, a, c, d});
    }
  }
};

std::vector<Mesh> MapMeshes(const StreetMapOptions& o) {
  // A negative range count gives an empty list, and more than 16 gives 16; the size checks below
  // then skip the ranges left out.
  std::vector<Mesh> meshes(static_cast<std::size_t>(std::clamp(o.ranges, 0, 16)));
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    Mesh& m = meshes[k];
    if (k == kCrossRange || k == kStreetRange) {
      // Roads get no filler quads: those have 24-byte vertices, which would not fit the road
      // stride of 36.
      m.road = true;
      continue;
    }
    for (int q = 0; q < o.fillerQuads; ++q) {  // away from the fence
      m.Quad(30.0f + static_cast<float>(k), 10.0f + static_cast<float>(q), 11.0f + static_cast<float>(q), 0.0f, 1.0f);
    }
  }
  if (meshes.size() > 0) meshes[0].Quad(0.0f, 2.5f, 3.0f, 0.0f, 1.0f);  // inside the panel's z span, not a fence range
  if (meshes.size() > 3) {
    meshes[3].Quad(0.0f, 2.0f, 3.8f, 0.0f, 1.6f);  // boards
    meshes[3].Quad(0.0f, 3.8f, 5.6f, 0.0f, 1.6f);
    meshes[3].Quad(-0.05f, 1.8f, 2.0f, 0.0f, 1.8f);  // the post
  }
  if (meshes.size() > 7) meshes[7].Quad(0.05f, 1.9f, 5.7f, 1.5f, 1.6f);  // the rail
  // Half the rows, at least one: roadRows 4 gives 2, so the cross street has 4 rows and each of
  // the street's two grids has 2. An odd 5 also gives 2, and 0 gives 1.
  const int half = std::max(1, o.roadRows / 2);
  if (meshes.size() > kCrossRange) {
    meshes[kCrossRange].RoadGrid({-20.0f, 88.0f}, {-20.0f, 100.0f}, {14.0f, 88.0f}, {14.0f, 100.0f}, 2 * half);
  }
  if (meshes.size() > kStreetRange) {
    Mesh& street = meshes[kStreetRange];
    street.RoadGrid({-7.0f, -14.0f}, {4.5f, -14.0f}, {-7.0f, 94.0f}, {4.5f, 94.0f}, half);
    street.RoadGrid({-7.0f, 94.0f}, {4.5f, 94.0f}, {-7.0f, 200.0f}, {4.5f, 200.0f}, half);
  }
  return meshes;
}

}  // namespace

// The shared triangle adds indices but no vertex, so it does not matter here. The default options
// give 98.
std::uint32_t StreetMapVertexCount(const StreetMapOptions& options) {
  std::uint32_t n = 0;
  for (const Mesh& m : MapMeshes(options)) n += m.count;
  return n;
}

std::vector<std::uint8_t> StreetMapModel(const StreetMapOptions& options) {
  std::vector<Mesh> meshes = MapMeshes(options);
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("street_map", "default");
  const auto textured = [&](const char* name, const char* texture) {
    const std::string path(texture);
    // Splits the path after its last slash: ".../street/asphalt_bsm" becomes the file name
    // "asphalt_bsm.ftex" and the folder ".../street/".
    const std::uint16_t t = w.AddTexture(path.substr(path.rfind('/') + 1) + ".ftex", path.substr(0, path.rfind('/') + 1));
    const std::pair<std::string, std::uint16_t> slots[] = {{"Base_Tex_SRGB", t}};
    return w.AddMaterial(name, shader, slots, {});
  };
  const std::uint16_t fence = w.AddMaterial("street_map_fence", shader, {}, {});
  const std::uint16_t kerb = w.AddMaterial("street_map_kerb", shader, {}, {});
  // Added even when both roads use the street's material, so the number of materials does not
  // depend on the options.
  const std::uint16_t cross = textured("street_map_cross_street", kCrossAsphaltTexture);
  const std::uint16_t street = textured("street_map_street", kStreetAsphaltTexture);
  const std::uint16_t wall = w.AddMaterial("street_map_wall", shader, {}, {});
  const auto materialOf = [&](std::size_t k) -> std::uint16_t {
    if (k == kStreetRange) return street;
    if (k == kCrossRange) return options.sameRoadMaterials ? street : cross;
    if (k == 1 || k == 2) return kerb;
    if (k == 0 || k == 3 || k == 7) return fence;
    return wall;
  };

  // One triangle of the cross street on two of its own corners and the
  // street's south-east corner (x 4.5, z -14), when the index reaches it.
  if (options.sharedRoadVertex && meshes.size() > kStreetRange) {
    // The vertices from the start of the cross street to the start of the street, its own
    // included. By default that is 10 + 4 + 4 + 8 + 7 * 4 = 54.
    std::uint32_t between = 0;
    for (int k = kCrossRange; k < kStreetRange; ++k) between += meshes[static_cast<std::size_t>(k)].count;
    // The street's first row puts x -7 at vertex 0 and x 4.5 at vertex 1, hence the 1. By default
    // the index is 55, well past the cross street's own 10 vertices; many filler quads can push it
    // beyond 16 bits, and the triangle is then left out.
    const std::uint32_t corner = between + 1;
    if (corner <= 0xFFFF) {
      Mesh& c = meshes[kCrossRange];
      const auto last = static_cast<std::uint16_t>(c.count - 1);
      c.triangles.insert(c.triangles.end(), {static_cast<std::uint16_t>(last - 1), last, static_cast<std::uint16_t>(corner)});
    }
  }

  const std::uint16_t region = w.AddRegion(0, {});
  const std::vector<FmdlElementDesc> plain = {{kPosition, kFloat3, 0}, {kNormal, kFloat3, 12}};
  const std::vector<FmdlElementDesc> road = {
      {kPosition, kFloat3, 0}, {kNormal, kFloat3, 12}, {kUv0, kHalf2, 24}, {kTangent, kHalf4, 28}};
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    const Mesh& m = meshes[k];
    // All meshes share one region although their strides differ, so each stream carries the byte
    // offset at which its own vertices start.
    const std::uint32_t offset = w.AppendToRegion(region, m.bytes);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), static_cast<std::uint8_t>(m.road ? 36 : 24), offset,
                                m.road ? road : plain};
    FmdlMeshDesc mesh;
    mesh.material = materialOf(k);
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    // Counts the mesh's own vertices only, even where the shared triangle's index lies beyond
    // them.
    mesh.vertexCount = m.count;
    mesh.firstIndex = w.AppendIndices(m.triangles);
    mesh.indexCount = static_cast<std::uint32_t>(m.triangles.size());
    w.AddMesh(mesh);
  }
  // The maximum corner, then the minimum, fixed for the full map: x 44 is the filler of range 14
  // (30 + 14), and y 1.8 the top of the post.
  w.SetBounds({44.0f, 1.8f, 200.0f}, {-20.0f, 0.0f, -14.0f});
  return w.Write().bytes;
}

}  // namespace hv::test
