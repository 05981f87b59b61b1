// The tenement cut and the pier search on generated street facades of 100k
// and 200k triangles (rows of 5 cm panels in the south tenement's street
// strip, a fixed number of them upright and every other one 0.3 m deeper, the
// rest leaning, with no upright edge): read the 200k figures as ratios to the
// 100k ones (the cut at most 2.3x; the pier search, a plain scan of the
// plane's patches for each edge, at most 4.5x).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

#include "formats/model/mesh_data.h"
#include "game/survival/street/street_tenement.h"

namespace {

constexpr std::size_t kPiers = 400;

// Both sizes' lists come from the same reused heap: above the allocator's
// largest mapping threshold (32 MiB) the 200k lists would be mapped afresh
// and faulted in at every run while the 100k ones are reused, which compares
// the allocator, not the cut.
const int kHeapOnly = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return 0;
}();

hv::MeshData Block(std::size_t triangles) {
  hv::MeshData mesh;
  const std::size_t panels = triangles / 2;
  const std::size_t perRow = 700;
  for (std::size_t p = 0; p < panels; ++p) {
    const float z0 = 0.05f * static_cast<float>(p % perRow);
    const float y0 = 0.05f * static_cast<float>(p / perRow);
    const float x = (p % 2 == 0) ? 12.0f : 12.3f;
    const float lean = p < kPiers ? 0.0f : 0.01f;
    const auto b = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const auto& [z, y] :
         {std::pair{z0, y0}, {z0 + 0.05f, y0}, {z0 + 0.05f + lean, y0 + 0.05f}, {z0 + lean, y0 + 0.05f}}) {
      hv::Vertex v;
      v.position = {x, y, z};
      v.normal = {-1.0f, 0.0f, 0.0f};
      v.uv0 = {z, y};
      mesh.vertices.push_back(v);
    }
    // Counter-clockwise seen from -x: the facade faces the street.
    mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  hv::SubMesh range;
  range.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.submeshes.push_back(range);
  return mesh;
}

void BM_CutTenement(benchmark::State& state) {
  const hv::MeshData source = Block(static_cast<std::size_t>(state.range(0)));
  const hv::game::Tenement& south = hv::game::kTenements[0];
  const glm::vec2 lo(south.streetStrip[0], south.streetStrip[1]), hi(south.streetStrip[2], south.streetStrip[3]);
  for (auto _ : state) {
    state.PauseTiming();  // the copy of the source is not the cut's
    hv::MeshData mesh = source;
    state.ResumeTiming();
    const std::size_t kept = hv::game::CutTenementMesh(mesh, "bench", lo, hi, false);
    if (kept * 3 != source.indices.size()) {  // every panel lies in the strip
      state.SkipWithError("the cut lost triangles");
      return;
    }
    benchmark::DoNotOptimize(mesh.indices.data());
  }
}
BENCHMARK(BM_CutTenement)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_PierSides(benchmark::State& state) {
  const hv::MeshData source = Block(static_cast<std::size_t>(state.range(0)));
  std::size_t expected = 0;
  {
    hv::MeshData mesh = source;
    expected = hv::game::BuildPierSidesMesh(mesh, hv::game::kTenements[0], "bench");
  }
  for (auto _ : state) {
    state.PauseTiming();
    hv::MeshData mesh = source;
    state.ResumeTiming();
    if (hv::game::BuildPierSidesMesh(mesh, hv::game::kTenements[0], "bench") != expected || expected == 0) {
      state.SkipWithError("the pier search changed");
      return;
    }
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  state.counters["sides"] = static_cast<double>(expected);
}
BENCHMARK(BM_PierSides)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
