// The glTF import measured against itself and a reference in the same run:
//  - ImportGltf of a skinned .glb without normals (so normals and tangents are
//    computed) at 250k and 500k vertices: read as the ratio of the two, which
//    stays near 2 when the import is linear;
//  - ReadAccessor of a tightly packed float VEC3 accessor against memcpy of
//    the same bytes into a vector of the same size.
// Every timed call's result is checked.
//
// glibc maps blocks above its mmap threshold (at most 32 MiB) fresh for every
// allocation, so the 44 MB vertex list of the larger import would pay its
// page faults at every call while the smaller one reuses heap memory. Both
// sizes are kept on the heap here, so that the ratio compares the import's
// work and not the allocator's thresholds.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/gltf/gltf_import.h"
#include "support/mods/gltf_writer.h"

namespace {

// A grid of quads with joints and weights, two triangles per quad.
hv::test::GltfBytes SkinnedGrid(int vertices) {
  const int side = 500;
  const int rows = vertices / side;
  std::vector<float> pos, joints, weights, uv;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < side; ++c) {
      pos.insert(pos.end(), {float(c), 0.0f, float(r)});
      uv.insert(uv.end(), {c / float(side), r / float(rows)});
      joints.insert(joints.end(), {0, 1, 0, 0});
      weights.insert(weights.end(), {0.75f, 0.25f, 0, 0});
    }
  }
  std::vector<std::uint32_t> idx;
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < side; ++c) {
      const std::uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
      idx.insert(idx.end(), {a, d, b, b, d, e});
    }
  }
  hv::test::GltfWriter w;
  const int p = w.AddFloats(pos, "VEC3");
  const int j = w.AddFloats(joints, "VEC4");
  const int wt = w.AddFloats(weights, "VEC4");
  const int t = w.AddFloats(uv, "VEC2");
  const int i = w.AddIndices(idx);
  w.members["meshes"] = "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                        ",\"JOINTS_0\":" + std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(wt) +
                        ",\"TEXCOORD_0\":" + std::to_string(t) + "},\"indices\":" + std::to_string(i) + "}]}]";
  w.members["nodes"] = R"([{"mesh":0,"skin":0},{"name":"Root"},{"name":"Spine"}])";
  w.members["skins"] = R"([{"joints":[1,2]}])";
  return w.Glb();
}

void BM_ImportSkinnedGlb(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const int vertices = static_cast<int>(state.range(0));
  const hv::test::GltfBytes glb = SkinnedGrid(vertices);
  hv::FmdlModel reference;
  reference.boneNames = {"Root", "Spine"};
  for (auto _ : state) {
    hv::FmdlModel out;
    std::string error;
    if (!hv::mods::ImportGltf(glb, "/Assets/qorv/bench/grid.glb", &reference, out, &error) ||
        out.vertices.size() != static_cast<std::size_t>(vertices)) {
      state.SkipWithError(("import failed: " + error).c_str());
      return;
    }
    benchmark::DoNotOptimize(out.vertices.data());
  }
}
BENCHMARK(BM_ImportSkinnedGlb)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);

constexpr int kAccessorVertices = 1 << 20;

struct AccessorFixture {
  hv::test::GltfBytes glb;
  hv::mods::GltfImport import{"/Assets/qorv/bench/a.glb", nullptr, ""};
  bool ok = false;
  AccessorFixture() {
    hv::test::GltfWriter w;
    w.AddFloats(std::vector<float>(3 * kAccessorVertices, 1.5f), "VEC3");
    glb = w.Glb();
    hv::FmdlModel out;
    std::string error;
    import.Read(glb, out, error);  // stops at "no triangle meshes" with the buffers read
    ok = error == "the glTF has no triangle meshes";
  }
};

void BM_ReadAccessorFloatVec3(benchmark::State& state) {
  static AccessorFixture fixture;
  if (!fixture.ok) {
    state.SkipWithError("fixture");
    return;
  }
  std::vector<float> out;
  std::uint32_t components = 0;
  for (auto _ : state) {
    if (!fixture.import.ReadAccessor(0, out, components) || out.size() != 3u * kAccessorVertices) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 12 * kAccessorVertices);
}
BENCHMARK(BM_ReadAccessorFloatVec3);

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<float> src(3 * kAccessorVertices, 1.5f);
  std::vector<float> out;  // kept between calls, as ReadAccessor's output is
  for (auto _ : state) {
    out.resize(src.size());
    std::memcpy(out.data(), src.data(), src.size() * sizeof(float));
    if (out.back() != 1.5f) {
      state.SkipWithError("copy failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 12 * kAccessorVertices);
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace
