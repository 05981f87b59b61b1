// The armory showcase of the handgun built in code (no survival folder),
// drawn by the real scene renderer on lavapipe with the validation layer:
// with Blued Steel (skin 1) the gun's pixels stand apart from the factory
// finish's, and the studio's background around it does not move. The three
// pictures (background, skin 0, skin 1) are written to
// "<build>/armory_showcase_handgun_{empty,skin0,skin1}.png" for review.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "app/armory/armory_showcase.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/output/screenshot.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/scene_vulkan.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

struct Picture {
  std::vector<std::uint8_t> rgba;  // 8 bits a channel, clamped to 0..1 before the conversion
  int Level(std::size_t pixel) const {
    return rgba[4 * pixel] + rgba[4 * pixel + 1] + rgba[4 * pixel + 2];
  }
};

class ArmoryShowcaseVulkan : public hv::test::SceneVulkanTest {
 protected:
  void SetUp() override {
    SceneVulkanTest::SetUp();
    if (HasFatalFailure() || device == nullptr) return;
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(kWidth, kHeight);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    session = std::make_unique<game::Game>(vfs, nullptr);
    night = session->EnsureSurvivalNight();
    ASSERT_NE(night, nullptr);
    night->models = cache.get();
    // An empty scratch folder: the guns are built in code.
    night->survivalFolder = [this] {
      game::survival_files::SurvivalFolder folder = game::survival_files::DefaultSurvivalFolder();
      folder.folder = dir.path() / "survival";
      return folder;
    };
    services = std::make_unique<GameArmoryServices>(*session, textures);
  }
  void TearDown() override {
    // The night gives its meshes back to the scene renderer before it ends.
    services.reset();
    session.reset();
    cache.reset();
    SceneVulkanTest::TearDown();
  }

  // The showcase of the handgun's skins view with `skin` selected, standing
  // still, rendered over a few frames (without the draws when `empty`) and
  // read back; written to `png` in the build folder.
  Picture Shoot(int skin, bool empty, const std::string& png) {
    selection.weapon = 1;
    selection.tab = 0;
    selection.skin = skin;
    selection.holdTime = 1000.0f;  // no turn, no sway
    Camera camera;
    std::vector<DrawItem> draws;
    SceneLighting lighting = scene.DefaultLighting();
    BuildArmoryShowcase(selection, {}, *services, 0.0f, static_cast<float>(kWidth) / kHeight, camera, draws,
                        lighting);
    EXPECT_FALSE(draws.empty());
    if (empty) draws.clear();
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
      renderer.slotIndex = frame & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, draws, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> pixels;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, pixels));
    const std::size_t texel = renderer.sceneColour.format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
    Picture picture;
    if (pixels.size() < texel * kWidth * kHeight) {
      ADD_FAILURE() << "read back " << pixels.size() << " bytes";
      return picture;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
      const std::uint8_t* p = pixels.data() + i * texel;
      for (int c = 0; c < 3; ++c) {
        const float v = texel == 4 ? p[c] / 255.0f
                                   : glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
        const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        picture.rgba.push_back(static_cast<std::uint8_t>(std::lround(unit * 255.0f)));
      }
      picture.rgba.push_back(255);
    }
    std::string error;
    const std::filesystem::path path = std::filesystem::path(HV_BINARY_DIR) / png;
    EXPECT_TRUE(WritePngFile(path, EncodeRgbaPng(kWidth, kHeight, picture.rgba), error)) << error;
    return picture;
  }

  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<game::Game> session;
  game::SurvivalNight* night = nullptr;
  std::unique_ptr<GameArmoryServices> services;
  ArmorySelection selection;
};

TEST_F(ArmoryShowcaseVulkan, BluedSteelShowsOnTheBuiltHandgunAndNotOnTheBackground) {
  hv::test::LogCapture log;
  const Picture empty = Shoot(0, true, "armory_showcase_handgun_empty.png");
  const Picture factory = Shoot(0, false, "armory_showcase_handgun_skin0.png");
  const game::GunRig& gun = night->armory.guns[1];
  ASSERT_NE(gun.body, nullptr);
  EXPECT_FALSE(gun.from_file);
  ASSERT_FALSE(gun.skin_slots.empty());
  const Picture blued = Shoot(1, false, "armory_showcase_handgun_skin1.png");
  EXPECT_EQ(selection.appliedSkin, 1);
  const Picture again = Shoot(0, false, "armory_showcase_handgun_skin0_again.png");
  ASSERT_EQ(empty.rgba.size(), 4u * kWidth * kHeight);
  ASSERT_EQ(factory.rgba.size(), empty.rgba.size());
  ASSERT_EQ(blued.rgba.size(), empty.rgba.size());
  ASSERT_EQ(again.rgba.size(), empty.rgba.size());

  const auto apart = [](const Picture& a, const Picture& b, std::size_t i) {
    int sum = 0;
    for (int c = 0; c < 3; ++c) sum += std::abs(int{a.rgba[4 * i + c]} - int{b.rgba[4 * i + c]});
    return sum > 12;
  };
  // The gun's pixels: where either finish stands apart from the empty
  // studio; the background lies two pixels or more away from all of them.
  std::vector<bool> gunAt(static_cast<std::size_t>(kWidth) * kHeight, false);
  for (std::size_t i = 0; i < gunAt.size(); ++i) gunAt[i] = apart(factory, empty, i) || apart(blued, empty, i);
  const auto nearGun = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < kWidth && v < kHeight && gunAt[static_cast<std::size_t>(v) * kWidth + u])
          return true;
      }
    return false;
  };
  int gunPixels = 0, skinned = 0, background = 0, backgroundMoved = 0, restored = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
      if (apart(again, factory, i)) ++restored;
      if (gunAt[i]) {
        ++gunPixels;
        skinned += apart(blued, factory, i) ? 1 : 0;
      } else if (!nearGun(x, y)) {
        ++background;
        backgroundMoved += apart(blued, factory, i) ? 1 : 0;
      }
    }
  EXPECT_GT(gunPixels, kWidth * kHeight / 40) << "the gun fills a fair part of the frame";
  EXPECT_GT(background, kWidth * kHeight / 2);
  // Blued steel is far from the factory finish on the slide, frame and grip.
  EXPECT_GT(2 * skinned, gunPixels) << skinned << " of " << gunPixels << " gun pixels changed";
  EXPECT_EQ(backgroundMoved, 0) << "of " << background << " background pixels";
  // The factory finish put back draws the first picture again.
  EXPECT_EQ(restored, 0);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv
