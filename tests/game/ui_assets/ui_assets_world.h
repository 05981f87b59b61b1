// What the UI assets' tests run over: a texture manager on the fake device
// with room for any number of textures, and a file system whose only files
// are in-memory mod replacements (shared with the texture manager).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "vfs/vfs.h"

namespace hv::game {

class UiAssetsWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    overrides = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(overrides);
    textures.SetOverrides(overrides);
  }

  // The four UI fonts of tests/support as replacement files.
  void PutUiFonts() {
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
  }

  test::FakeDevice device;
  TextureManager textures;
  std::shared_ptr<test::MemoryOverrides> overrides;
  Vfs vfs;
};

}  // namespace hv::game
