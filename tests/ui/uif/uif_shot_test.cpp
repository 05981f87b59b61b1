// A UI model drawn by UifInstance on lavapipe through ui-shot: textured and
// additive meshes in depth order, and centred, wrapped and fitted texts in
// a block font, probed where each must and must not have ink.
#include <gtest/gtest.h>

#include <vector>

#include "support/ui/text_writers.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/uif/uif_instance.h"
#include "ui/uif/uif_node_fields.h"
#include "uif_world.h"

namespace hv::ui {
namespace {

using test::PixelNear;
using test_uif::ModelBuilder;

// 'B' is a solid 4 x 4 block with an advance of 6 at em 10, no padding.
test::ui::FfntSpec BlockFont() {
  test::ui::FfntSpec font;
  font.em = 10;
  font.glyphs = {{' ', 0, 6, 0, 0, 0, {"."}}, {'B', 0, 6, 0, 0, 0, {"####", "####", "####", "####"}}};
  return font;
}

std::vector<std::uint8_t> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

class UifShot : public test::UiShotTest {};

TEST_F(UifShot, MeshesInDepthOrderAndAlignedWrappedAndFittedTexts) {
  BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(test::ui::WriteFfnt(BlockFont()).bytes)));
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  font.atlasTexture =
      MakeTexture("test:uif-font", levels[0].width, levels[0].height, levels[0].pixels, gpu::Format::R8_UNORM);
  ASSERT_NE(font.atlasTexture, 0u);
  font.ready = true;

  test_uif::TestResources resources;
  resources.fonts[{0, 0}] = &font;
  resources.styles.push_back({"big", "", 40.0f, 40.0f, 0.0f, 0.0f, {}});
  resources.textures["/red.ftex"] = static_cast<int>(MakeTexture("test:red", 2, 2, Solid(255, 0, 0)));
  resources.textures["/green.ftex"] = static_cast<int>(MakeTexture("test:green", 2, 2, Solid(0, 255, 0)));
  resources.textures["/blue.ftex"] = static_cast<int>(MakeTexture("test:blue", 2, 2, Solid(0, 0, 255)));

  // Meshes 100 canvas units square centred at y 160: red (x 290..390,
  // depth 1), green additive (340..440, depth 2), blue (240..340, depth 0),
  // in that model order.
  ModelBuilder b;
  b.Bind(b.AddQuadMesh(-1, {-30, 20}, 1.0f, 5.0f), "Base_Texture", "/red.ftex");
  const std::uint16_t green = b.AddQuadMesh(-1, {-25, 20}, 2.0f, 5.0f);
  b.Bind(green, "Base_Texture", "/green.ftex");
  b.nodes[green].flags2 = kUifBlendAdditive;
  b.Bind(b.AddQuadMesh(-1, {-35, 20}, 0.0f, 5.0f), "Base_Texture", "/blue.ftex");
  // Centred in canvas 340..940 x 390..430.
  const std::uint16_t centred = b.AddText(-1, {0, -5}, {-30, 2}, {30, -2}, "big");
  b.nodes[centred].flags = (2 << 4) | (2 << 7);
  // Left and top in canvas 40..120 x 560..660: wraps after "BB".
  const std::uint16_t wrapped = b.AddText(-1, {-60, -20}, {0, 0}, {8, -10}, "big");
  b.nodes[wrapped].flags = (1 << 4) | (1 << 7);
  // Right-aligned by its flags, but fitted into its fit box.
  const std::uint16_t fitted = b.AddText(-1, {0, 0}, {-30, 2}, {30, -2}, "big");
  b.nodes[fitted].flags = 3 << 4;
  const UifModel model = b.Build();

  UifInstance instance(model, &resources);
  const auto setText = [&](std::uint16_t id, const char* text) {
    instance.NodeState(id).text = text;
    instance.NodeState(id).textSet = true;
  };
  setText(centred, "BB");
  setText(wrapped, "BB BB");
  setText(fitted, "BBBB");
  UifNodeState& fit = instance.NodeState(fitted);
  fit.fitBoxMin = {1000, 600};
  fit.fitBoxMax = {1100, 620};
  fit.fitBoxSet = true;

  Begin(1280, 720);
  instance.Draw(list, game::FitUiCanvas(1280, 720), 0, 1.0f, {});
  ASSERT_EQ(list.Commands().size(), 6u);
  const glm::vec4 black(0, 0, 0, 1), white(1, 1, 1, 1);
  const test::UiShotImage shot = Shoot(black);

  // Depth order: blue, then red over it, then green added onto red.
  EXPECT_TRUE(PixelNear(shot, 265, 160, glm::vec4(0, 0, 1, 1)));
  EXPECT_TRUE(PixelNear(shot, 315, 160, glm::vec4(1, 0, 0, 1)));
  EXPECT_TRUE(PixelNear(shot, 365, 160, glm::vec4(1, 1, 0, 1)));
  EXPECT_TRUE(PixelNear(shot, 415, 160, glm::vec4(0, 1, 0, 1)));
  EXPECT_TRUE(PixelNear(shot, 465, 160, black));

  // Centred "BB": advances of 24, glyphs 16 wide: 616..632 and 640..656,
  // rows 390..406.
  EXPECT_TRUE(PixelNear(shot, 624, 398, white));
  EXPECT_TRUE(PixelNear(shot, 636, 398, black));
  EXPECT_TRUE(PixelNear(shot, 648, 398, white));
  EXPECT_TRUE(PixelNear(shot, 624, 420, black));
  EXPECT_TRUE(PixelNear(shot, 600, 398, black));

  // Wrapped: "BB" at 560 and again at 600 (lines 40 apart), from x 40.
  EXPECT_TRUE(PixelNear(shot, 48, 568, white));
  EXPECT_TRUE(PixelNear(shot, 72, 568, white));
  EXPECT_TRUE(PixelNear(shot, 48, 608, white));
  EXPECT_TRUE(PixelNear(shot, 48, 590, black));
  EXPECT_TRUE(PixelNear(shot, 100, 568, black));

  // Fitted: shrunk to 19.5 units a line from the fit box's corner; glyphs
  // 7.8 wide every 11.7.
  EXPECT_TRUE(PixelNear(shot, 1003, 603, white));
  EXPECT_TRUE(PixelNear(shot, 1015, 603, white));
  EXPECT_TRUE(PixelNear(shot, 1003, 614, black));
  EXPECT_TRUE(PixelNear(shot, 1060, 603, black));
  EXPECT_FALSE(instance.TextExtent(fitted).has_value());
  ASSERT_TRUE(instance.NodeBounds(fitted).has_value());
  EXPECT_NEAR(instance.NodeBounds(fitted)->x, 1000.0f, 1e-3f);
}

}  // namespace
}  // namespace hv::ui
