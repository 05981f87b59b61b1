// The frame loop's resource step over a scene renderer on the fake device:
// nothing before the renderer runs, the synthetic game's three resources
// uploaded over the built-in stand-ins once it does, nothing more while the
// mod set stays, and a second load, which takes the mods' answers, when the
// mod set changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/loop/scene_resources.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_scene_resources.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SceneResourceStepTest : public ::testing::Test {
 protected:
  SceneResourceStepTest() {
    for (test::SyntheticTexture& t : test::SyntheticSceneResources()) archive.Put(t.path, std::move(t.bytes));
  }
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
  }
  void Start() {
    renderer.UseDevice(&device, false, 0);
    ASSERT_TRUE(textures.Init(&device));
    scene.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(scene.Init(renderer, textures));
    ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  }
  std::vector<std::uint8_t> Bytes(SceneRenderer::Builtin b) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device.ReadImage(scene.BuiltinImage(b), out));
    return out;
  }

  test::FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  test::MemoryTextureArchive archive;
  test::MemoryOverrides overrides;
};

const std::string kMaterialLine = std::string("scene renderer: resource ") + test::kMaterialTablePath +
                                  " 256x2 format 44 flags 0x0";
const std::string kNoiseLine =
    std::string("scene renderer: resource ") + test::kViewNoisePath + " 64x64 format 9 with 7 levels";
const std::string kFlareLine =
    std::string("scene renderer: resource ") + test::kFlareSpritePath + " 32x32 format 44 with 6 levels";

TEST_F(SceneResourceStepTest, LoadsOnceTheRendererRunsAndAgainWhenTheModSetChanges) {
  SceneResourceStep step(scene, archive, &overrides);
  {
    // A renderer that does not run yet is not handed anything.
    test::LogCapture before;
    EXPECT_FALSE(step.Frame(nullptr));
    EXPECT_THAT(before.Texts(), IsEmpty());
  }
  Start();
  const std::vector<std::uint8_t> standIn = Bytes(SceneRenderer::kMaterialTable);

  test::LogCapture log;
  EXPECT_TRUE(step.Frame(nullptr));
  EXPECT_THAT(log.Lines("info"), ElementsAre(kMaterialLine, kNoiseLine, kFlareLine));
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
  // The game's table replaced the stand-in: its ramp in row 0, the column's
  // low bits in red in row 1.
  const std::vector<std::uint8_t> table = Bytes(SceneRenderer::kMaterialTable);
  ASSERT_EQ(table.size(), 256u * 2 * 4);
  EXPECT_NE(table, standIn);
  EXPECT_THAT(std::vector<std::uint8_t>(table.begin() + 200 * 4, table.begin() + 201 * 4), ElementsAre(200, 200, 200, 255));
  EXPECT_EQ(table[(256 + 0x1B) * 4 + 2], 0x0B);
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kNoisePlaceholder).mipCount, 7u);
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kFlarePlaceholder).mipCount, 6u);
  EXPECT_EQ(scene.RenderTable()[29].view, scene.BuiltinImage(SceneRenderer::kNoisePlaceholder).view);

  // The same mod set: nothing is loaded again.
  const std::size_t lines = log.Texts().size();
  EXPECT_FALSE(step.Frame(nullptr));
  EXPECT_EQ(log.Texts().size(), lines);

  // A mod set whose files replace the flare: the next frame loads with it.
  test::FtexDesc flare;
  flare.format = 0;
  flare.width = flare.height = 8;
  flare.mips = {{std::vector<std::uint8_t>(8 * 8 * 4, 0x7F), 0}};
  overrides.PutTexture(test::kFlareSpritePath, test::WriteFtex(flare));
  const int modSet = 0;
  test::LogCapture second;
  EXPECT_TRUE(step.Frame(&modSet));
  EXPECT_THAT(second.Lines("info"),
              ElementsAre("scene renderer: the mod set changed, its resources load again", kMaterialLine, kNoiseLine,
                          std::string("scene renderer: resource ") + test::kFlareSpritePath +
                              " 8x8 format 44 with 1 levels"));
  EXPECT_EQ(scene.BuiltinImage(SceneRenderer::kFlarePlaceholder).width, 8u);
  EXPECT_FALSE(step.Frame(&modSet));
}

}  // namespace
}  // namespace hv
