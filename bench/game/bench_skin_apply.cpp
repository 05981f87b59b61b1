// One frame of a mythic skin against the writes it comes down to, in one run.
//
// BM_MythicFrame / BM_FrameWrites: AnimateSkin on a gun of four baked slots
// (the bakes cached) plus AddMythicMotes, at most 2x four
// TextureManager::SetMaterial calls of the same records plus sixteen
// hv::DrawItem appends.
// Beside them, BM_MotesArithmetic: the per-frame step of sixteen orbiting
// motes written out plainly here (each mote's a and b taken from a table made
// before the timing, as they do not depend on time; the angle, offset,
// rotation, scale, W x T x R x Z and one draw appended per mote), to show
// what the step's own arithmetic costs against the same writes.
// Every timed result is checked against one made outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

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

// The orbit of skin 57 as its description gives it, the skin's a and b
// worked out once: theta = (0.6 b + 1.7) t + i pi / 8; the offset from
// cos theta, sin theta and sin(0.85 t + 0.9 i); a rotation by 1.5 theta
// about (5, 3, 1) / sqrt 35; w = 0.5 + 0.5 sin(5 t + 1.9 i), the scale
// 0.65 + 0.65 w and the opacity 0.55 + 0.45 w.
struct PlainOrbit {
  std::array<float, armory::kMythicMoteCount> a{}, b{};
  glm::vec3 c{0.0f};
  float hx = 0.0f, hy = 0.0f, hz = 0.0f;
  const hv::GpuMesh* mesh = nullptr;

  explicit PlainOrbit(const Scene& s) {
    for (int i = 0; i < armory::kMythicMoteCount; ++i) {
      const auto fi = static_cast<float>(i);
      const float x = std::sin(78.233f * fi + 1.91f) * 24634.635f;
      const float y = std::sin(7.13f * 57.0f + 12.9898f * fi) * 43758.547f;
      a[static_cast<std::size_t>(i)] = x - std::floor(x);
      b[static_cast<std::size_t>(i)] = y - std::floor(y);
    }
    const glm::vec3 lo = s.body.boundsMin, hi = s.body.boundsMax;
    c = 0.5f * (lo + hi);
    hx = std::max(0.025f, 0.5f * (hi.x - lo.x));
    hy = std::max(0.03f, 0.5f * (hi.y - lo.y));
    hz = std::max(0.08f, 0.5f * (hi.z - lo.z));
    mesh = s.armory.mythic_mote_mesh.get();
  }

  void Frame(const glm::mat4& world, float t, std::vector<hv::DrawItem>& draws) const {
    const glm::vec3 axis = glm::normalize(glm::vec3(5.0f, 3.0f, 1.0f));
    for (int i = 0; i < armory::kMythicMoteCount; ++i) {
      const auto fi = static_cast<float>(i);
      const float ai = a[static_cast<std::size_t>(i)], bi = b[static_cast<std::size_t>(i)];
      const float theta = (0.6f * bi + 1.7f) * t + fi * 3.14159265f / 8.0f;
      const glm::vec3 o(std::cos(theta) * (hx + 0.022f + 0.014f * ai), std::sin(theta) * (hy + 0.02f + 0.014f * bi),
                        0.85f * hz * std::sin(0.85f * t + 0.9f * fi));
      const float w = 0.5f + 0.5f * std::sin(5.0f * t + 1.9f * fi);
      const glm::mat4 local = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), c + o), 1.5f * theta, axis),
                                         glm::vec3(0.65f + 0.65f * w));
      hv::DrawItem& item = draws.emplace_back();
      item.flags = 0;
      item.mesh = mesh;
      item.world = world * local;
      item.tint = glm::vec4(1.0f, 1.0f, 1.0f, 0.55f + 0.45f * w);
      item.materialOverride = -1;
      item.unread = 1;
      item.tag = armory::kMythicMoteTag + static_cast<std::uint64_t>(i);
    }
  }
};

void BM_MotesArithmetic(benchmark::State& state) {
  Scene& s = Shared();
  const PlainOrbit orbit(s);
  // The plain step draws what AddMythicMotes draws, to rounding.
  std::vector<hv::DrawItem> mine, theirs;
  orbit.Frame(glm::mat4(1.0f), 2.5f, mine);
  armory::AddMythicMotes(s.looks, s.armory, s.gun, glm::mat4(1.0f), 57, 2.5f, 0, 0, 0, 4.2f, theirs);
  if (mine.size() != theirs.size()) {
    state.SkipWithError("the plain step drew another number of motes");
    return;
  }
  for (std::size_t i = 0; i < mine.size(); ++i)
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row)
        if (std::abs(mine[i].world[col][row] - theirs[i].world[col][row]) > 1e-5f ||
            std::abs(mine[i].tint.a - theirs[i].tint.a) > 1e-5f) {
          state.SkipWithError("the plain step placed a mote elsewhere");
          return;
        }
  std::vector<hv::DrawItem> draws;
  draws.reserve(16);
  float t = 0.0f;
  for (auto _ : state) {
    draws.clear();
    orbit.Frame(glm::mat4(1.0f), t, draws);
    benchmark::DoNotOptimize(draws.data());
    t += 1.0f / 60.0f;
  }
  if (draws.size() != 16 || draws.back().tag != armory::kMythicMoteTag + 15) state.SkipWithError("draws differ");
}
BENCHMARK(BM_MotesArithmetic);

}  // namespace
