// Independent references: tinygltf reads the same accessors as the import,
// and a .gltf repacked by gltfpack as .glb (another writer of containers,
// views and accessors) imports to the same triangles.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gltf_test_util.h"
#include "mods/modset/overrides.h"
#include "support/common/scratch.h"

namespace hv::mods {
namespace {

using test::GltfWriter;

// An accessor's values as tinygltf's model describes them, converted by the
// glTF standard's rules.
std::vector<float> TinyValues(const tinygltf::Model& m, int index) {
  // The accessor needs a buffer view. tinygltf stores a missing one as -1, which cannot be used as
  // an index here.
  const tinygltf::Accessor& a = m.accessors[index];
  const tinygltf::BufferView& v = m.bufferViews[a.bufferView];
  const tinygltf::Buffer& b = m.buffers[v.buffer];
  const int n = tinygltf::GetNumComponentsInType(a.type);
  const int size = tinygltf::GetComponentSizeInBytes(a.componentType);
  // ByteStride gives the view's own stride, or the packed element size when the view sets none, so
  // the loop below handles both layouts.
  const int stride = a.ByteStride(v);
  std::vector<float> out;
  for (std::size_t i = 0; i < a.count; ++i) {
    for (int j = 0; j < n; ++j) {
      // Component j of element i. For the normalized VEC2 at offset 8 in the 16-byte records
      // below, i = 2 and j = 1 give 8 + 32 + 2 = byte 42 of the view.
      const std::uint8_t* p = b.data.data() + v.byteOffset + a.byteOffset + i * stride + j * size;
      float f = 0;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, p, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t u;
          std::memcpy(&u, p, 2);
          f = a.normalized ? u / 65535.0f : u;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          const auto s = static_cast<std::int8_t>(*p);
          // A signed byte reaches -128, and -128 / 127 is just under -1, so the standard clamps
          // it. -100 becomes about -0.787.
          f = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t u;
          std::memcpy(&u, p, 4);
          f = static_cast<float>(u);
          break;
        }
        default: ADD_FAILURE() << "component type " << a.componentType;
      }
      out.push_back(f);
    }
  }
  return out;
}

TEST(GltfReference, TinygltfReadsTheSameAccessors) {
  GltfWriter w = OneTriangle();
  std::vector<std::uint8_t> interleaved;
  for (int i = 0; i < 5; ++i) {
    // Each record is 16 bytes: two floats, two unsigned shorts, one signed byte and three bytes of
    // padding. Record 2 holds 2.5, -1.0, 26000, 65535 and 0.
    const auto f = test::LeBytes<float>({i * 1.25f, -i * 0.5f});
    const auto s = test::LeBytes<std::uint16_t>({static_cast<std::uint16_t>(i * 13000), 65535});
    interleaved.insert(interleaved.end(), f.begin(), f.end());
    interleaved.insert(interleaved.end(), s.begin(), s.end());
    interleaved.insert(interleaved.end(), {static_cast<std::uint8_t>(-100 + 50 * i), 0, 0, 0});
  }
  const int view = w.AddView(interleaved, 16);
  // The two short accessors overlap at offset 8, so the same bytes are read both normalized and as
  // plain integers. The index 16777216 is 2^24: too big for 16 bits, yet still exact as a float.
  const std::vector<int> accessors = {
      w.AddAccessor(view, 5126, "VEC2", 5),          w.AddAccessor(view, 5123, "VEC2", 5, 8, true),
      w.AddAccessor(view, 5123, "SCALAR", 5, 8),     w.AddAccessor(view, 5120, "SCALAR", 5, 12, true),
      w.AddIndices({7, 0, 16777216, 3}),
  };
  const test::GltfBytes glb = w.Glb();

  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned>(glb.size())))
      << err;
  GltfImport import("/Assets/qorv/x/m.glb", nullptr, "");
  FmdlModel out;
  std::string error;
  // Read has to come before ReadAccessor, because it is the call that hands the document to the
  // import.
  ASSERT_TRUE(import.Read(glb, out, error)) << error;
  for (const int a : accessors) {
    std::vector<float> ours;
    std::uint32_t n = 0;
    ASSERT_TRUE(import.ReadAccessor(a, ours, n)) << a;
    EXPECT_EQ(static_cast<int>(n), tinygltf::GetNumComponentsInType(model.accessors[a].type)) << a;
    // The floats are compared exactly, so the import must round as TinyValues does. Multiplying by
    // 1 / 65535 instead of dividing could differ in the last bit.
    EXPECT_EQ(ours, TinyValues(model, a)) << "accessor " << a;
  }
}

// The triangles of a model as sorted lists of corner positions, each
// triangle rotated to begin at its smallest corner (winding kept).
std::vector<std::array<float, 9>> Triangles(const FmdlModel& m) {
  std::vector<std::array<float, 9>> out;
  for (const SubMesh& s : m.submeshes) {
    // Testing t + 2 skips an incomplete last triangle and, unlike indexCount - 2, cannot wrap
    // around when the count is 0.
    for (std::uint32_t t = 0; t + 2 < s.indexCount; t += 3) {
      std::array<glm::vec3, 3> c;
      for (int k = 0; k < 3; ++k) {
        const glm::vec3 p = m.vertices[s.baseVertex + m.indices[s.firstIndex + t + k]].position;
        // Rounding to four decimals hides the small float differences between two ways of applying
        // a transform. A resulting -0 still compares equal to 0.
        c[k] = glm::round(p * 1e4f) / 1e4f;
      }
      const auto less = [](const glm::vec3& a, const glm::vec3& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
      };
      int first = 0;
      for (int k = 1; k < 3; ++k)
        if (less(c[k], c[first])) first = k;
      std::array<float, 9> tri;
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) tri[3 * k + j] = c[(first + k) % 3][j];
      // With first = 2 the corners are stored as 2, 0, 1. Sorting the corners instead would make a
      // flipped triangle look the same.
      out.push_back(tri);
    }
  }
  // A repacker may reorder or merge submeshes, so the order of triangles must not count.
  // Duplicates stay in the list and do count.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GltfReference, GltfpackRepacksToTheSameTriangles) {
  test::ScratchDir dir;
  // Two meshes under transformed nodes, one of them mirrored, with UVs.
  GltfWriter w;
  const int pos = w.AddFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 1}, "VEC3");
  const int uv = w.AddFloats({0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f}, "VEC2");
  const int idx = w.AddIndices({0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4});
  w.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":)" + std::to_string(pos) +
                        R"(,"TEXCOORD_0":)" + std::to_string(uv) + R"(},"indices":)" + std::to_string(idx) + "}]}]";
  // The scale of -1 mirrors the second node, which reverses the winding unless the import allows
  // for it. The quaternion has unit length: 0.36 + 0.64 = 1.
  w.members["nodes"] = R"([{"mesh":0,"translation":[1,2,3]},{"mesh":0,"scale":[-1,2,1],"rotation":[0,0.6,0,0.8]}])";
  w.members["scenes"] = R"([{"nodes":[0,1]}])";
  test::WriteFileText(dir / "in.gltf", w.GltfWithDataUri());
  test::RunOptions options{dir.path(), "/usr/bin/gltfpack"};
  // With -noq gltfpack keeps positions as floats. Quantized ones could move by more than the
  // rounding in Triangles hides.
  const test::RunResult run = test::RunProgram({"-noq", "-i", "in.gltf", "-o", "out.glb"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const Imported ours = Import(w.GltfWithDataUri());
  const Imported packed = Import(test::ReadFileBytes(dir / "out.glb"), "/Assets/qorv/x/out.glb");
  ASSERT_TRUE(ours.ok) << ours.error;
  ASSERT_TRUE(packed.ok) << packed.error;
  // Four triangles under two nodes make 8. Without this check two empty lists would pass as equal.
  EXPECT_EQ(Triangles(ours.model).size(), 8u);
  EXPECT_EQ(Triangles(ours.model), Triangles(packed.model));
}

}  // namespace
}  // namespace hv::mods
