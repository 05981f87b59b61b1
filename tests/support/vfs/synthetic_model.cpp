/*
 * Builds small models and textures byte by byte for tests that need the game's formats without its
 * content. The two model functions pack vertices into a byte buffer, describe that layout to an
 * FmdlWriter through element offsets and a stride, and then add meshes that refer to it. The bytes
 * and the description are kept in step by hand, so a change to one needs the same change in the
 * other. Texture contents are a repeatable pattern, so each run gives the same pixels.
 */
#include "support/vfs/synthetic_model.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"

namespace hv::test {
namespace {

// Vertex element usages and formats of the fmdl layout.
constexpr std::uint8_t kPosition = 0;
constexpr std::uint8_t kWeights = 1;
constexpr std::uint8_t kNormal = 2;
constexpr std::uint8_t kBoneIndices = 7;
constexpr std::uint8_t kUv0 = 8;
constexpr std::uint8_t kFloat3 = 1;
constexpr std::uint8_t kHalf2 = 7;
constexpr std::uint8_t kUnorm4 = 8;
constexpr std::uint8_t kUint4 = 9;
// Has to equal what VertexBytes writes for one vertex: 12 + 12 + 4 + 4 + 4.
constexpr std::uint8_t kStride = 36;

// Appends the bytes of value as they lie in memory. Callers that pass a literal name T, since a
// plain 0 would be an int and add four bytes where a half needs two.
template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// Holds just what differs between vertices; VertexBytes adds the same normal and bone indices to
// each. The weights are bytes that should sum to 255, which stands for 1.0.
struct SkinnedVertex {
  std::array<float, 3> position;
  std::array<std::uint16_t, 2> uv;  // halves
  std::array<std::uint8_t, 4> weights;
};

// The order of the appends fixes the offsets listed in SyntheticSkinnedModel: position 0, normal
// 12, uv 24, weights 28, bone indices 32.
std::vector<std::uint8_t> VertexBytes(const std::vector<SkinnedVertex>& vertices) {
  std::vector<std::uint8_t> out;
  for (const SkinnedVertex& v : vertices) {
    for (float f : v.position) Append(out, f);
    Append<float>(out, 0.0f);  // normal x, y, z as floats
    Append<float>(out, 0.0f);
    Append<float>(out, 1.0f);
    for (std::uint16_t h : v.uv) Append(out, h);
    out.insert(out.end(), v.weights.begin(), v.weights.end());
    out.insert(out.end(), {0, 1, 0, 0});  // bone list entries 0 and 1
  }
  return out;
}

// Fills n bytes from a multiplicative generator whose 32-bit arithmetic wraps by design. The same
// n and seed give the same bytes, and different seeds keep textures, faces and mips apart.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 2166136261u ^ seed;
  for (auto& b : v) {
    x = x * 16777619u + 0x9E37u;
    b = static_cast<std::uint8_t>(x >> 13);
  }
  return v;
}

// Here unit is the size in bytes of one texel, or of one 4 x 4 block when blocks is set. Size 8
// with unit 4 and no blocks gives a first mip of 8 * 8 * 4 = 256 bytes and a second of 64; with
// blocks of 8 bytes it gives 2 * 2 * 8 = 32.
std::vector<std::uint8_t> Texture(std::uint16_t format, std::uint16_t size, std::uint8_t mips, std::uint32_t flags,
                                  std::uint32_t unit, bool blocks, std::uint8_t seed) {
  FtexDesc d;
  d.format = format;
  d.width = d.height = size;
  d.mipCount = mips;
  d.flags = flags;
  // Flag bit 4 makes a cube map. Mips are stored face by face, all of one face before the next.
  const int faces = (flags & 4) != 0 ? 6 : 1;
  for (int f = 0; f < faces; ++f) {
    for (std::uint8_t m = 0; m < mips; ++m) {
      // The side never falls below 1, and the block count rounds up, so a mip smaller than 4 x 4
      // still takes a whole block.
      const std::uint32_t s = std::max(1, size >> m);
      const std::uint32_t units = blocks ? ((s + 3) / 4) * ((s + 3) / 4) : s * s;
      d.mips.push_back({Pattern(std::size_t{units} * unit, static_cast<std::uint8_t>(seed + f * 16 + m))});
    }
  }
  return WriteFtex(d).main;
}

}  // namespace

std::vector<std::uint8_t> SyntheticSkinnedModel() {
  FmdlWriter w;
  w.AddBone("root", 0xFFFF, {0, 0, 0});
  w.AddBone("arm", 0, {0, 1, 0});
  // The bone indices in the vertices point into this list, so index 1 means the arm.
  const std::uint16_t bones[] = {0, 1};
  w.AddBoneGroup(2, bones);
  const std::uint16_t shader = w.AddShader("synthetic_skin", "default");
  const std::uint16_t bgra8 = w.AddTexture("box_bgra8.tga", "/Assets/qorv/synthetic/tex/");
  const std::uint16_t bc1 = w.AddTexture("box_bc1.tga", "/Assets/qorv/synthetic/tex/");
  const std::uint16_t bc3 = w.AddTexture("box_bc3.tga", "/Assets/qorv/synthetic/tex/");
  const std::uint16_t cube = w.AddTexture("box_cube.tga", "/Assets/qorv/synthetic/tex/");
  using Slots = std::vector<std::pair<std::string, std::uint16_t>>;
  const Slots m0 = {{"Base_Tex_SRGB", bgra8}, {"SpecularMap_Tex_LIN", bc3}};
  const Slots m1 = {{"Base_Tex_SRGB", bc1}};
  const Slots m2 = {{"Base_Tex_SRGB", cube}};
  w.AddMaterial("box_bgra8", shader, m0, {});
  w.AddMaterial("box_bc1", shader, m1, {});
  w.AddMaterial("box_cube", shader, m2, {});

  const std::uint16_t region = w.AddRegion(0, {});
  // 36 bytes a vertex: position, normal, uv, weights, bone indices.
  const std::vector<FmdlElementDesc> elements = {{kPosition, kFloat3, 0},
                                                 {kNormal, kFloat3, 12},
                                                 {kUv0, kHalf2, 24},
                                                 {kWeights, kUnorm4, 28},
                                                 {kBoneIndices, kUint4, 32}};
  // The triangles count from the mesh's own first vertex, because each mesh gets a stream that
  // starts at its own offset in the shared region. The material is an index in the order of the
  // AddMaterial calls above.
  struct Mesh {
    std::vector<SkinnedVertex> vertices;
    std::vector<std::uint16_t> triangles;
    std::uint16_t material;
  };
  constexpr std::uint16_t kZero = 0x0000;
  constexpr std::uint16_t kOne = 0x3C00;
  // The first mesh covers one-bone vertices on either bone and, in its last corner, a blend of 128
  // and 127 between both.
  const Mesh meshes[] = {
      {{{{-1, 0, 0}, {kZero, kZero}, {255, 0, 0, 0}},
        {{1, 0, 0}, {kOne, kZero}, {255, 0, 0, 0}},
        {{1, 2, 0}, {kOne, kOne}, {0, 255, 0, 0}},
        {{-1, 2, 0}, {kZero, kOne}, {128, 127, 0, 0}}},
       {0, 1, 2, 0, 2, 3},
       0},
      {{{{0, 0, 1}, {kZero, kZero}, {255, 0, 0, 0}},
        {{1, 0, 1}, {kOne, kZero}, {255, 0, 0, 0}},
        {{0, 1, 1}, {kZero, kOne}, {0, 255, 0, 0}}},
       {0, 1, 2},
       1},
      {{{{0, 0, -1}, {kZero, kZero}, {255, 0, 0, 0}},
        {{1, 0, -1}, {kOne, kZero}, {255, 0, 0, 0}},
        {{0, 1, -1}, {kZero, kOne}, {0, 255, 0, 0}}},
       {0, 1, 2},
       2},
  };
  for (const Mesh& m : meshes) {
    const std::uint32_t offset = w.AppendToRegion(region, VertexBytes(m.vertices));
    const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), kStride, offset, elements};
    FmdlMeshDesc mesh;
    mesh.material = m.material;
    mesh.boneGroup = 0;
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = static_cast<std::uint16_t>(m.vertices.size());
    mesh.firstIndex = w.AppendIndices(m.triangles);
    mesh.indexCount = static_cast<std::uint32_t>(m.triangles.size());
    w.AddMesh(mesh);
  }
  // Upper corner, then lower; together they enclose all three meshes, and have to be changed by
  // hand if a vertex moves outside.
  w.SetBounds({1, 2, 1}, {-1, 0, -1});
  return w.Write().bytes;
}

std::vector<std::uint8_t> SyntheticRadioModel() {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("synthetic_radio", "default");
  w.AddMaterial("radio_case", shader, {}, {});
  // 28 bytes a vertex: position, normal, uv.
  std::vector<std::uint8_t> bytes;
  // The box has 24 vertices rather than 8: each face has four of its own so that it can carry a
  // flat normal.
  std::vector<std::uint16_t> triangles;
  std::uint16_t count = 0;
  // Returns the new vertex's index, since count++ yields the value before the step. The two zero
  // halves are the uv, needed to fill the 28-byte stride.
  const auto vertex = [&](const std::array<float, 3>& p, const std::array<float, 3>& n) {
    for (float f : p) Append(bytes, f);
    for (float f : n) Append(bytes, f);
    Append<std::uint16_t>(bytes, 0);
    Append<std::uint16_t>(bytes, 0);
    return count++;
  };
  const std::array<float, 3> lo{-0.2f, 0.0f, -0.1f}, hi{0.2f, 0.3f, 0.1f};
  // Each face: its normal axis and sign; the corners wind counter-clockwise
  // seen from outside.
  for (int axis = 0; axis < 3; ++axis) {
    for (const float sign : {-1.0f, 1.0f}) {
      // Taking the next two axes in cyclic order makes u cross v point along the positive face
      // axis.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      std::array<float, 3> n{0, 0, 0};
      n[static_cast<std::size_t>(axis)] = sign;
      std::array<std::uint16_t, 4> corner{};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int c = 0; c < 4; ++c) {
        std::array<float, 3> p{};
        p[static_cast<std::size_t>(axis)] = sign > 0 ? hi[static_cast<std::size_t>(axis)] : lo[static_cast<std::size_t>(axis)];
        // Swapping a and b on the negative side reverses the walk round the face, so it still
        // winds counter-clockwise from outside. The positive side visits (0,0), (1,0), (1,1),
        // (0,1), the negative one (0,0), (0,1), (1,1), (1,0).
        const float a = sign > 0 ? uv[c][0] : uv[c][1], b = sign > 0 ? uv[c][1] : uv[c][0];
        p[static_cast<std::size_t>(u)] = a > 0 ? hi[static_cast<std::size_t>(u)] : lo[static_cast<std::size_t>(u)];
        p[static_cast<std::size_t>(v)] = b > 0 ? hi[static_cast<std::size_t>(v)] : lo[static_cast<std::size_t>(v)];
        corner[static_cast<std::size_t>(c)] = vertex(p, n);
      }
      triangles.insert(triangles.end(), {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]});
    }
  }
  const std::uint16_t region = w.AddRegion(0, {});
  const std::vector<FmdlElementDesc> elements = {{kPosition, kFloat3, 0}, {kNormal, kFloat3, 12}, {kUv0, kHalf2, 24}};
  const std::uint32_t offset = w.AppendToRegion(region, bytes);
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 28, offset, elements};
  FmdlMeshDesc mesh;
  mesh.material = 0;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = count;
  mesh.firstIndex = w.AppendIndices(triangles);
  mesh.indexCount = static_cast<std::uint32_t>(triangles.size());
  w.AddMesh(mesh);
  w.SetBounds({hi[0], hi[1], hi[2]}, {lo[0], lo[1], lo[2]});
  return w.Write().bytes;
}

// Covers an uncompressed texture with two mips, two block-compressed ones with 8 and 16 bytes a
// block, and a cube map whose six 4 x 4 faces take 64 bytes each.
std::vector<SyntheticTexture> SyntheticModelTextures() {
  return {
      {std::string(kSyntheticBgra8Texture) + ".ftex", Texture(0, 8, 2, 0, 4, false, 1)},
      {std::string(kSyntheticBc1Texture) + ".ftex", Texture(2, 8, 1, 0, 8, true, 2)},
      {std::string(kSyntheticBc3Texture) + ".ftex", Texture(4, 8, 1, 0, 16, true, 3)},
      {std::string(kSyntheticCubeTexture) + ".ftex", Texture(0, 4, 1, 4, 4, false, 4)},
  };
}

}  // namespace hv::test
