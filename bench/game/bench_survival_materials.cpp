// BuildMaterials twice over: the first call on an empty texture table, which
// paints every generated texture, and a repeat on a table that holds them,
// which finds each by name and only appends the 46 records. Read
// BM_RepeatBuild as a ratio to BM_FirstBuild (at most 0.01). Every build
// must give each material a record, and a repeat must make no texture.
//
// The first call's pixels stay in the process-wide pixel store, as in the
// game, so it runs a few iterations only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
    ++created;
    if (levels.empty()) return 0;
    return names_.emplace(std::string(name), static_cast<std::uint32_t>(names_.size() + 7)).first->second;
  }
  std::uint32_t AddMaterial(const hv::MaterialRecord& record) override {
    if (materials_.size() >= 16384) materials_.clear();  // a table that never fills
    materials_.push_back(record);
    return static_cast<std::uint32_t>(materials_.size());
  }

 int created = 0;

 private:
  std::unordered_map<std::string, std::uint32_t> names_;
  std::vector<hv::MaterialRecord> materials_;
};

// Every material and texture member holds an index (none of the table's
// answers is 0 for a record or a painted texture).
bool Built(const hv::game::SurvivalMaterials& out) {
  std::array<std::uint32_t, sizeof out / sizeof(std::uint32_t)> members{};
  std::memcpy(members.data(), &out, sizeof out);
  return std::find(members.begin(), members.end(), 0u) == members.end();
}

void BM_FirstBuild(benchmark::State& state) {
  bool sound = true;
  for (auto _ : state) {
    NameTable table;
    hv::game::SurvivalMaterials out;
    hv::game::survival_materials::BuildMaterials(out, table);
    sound &= Built(out) && table.created > 0;
    benchmark::DoNotOptimize(out);
  }
  if (!sound) state.SkipWithError("a build left a material without its record or made no texture");
}
BENCHMARK(BM_FirstBuild)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_RepeatBuild(benchmark::State& state) {
  NameTable table;
  hv::game::SurvivalMaterials out;
  hv::game::survival_materials::BuildMaterials(out, table);
  const int created = table.created;
  bool sound = Built(out);
  for (auto _ : state) {
    hv::game::survival_materials::BuildMaterials(out, table);
    sound &= Built(out);
    benchmark::DoNotOptimize(out);
  }
  if (!sound || table.created != created) state.SkipWithError("a repeat made textures again or lost a record");
}
BENCHMARK(BM_RepeatBuild)->Unit(benchmark::kMillisecond);

}  // namespace
