// The gun and prop builders' test bench: the model cache on the fake device
// with a real texture manager, a scratch survival folder, and an upload that
// keeps every finished mesh on the CPU.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/survival/models/armory_models.h"
#include "game/survival/models/gun_models.h"
#include "mesh_checks.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_model_gpu.h"
#include "vfs/vfs.h"

namespace hv::game::test {

class ArmoryBench : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texturesStarted);
    sources.folder.folder = folder;
    sources.folder.read = [](const std::filesystem::path& path) { return mods::ReadOverrideFile(path); };
    sources.upload = keep.Function();
  }

  // The kept mesh data of the last mesh finished under `name`.
  const MeshData* Kept(const std::string& name) const {
    for (auto it = keep.kept.rbegin(); it != keep.kept.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  std::vector<std::string> KeptNames() const {
    std::vector<std::string> names;
    for (const MeshData& m : keep.kept) names.push_back(m.name);
    return names;
  }
  std::size_t Materials() const { return textures.Materials().size(); }

  hv::test::ScratchDir dir;
  std::filesystem::path folder = dir.path() / "survival";
  Vfs vfs;
  ModelCache cache{vfs, scene, textures};
  KeepingUpload keep;
  ArmorySources sources;
  ArmoryModels armory;
};

// The triangle count of one range.
inline std::uint32_t RangeTriangles(const MeshData& mesh, std::size_t range) {
  return mesh.submeshes.at(range).indexCount / 3;
}

}  // namespace hv::game::test
