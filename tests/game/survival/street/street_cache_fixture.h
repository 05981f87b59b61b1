// A model cache on the fake device whose file system holds the street sheets
// fixture (or nothing, for the missing-model cases).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/vfs/street_sheets_model.h"
#include "vfs/vfs.h"

namespace hv::game::test {

class StreetCacheTest : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texturesStarted);
    vfs.SetOverrides(overrides);
  }
  void TearDown() override {
    cache.reset();
    textures.Release();
  }
  void WithStreetModel() { overrides->Put(hv::test::kStreetSheetsModelPath, hv::test::StreetSheetsModel()); }
  ModelCache& Cache() {
    if (!cache) cache = std::make_unique<ModelCache>(vfs, scene, textures);
    return *cache;
  }

  std::shared_ptr<hv::test::MemoryOverrides> overrides = std::make_shared<hv::test::MemoryOverrides>();
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
};

}  // namespace hv::game::test
