// Fuzz target: the guns pass and the pickups pass of the survival data files
// over fuzzed guns.json, carry_poses.json, hand_press.json and reloads.json,
// with every node file served from fuzzed bytes by a fake reader, through
// the real glTF import and the model cache on the fake device.
//
// Input: u32 little-endian length, guns.json; u32 length, carry_poses.json;
// u32 length, hand_press.json; u32 length, reloads.json; the rest is every
// node file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "game/survival/models/survival_files.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"
#include "vfs/vfs.h"

namespace sf = hv::game::survival_files;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Take(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t n = 0;
  if (size >= 4) {
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
  }
  const std::size_t take = n < size ? n : size;
  std::vector<std::uint8_t> out(data, data + take);
  data += take;
  size -= take;
  return out;
}

void CheckSlots(const std::vector<hv::game::SkinSlot>& slots, std::size_t tableSize) {
  for (const hv::game::SkinSlot& s : slots) {
    if (s.material == 0 || s.material >= tableSize || s.channel > 2) __builtin_trap();
    if (s.source == nullptr) continue;
    const auto& src = *s.source;
    if (src.positions.size() != src.uvs.size() || src.normals.size() != src.uvs.size() || src.uvs.size() % 3 != 0)
      __builtin_trap();
  }
}

void CheckPresses(const std::vector<hv::game::HandPressKey>& keys) {
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i].time() < keys[i - 1].time()) __builtin_trap();
}

void CheckReloadKeys(const std::vector<hv::game::ReloadKey>& keys) {
  for (const hv::game::ReloadKey& k : keys) {
    const glm::quat& q = k.palm;
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) continue;
    if (std::fabs(glm::length(q) - 1.0f) > 1e-3f) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> guns = Take(data, size);
  const std::vector<std::uint8_t> carry = Take(data, size);
  const std::vector<std::uint8_t> press = Take(data, size);
  const std::vector<std::uint8_t> reloads = Take(data, size);
  const std::vector<std::uint8_t> node(data, data + size);

  const fs::path folder = "/nonexistent-hv-fuzz/survival";
  sf::SurvivalFolder source;
  source.folder = folder;
  source.read = [&](const fs::path& path) -> sf::FileBytes {
    if (path == folder / "guns.json") return guns;
    if (path == folder / "carry_poses.json") return carry;
    if (path == folder / "hand_press.json") return press;
    if (path == folder / "reloads.json") return reloads;
    if (path.filename() == "absent.glb") return std::nullopt;
    return node;
  };

  hv::test::FakeDevice device;
  device.info.maxStageSamplers = 1u << 20;
  device.info.maxStageSampledImages = 1u << 20;
  hv::TextureManager textures;
  if (!textures.Init(&device)) __builtin_trap();
  hv::SceneRenderer scene;
  scene.SetDevice(&device);
  hv::Vfs vfs;
  hv::ModelCache cache(vfs, scene, textures);
  hv::game::ArmoryModels armory;
  sf::ReadSurvivalFiles(source, cache, armory, true, false, 3);
  sf::ReadSurvivalFiles(source, cache, armory, true, false, 0);
  // Twice, as the pass has no read flag: the key lists grow.
  sf::ReadSurvivalFiles(source, cache, armory, false, true, 0);
  sf::ReadSurvivalFiles(source, cache, armory, false, true, 0);

  const std::size_t table = textures.Materials().size();
  for (const hv::game::GunRig& g : armory.guns) CheckSlots(g.skin_slots, table);
  CheckSlots(armory.flashlight.skin_slots, table);
  for (const hv::game::GunRig& g : armory.guns) {
    CheckPresses(g.right_press);
    CheckPresses(g.left_press);
    CheckReloadKeys(g.reload_keys);
    if (g.reload_keys.size() % 2 != 0) __builtin_trap();  // two passes append the same keys
  }
  if (armory.read_flags != 0 && armory.read_flags != 0x7E) __builtin_trap();
  cache.ReleaseGpu();
  return 0;
}
