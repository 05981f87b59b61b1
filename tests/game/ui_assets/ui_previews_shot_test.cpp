// A preview picture on lavapipe: a PNG written here is announced, taken on a
// later frame from the decoder worker and drawn as a quad; each quarter of
// the quad shows the colour of its quarter of the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/ui_assets/ui_assets.h"
#include "png_fixture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/draw/ui_draw_list.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class PreviewOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    overrides = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
    vfs.SetOverrides(overrides);
  }

  std::shared_ptr<test::MemoryOverrides> overrides;
  Vfs vfs;
};

TEST_F(PreviewOnScreen, QueuedPngIsDrawnWithItsPixels) {
  // 4 x 4: red, green / blue, white quarters of 2 x 2 pixels each.
  const std::uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), colours[(y / 2) * 2 + x / 2], colours[(y / 2) * 2 + x / 2] + 4);
  }
  test::ScratchDir dir;
  const std::vector<std::uint8_t> png = test::WriteRgbaPng(4, 4, rgba);
  test::WriteFileBytes(dir / "preview.png", {png.begin(), png.end()});
  const std::string path = (dir / "preview.png").string();

  textures.releasableCreations = 1;
  auto assets = std::make_unique<UiAssets>();
  assets->Init(&vfs, &textures);
  assets->SetPreviewFailureSwitch(0);
  assets->QueuePreviews({path});
  int index = 0;
  while ((index = assets->Preview(path)) == 0) std::this_thread::yield();  // later frames

  Begin(256, 256);
  const std::uint32_t state = static_cast<std::uint32_t>(index) | assets->TextureFlags(static_cast<std::uint32_t>(index));
  list.AddQuad({64.0f, 64.0f}, {192.0f, 192.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
               ui::UiDrawState(state), ui::kUiEffectImage, 0);
  const test::UiShotImage shot = Shoot({0.0f, 0.0f, 0.0f, 1.0f}, "preview-png");
  // Off the quad's diagonal, where lavapipe's derivatives across the two
  // triangles can pick the 1 x 1 level (the picture's mean).
  const std::uint32_t probes[4][2] = {{100, 88}, {160, 96}, {96, 160}, {168, 152}};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const glm::vec4 c = shot.At(probes[q][0], probes[q][1]);
    EXPECT_NEAR(c.r, colours[q][0] / 255.0f, 0.02f);
    EXPECT_NEAR(c.g, colours[q][1] / 255.0f, 0.02f);
    EXPECT_NEAR(c.b, colours[q][2] / 255.0f, 0.02f);
  }
  const glm::vec4 outside = shot.At(16, 16);
  EXPECT_LT(outside.r + outside.g + outside.b, 0.02f);

  assets.reset();
  textures.AddRef(static_cast<std::uint32_t>(index));
  textures.Release(static_cast<std::uint32_t>(index));
  textures.DestroyRetired();
  textures.releasableCreations = 0;
}

}  // namespace
}  // namespace hv::game
