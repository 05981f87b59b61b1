// The street tower cut on generated facades of 100k and 200k triangles (rows
// of front panels inside the tenement, a fixed number of them upright and
// stepped): the whole cut of the base, and the side search alone (each
// right-hand edge against every front record, a plain scan). Read the 200k
// figures as ratios to the 100k ones. Each cut must keep triangles and add
// the piers' sides, and the side search must find the piers' depth.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/model/mesh_data.h"
#include "game/survival/street/street_tower.h"

namespace {

// Front panels of 0.05 x 0.05 m in rows over z -2..33, below the base's
// 10 m for both sizes:
// `triangles` front triangles. The first kPiers panels are upright, every
// other one 0.3 m deeper, so that their right-hand edges look for sides;
// the rest lean, with no upright edge.
constexpr std::size_t kPiers = 400;

hv::MeshData Facade(std::size_t triangles) {
  hv::MeshData mesh;
  const std::size_t panels = triangles / 2;
  const std::size_t perRow = 700;
  for (std::size_t p = 0; p < panels; ++p) {
    const float z0 = -2.0f + 0.05f * static_cast<float>(p % perRow);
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
    mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  hv::SubMesh range;
  range.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.submeshes.push_back(range);
  return mesh;
}

void BM_TowerCut(benchmark::State& state) {
  const hv::MeshData source = Facade(static_cast<std::size_t>(state.range(0)));
  bool sound = true;
  for (auto _ : state) {
    hv::MeshData mesh = source;
    const hv::game::TowerCut cut = hv::game::CutTower(mesh, hv::game::TowerPart::Base, "bench");
    sound &= cut.triangles > 0 && cut.sides > 0 && mesh.indices.size() == cut.triangles * 3;
    benchmark::DoNotOptimize(cut);
  }
  if (!sound) state.SkipWithError("the cut kept no triangles or added no sides");
}
BENCHMARK(BM_TowerCut)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_SideSearch(benchmark::State& state) {
  const hv::MeshData source = Facade(static_cast<std::size_t>(state.range(0)));
  const std::vector<hv::game::FrontRect> fronts = hv::game::SurveyFront(source);
  // The right-hand edge of each upright panel's first triangle, in street
  // space; each scans every front record.
  std::vector<std::pair<hv::Vertex, hv::Vertex>> edges;
  for (std::size_t i = 0; i + 5 < source.indices.size() && i < kPiers * 6; i += 6) {
    hv::Vertex a, b;
    hv::game::TenementToStreet(a, source.vertices[source.indices[i + 1]]);
    hv::game::TenementToStreet(b, source.vertices[source.indices[i + 2]]);
    edges.emplace_back(a, b);
  }
  bool sound = !edges.empty();
  for (auto _ : state) {
    float total = 0.0f;
    for (const auto& [a, b] : edges) total += hv::game::SideDepth(fronts, a, b);
    sound &= total > 0.0f && std::isfinite(total);
    benchmark::DoNotOptimize(total);
  }
  if (!sound) state.SkipWithError("the side search found no depth");
}
BENCHMARK(BM_SideSearch)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
