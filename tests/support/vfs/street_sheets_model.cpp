#include "support/vfs/street_sheets_model.h"

#include <array>
#include <cmath>
#include <cstring>

#include "support/formats/fmdl_writer.h"

namespace hv::test {
namespace {

constexpr std::uint8_t kPosition = 0;
constexpr std::uint8_t kNormal = 2;
constexpr std::uint8_t kUv0 = 8;
constexpr std::uint8_t kTangent = 14;
constexpr std::uint8_t kFloat3 = 1;
constexpr std::uint8_t kHalf4 = 6;
constexpr std::uint8_t kHalf2 = 7;
constexpr std::uint8_t kStride = 36;

// A half float of a value in the normal range (or zero), rounded to nearest.
std::uint16_t Half(float v) {
  if (v == 0.0f) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  if ((mantissa & 0x1000u) != 0) ++half;
  return static_cast<std::uint16_t>(half);
}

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

  std::uint16_t Vertex(std::array<float, 3> p, std::array<float, 3> n, std::array<float, 3> t) {
    for (float f : p) Append(bytes, f);
    for (float f : n) Append(bytes, f);
    for (float f : t) Append(bytes, Half(f));
    Append(bytes, Half(1.0f));
    // Texture coordinates: the model z and y over 4 m, so that they change
    // along the street's x.
    Append(bytes, Half(p[2] / 4.0f));
    Append(bytes, Half(p[1] / 4.0f));
    return count++;
  }
  // A front panel at depth x over z0..z1 and y0..y1, facing -X (the street's
  // +Z): counter-clockwise seen from there, stored clockwise as the game's
  // files store their triangles (the reader turns them back).
  void Panel(float x, float z0, float z1, float y0, float y1) {
    const std::array<float, 3> n{-1, 0, 0}, t{0, 0, 1};
    const std::uint16_t a = Vertex({x, y0, z0}, n, t), b = Vertex({x, y0, z1}, n, t), c = Vertex({x, y1, z1}, n, t),
                        d = Vertex({x, y1, z0}, n, t);
    triangles.insert(triangles.end(), {a, c, b, a, d, c});
  }
  // The same facing +X (the west block's street front).
  void PanelFacingPlusX(float x, float z0, float z1, float y0, float y1) {
    const std::array<float, 3> n{1, 0, 0}, t{0, 0, -1};
    const std::uint16_t a = Vertex({x, y0, z1}, n, t), b = Vertex({x, y0, z0}, n, t), c = Vertex({x, y1, z0}, n, t),
                        d = Vertex({x, y1, z1}, n, t);
    triangles.insert(triangles.end(), {a, c, b, a, d, c});
  }
  // One front triangle: its lower left, lower right and upper right corners.
  void FrontTriangle(float x, float z0, float z1, float y0, float y1) {
    const std::array<float, 3> n{-1, 0, 0}, t{0, 0, 1};
    const std::uint16_t a = Vertex({x, y0, z0}, n, t), b = Vertex({x, y0, z1}, n, t), c = Vertex({x, y1, z1}, n, t);
    triangles.insert(triangles.end(), {a, c, b});
  }
  // A triangle in the plane y-z at x, facing +X in model space.
  void SideTriangle(float x, std::array<float, 2> p0, std::array<float, 2> p1, std::array<float, 2> p2) {
    const std::array<float, 3> n{1, 0, 0}, t{0, 0, 1};
    const std::uint16_t a = Vertex({x, p0[0], p0[1]}, n, t), b = Vertex({x, p1[0], p1[1]}, n, t),
                        c = Vertex({x, p2[0], p2[1]}, n, t);
    triangles.insert(triangles.end(), {a, b, c});
  }
};

}  // namespace

std::vector<std::uint8_t> StreetSheetsModel() {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("street_facade", "default");
  w.AddMaterial(kStreetFacadeMaterial, shader, {}, {});
  w.AddMaterial(kStreetTrimMaterial, shader, {}, {});

  Mesh facade;
  facade.Panel(12.0f, 0.0f, 1.0f, 0.0f, 3.0f);
  facade.Panel(12.5f, 1.0f, 2.0f, 0.0f, 3.0f);  // 0.5 m deeper on the street
  facade.Panel(12.0f, 4.0f, 5.0f, 0.0f, 3.0f);
  facade.Panel(13.3f, 5.0f, 6.0f, 0.0f, 3.0f);  // 1.3 m deeper
  facade.Panel(12.0f, 8.0f, 9.0f, 0.0f, 3.0f);
  facade.Panel(12.0f, 9.0f, 10.0f, 0.0f, 2.0f);  // as deep, two thirds of the edge
  facade.FrontTriangle(12.0f, 12.0f, 13.0f, 7.0f, 10.0f);
  facade.FrontTriangle(12.0f, 14.0f, 15.0f, 10.0f, 13.0f);
  facade.FrontTriangle(12.0f, 16.0f, 17.0f, 9.0f, 11.0f);
  facade.FrontTriangle(12.0f, 20.0f, 21.0f, 13.0f, 15.0f);

  Mesh trim;
  trim.Panel(25.0f, 0.0f, 1.0f, 0.0f, 3.0f);  // outside the tenement
  // A panel in each of the north and west blocks' strips (far from the
  // tower), so every tenement piece of the survival street has triangles.
  // Each a pier with a neighbour 0.5 m deeper.
  trim.Panel(12.0f, 50.0f, 51.0f, 0.0f, 3.0f);
  trim.Panel(12.5f, 51.0f, 52.0f, 0.0f, 3.0f);
  trim.PanelFacingPlusX(-20.0f, 55.0f, 56.0f, 0.0f, 3.0f);
  trim.PanelFacingPlusX(-20.5f, 56.0f, 57.0f, 0.0f, 3.0f);
  trim.SideTriangle(14.44f, {0.5f, 18.0f}, {0.5f, 19.0f}, {2.0f, 19.0f});   // on the box's face
  trim.SideTriangle(14.5f, {0.5f, 18.2f}, {0.5f, 18.8f}, {1.5f, 18.8f});    // inside
  trim.SideTriangle(14.5f, {0.0f, 17.0f}, {0.0f, 23.0f}, {6.0f, 17.0f});    // straddling

  const std::uint16_t region = w.AddRegion(0, {});
  const std::vector<FmdlElementDesc> elements = {
      {kPosition, kFloat3, 0}, {kNormal, kFloat3, 12}, {kTangent, kHalf4, 24}, {kUv0, kHalf2, 32}};
  std::uint16_t material = 0;
  for (const Mesh* m : {&facade, &trim}) {
    const std::uint32_t offset = w.AppendToRegion(region, m->bytes);
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), kStride, offset, elements};
    FmdlMeshDesc mesh;
    mesh.material = material++;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = m->count;
    mesh.firstIndex = w.AppendIndices(m->triangles);
    mesh.indexCount = static_cast<std::uint32_t>(m->triangles.size());
    w.AddMesh(mesh);
  }
  w.SetBounds({25.0f, 15.0f, 57.0f}, {-20.5f, 0.0f, 0.0f});
  return w.Write().bytes;
}

}  // namespace hv::test
