// The skin painters per call against TileNoise measured in the same run:
// TileFbm of 4 octaves (at most 4.5x), TileCellEdge (at most 12x), PaintMetal
// of each pattern (the slowest at most 15x) and PaintMythicFrame of each
// mythic look (the slowest at most 15x). Every benchmark walks the same
// 32 x 32 texel centres and reports items per second; read the ratios of
// their per-item times. Every texel's result is checked on every side alike
// (finite; the noises inside 0..1, the cell edge not negative).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/pattern_noise.h"
#include "game/survival/armory/skin_painter.h"

namespace {

namespace armory = hv::game::survival_armory;
constexpr int kSide = 32;

bool Unit(float x) { return x >= 0.0f && x <= 1.0f; }
bool Finite(const glm::vec3& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

template <typename F, typename Check>
void Walk(benchmark::State& state, F&& paint, Check&& check) {
  bool sound = true;
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      const float v = (static_cast<float>(r) + 0.5f) / kSide;
      for (int c = 0; c < kSide; ++c) {
        const float u = (static_cast<float>(c) + 0.5f) / kSide;
        const auto result = paint(u, v, c, r);
        sound &= check(result);
        benchmark::DoNotOptimize(result);
      }
    }
  }
  if (!sound) state.SkipWithError("a texel came out outside its range or not finite");
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_TileNoise(benchmark::State& state) {
  Walk(state, [](float u, float v, int, int) { return armory::TileNoise(u, v, 8, 17u); }, Unit);
}
BENCHMARK(BM_TileNoise);

void BM_TileFbm4(benchmark::State& state) {
  Walk(state, [](float u, float v, int, int) { return armory::TileFbm(u, v, 4, 4, 17u); }, Unit);
}
BENCHMARK(BM_TileFbm4);

void BM_TileCellEdge(benchmark::State& state) {
  Walk(
      state, [](float u, float v, int, int) { return armory::TileCellEdge(u, v, 8, 17u); },
      [](float d) { return d >= 0.0f && std::isfinite(d); });
}
BENCHMARK(BM_TileCellEdge);

void BM_PaintMetal(benchmark::State& state) {
  armory::WeaponSkin skin = armory::SkinById(21);
  skin.pattern = static_cast<std::uint8_t>(state.range(0));
  Walk(
      state, [&skin](float u, float v, int, int) { return armory::PaintMetal(skin, u, v); },
      [](const armory::SkinTexel& t) { return Finite(t.albedo) && Finite(t.srm); });
}
BENCHMARK(BM_PaintMetal)->DenseRange(0, 19);

void BM_PaintMythicFrame(benchmark::State& state) {
  const armory::WeaponSkin& skin = armory::SkinById(static_cast<int>(state.range(0)));
  Walk(
      state, [&skin](float u, float v, int c, int r) { return armory::PaintMythicFrame(skin, u, v, 5, c, r); },
      [](const glm::vec3& c) { return Finite(c); });
}
BENCHMARK(BM_PaintMythicFrame)->DenseRange(54, 63);

}  // namespace
