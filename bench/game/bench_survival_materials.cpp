// BuildMaterials twice over: the first call on an empty texture table, which
// paints every generated texture, and a repeat on a table that holds them,
// which finds each by name and only appends the 46 records. Read
// BM_RepeatBuild as a ratio to BM_FirstBuild (at most 0.01).
//
// The first call's pixels stay in the process-wide pixel store, as in the
// game, so it runs a few iterations only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/survival/models/survival_materials.h"

namespace {

using hv::game::survival_materials::TextureTable;

// Names to indices, as the texture manager keeps them; no GPU.
class NameTable final : public TextureTable {
 public:
  std::uint32_t Find(std::string_view name) override {
    const auto it = names_.find(std::string(name));
    return it != names_.end() ? it->second : 0;
  }
  std::uint32_t Create(std::string_view name, hv::gpu::Format, std::span<const hv::TextureLevel> levels) override {
    if (levels.empty()) return 0;
    return names_.emplace(std::string(name), static_cast<std::uint32_t>(names_.size() + 7)).first->second;
  }
  std::uint32_t AddMaterial(const hv::MaterialRecord& record) override {
    if (materials_.size() >= 16384) materials_.clear();  // a table that never fills
    materials_.push_back(record);
    return static_cast<std::uint32_t>(materials_.size());
  }

 private:
  std::unordered_map<std::string, std::uint32_t> names_;
  std::vector<hv::MaterialRecord> materials_;
};

void BM_FirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    NameTable table;
    hv::game::SurvivalMaterials out;
    hv::game::survival_materials::BuildMaterials(out, table);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FirstBuild)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_RepeatBuild(benchmark::State& state) {
  NameTable table;
  hv::game::SurvivalMaterials out;
  hv::game::survival_materials::BuildMaterials(out, table);
  for (auto _ : state) {
    hv::game::survival_materials::BuildMaterials(out, table);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RepeatBuild)->Unit(benchmark::kMillisecond);

}  // namespace
