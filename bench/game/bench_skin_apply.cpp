// One frame of a mythic skin against the writes it comes down to, in one run.
//
// BM_MythicFrame / BM_FrameWrites: AnimateSkin on a gun of four baked slots
// (the bakes cached) plus AddMythicMotes, at most 2x four
// TextureManager::SetMaterial calls of the same records plus sixteen
// hv::DrawItem appends.
// Every timed result is checked against one made outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/survival/armory/skin_apply.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace {

namespace armory = hv::game::survival_armory;
using hv::MaterialRecord;

// Names to indices over a device-less texture manager's material table.
class BenchLooks final : public armory::LookTextureTable {
 public:
  std::uint32_t Find(std::string_view name) override {
    const auto it = held_.find(std::string(name));
    return it != held_.end() ? it->second : 0;
  }
  std::uint32_t Create(std::string_view name, hv::gpu::Format, std::span<const hv::TextureLevel>) override {
    return held_[std::string(name)] = next_++;
  }
  std::uint32_t AddMaterial(const MaterialRecord& record) override { return textures.AddMaterial(record); }
  std::uint32_t AddRef(std::uint32_t index) override { return index; }
  std::uint64_t Release(std::uint32_t) override { return 0; }
  int& ReleasableCreations() override { return releasable_; }
  void SetMaterial(std::uint32_t index, const MaterialRecord& record) override { textures.SetMaterial(index, record); }
  const std::vector<MaterialRecord>& Materials() const override { return textures.Materials(); }

  hv::TextureManager textures;

 private:
  std::map<std::string, std::uint32_t> held_;
  std::uint32_t next_ = 10;
  int releasable_ = 0;
};

struct Scene {
  BenchLooks looks;
  hv::game::ArmoryModels armory;
  hv::GpuMesh body;
  hv::game::GunRig gun;
};

// A gun of four metal slots, each with a small surface of its own, and the
// mote meshes with their material; the bakes are made before any timing.
Scene& Shared() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->looks.AddMaterial({});
    for (int i = 0; i < 4; ++i) {
      hv::game::SkinSlot& slot = s->gun.skin_slots.emplace_back();
      slot.base.baseTexture = 3;
      slot.base.flags = 0x80;
      slot.material = s->looks.AddMaterial(slot.base);
      auto source = std::make_shared<hv::game::SkinBakeSource>();
      source->name = "Part_" + std::to_string(i);
      source->positions = {{0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.0f}};
      source->normals = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
      source->uvs = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.0f, 0.01f}};
      slot.source = std::move(source);
    }
    s->body.boundsMin = {-0.02f, -0.05f, -0.1f};
    s->body.boundsMax = {0.02f, 0.05f, 0.2f};
    s->gun.body = &s->body;
    s->armory.mythic_material = s->looks.AddMaterial({});
    s->armory.mythic_mote_mesh = std::make_unique<hv::GpuMesh>();
    armory::AnimateSkin(s->looks, s->gun, 57, 0.0f);  // bakes the still images and frames
    return s;
  }();
  return *scene;
}

void BM_MythicFrame(benchmark::State& state) {
  Scene& s = Shared();
  std::vector<hv::DrawItem> draws;
  draws.reserve(16);
  float t = 0.0f;
  for (auto _ : state) {
    armory::AnimateSkin(s.looks, s.gun, 57, t);
    draws.clear();
    armory::AddMythicMotes(s.looks, s.armory, s.gun, glm::mat4(1.0f), 57, t, 0, 0, 0, 4.2f, draws);
    benchmark::DoNotOptimize(draws.data());
    t += 1.0f / 60.0f;
  }
  const std::uint32_t shown = s.looks.Materials()[s.gun.skin_slots[0].material].baseTexture;
  if (draws.size() != 16 || shown == 0 || shown == 3) state.SkipWithError("the frame was not drawn");
}
BENCHMARK(BM_MythicFrame);

void BM_FrameWrites(benchmark::State& state) {
  Scene& s = Shared();
  std::vector<MaterialRecord> records;
  for (const hv::game::SkinSlot& slot : s.gun.skin_slots) records.push_back(s.looks.Materials()[slot.material]);
  std::vector<hv::DrawItem> items(16);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].tag = armory::kMythicMoteTag + i;
  std::vector<hv::DrawItem> draws;
  draws.reserve(16);
  for (auto _ : state) {
    for (std::size_t i = 0; i < records.size(); ++i) s.looks.textures.SetMaterial(s.gun.skin_slots[i].material, records[i]);
    draws.clear();
    for (const hv::DrawItem& item : items) draws.push_back(item);
    benchmark::DoNotOptimize(draws.data());
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (std::memcmp(&s.looks.Materials()[s.gun.skin_slots[i].material], &records[i], sizeof(MaterialRecord)) != 0)
      state.SkipWithError("a record differs");
  }
  if (draws.size() != 16 || draws.back().tag != armory::kMythicMoteTag + 15) state.SkipWithError("draws differ");
}
BENCHMARK(BM_FrameWrites);

}  // namespace
