// The armory page drawn on lavapipe with the synthetic fonts over a plain
// colour standing in for the weapon preview: the Skins view and the
// flashlight tab, written as pictures to look at. The probes read the left
// panel's fill and the selected row's highlight at computed pixels, and the
// title's letters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "game/ui/armory_page_rig.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The preview's stand-in behind the page.
constexpr glm::vec4 kBehind{0.6f, 0.5f, 0.4f, 1.0f};

using test::BrightPixels;
using test::Over;
using test::RgbNear;

class ArmoryPageOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    source.view.credits = 2400;
    source.view.bestWave = 12;
    source.view.ownedSkins = 0b1011;
    source.view.ownedTorches = 0b11;
  }
  test::UiShotImage Shoot(const std::string& name) {
    Begin(1280, 720);
    page.Record(list, FitUiCanvas(1280, 720), {&assets, &source, &style, 0});
    return UiShotTest::Shoot(kBehind, name);
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  ArmorySource source;
  ArmoryPage page;
  PromptFamily style;
};

TEST_F(ArmoryPageOnScreen, TheSkinsView) {
  source.view.weapon = 2;
  source.view.skins.resize(14);
  std::iota(source.view.skins.begin(), source.view.skins.end(), 0);
  source.view.selectedSkin = 0;
  source.view.equippedSkin = 1;
  page.hoveredRow = 2;
  const test::UiShotImage shot = Shoot("skins");
  const glm::vec3 behind(kBehind);
  const glm::vec3 panel = Over(behind, {0.01f, 0.012f, 0.016f}, 0.78f);
  EXPECT_TRUE(RgbNear(shot, 20, 400, panel)) << "the left panel";
  // The selected row's bar (38..484, 206..260) at full strength in its
  // middle, above the name.
  EXPECT_TRUE(RgbNear(shot, 300, 207, Over(panel, glm::vec3(1.0f), 0.24f))) << "the selected row";
  // The hovered row 2 (y 328..386) at 0.11.
  EXPECT_TRUE(RgbNear(shot, 300, 331, Over(panel, glm::vec3(1.0f), 0.11f))) << "the hovered row";
  // Right of the panel's fade the preview shows as it is.
  EXPECT_TRUE(RgbNear(shot, 800, 400, behind));
  EXPECT_GT(BrightPixels(shot, {42.0f, 24.0f, 264.0f, 68.0f}, 0.8f), 40) << "the title's letters";
}

TEST_F(ArmoryPageOnScreen, TheFlashlightTab) {
  source.view.weapon = 6;
  source.view.selectedTorch = 2;
  source.view.equippedTorch = 1;
  const test::UiShotImage shot = Shoot("flashlight");
  const glm::vec3 panel = Over(glm::vec3(kBehind), {0.01f, 0.012f, 0.016f}, 0.78f);
  EXPECT_TRUE(RgbNear(shot, 20, 400, panel));
  // Torch row 2 (y 284..364): its bar above the name, and its swatch red.
  EXPECT_TRUE(RgbNear(shot, 300, 288, Over(panel, glm::vec3(1.0f), 0.24f)));
  const glm::vec4 swatch = shot.At(72, 324);
  EXPECT_GT(swatch.r, 0.8f);
  EXPECT_LT(swatch.g, 0.5f);
}

}  // namespace
}  // namespace hv::game
