// Frame generation's lens inputs on lavapipe with the validation layer (any
// validation message fails the test): the two output-size targets made on
// first use and again after an output resize, the pass's constants, the
// motion the pass writes (with the lens at rest, every output pixel shows
// the motion of the render pixel under it), and an allocation failure that
// leaves the plain inputs for one frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the upscaler: its calls report success and do nothing, so the tests can take the
// upscaled path and look only at what frame generation is handed.
class PassBackend final : public UpscaleBackend {
 public:
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  void Release() override {}
};

// An FSR frame generation that runs and keeps what it was handed.
class KeepingTechnique final : public FrameGeneration {
 public:
  bool CheckAvailable(std::string&) override { return true; }
  bool Start(bool) override { return false; }
  bool IsActive() override { return true; }
  // One entry is kept per call, so the tests read the size of the list as the number of frames
  // that handed inputs over.
  void SetInputs(const FrameGenerationInputs& in) override { inputs.push_back(in); }
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}
  std::vector<FrameGenerationInputs> inputs;
};

// The pass's constants are kept as raw 32-bit words; memcpy reads one as a float without breaking
// the aliasing rules.
float Float(std::uint32_t bits) {
  float f = 0.0f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class LensInputsVulkan : public test::SceneVulkanTest {
 protected:
  // Each test calls this after its own device check, so a machine without Vulkan skips before
  // anything is set up.
  void Start() {
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(320, 180);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [](vk::Context&) { return std::make_unique<PassBackend>(); };
    host.makers.fsrFrameGeneration = [this](vk::Context&, const FrameGenerationQueue&, const FrameGenerationQueue&,
                                            const FrameGenerationQueue&) {
      // The host owns the technique; the fixture keeps only a raw pointer, which stays null until
      // the host calls this maker.
      auto t = std::make_unique<KeepingTechnique>();
      technique = t.get();
      return t;
    };
    host.DeviceCreated(*ctx);
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    scene.upscaleHooks.streamlineLoaded = [] { return false; };
    scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    // Performance renders at half the output size on each axis: 320x180 is drawn at 160x90, the
    // sizes the tests below count on.
    scene.upscaleSelection.quality = UpscaleQuality::Performance;
    scene.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
    scene.lensInputsOverride = true;
    floor = scene.UploadMesh(test::Floor());
    ASSERT_TRUE(floor);
    items.resize(1);
    items[0].mesh = floor.get();
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    lighting.distortion = 1;
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  void TearDown() override {
    // The mesh goes back while the scene still exists, so this comes before the base class's
    // TearDown. The pointer is null when a test was skipped or stopped before the upload.
    if (floor) scene.ReleaseMesh(*floor);
    floor.reset();
    test::SceneVulkanTest::TearDown();
  }
  void Frames(int n) {
    for (int frame = 0; frame < n; ++frame) {
      renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
      camera.position.x += 0.25f;  // the camera moves: the motion is not zero
      device->Submit([&](gpu::CommandList& list) {
        // The list belongs to this Submit call, so the renderer is given it just for the recording
        // and let go of it before the lambda returns.
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
  }

  // The scene holds a plain pointer to this host, so it lives in the fixture and outlasts the
  // frames a test renders.
  UpscaleHost host;
  KeepingTechnique* technique = nullptr;
  std::unique_ptr<GpuMesh> floor;
  std::vector<DrawItem> items;
  SceneLighting lighting;
  Camera camera;
};

TEST_F(LensInputsVulkan, TargetsConstantsAndTheMotionTheyCarry) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start();
  Frames(3);
  ASSERT_NE(technique, nullptr);
  ASSERT_EQ(technique->inputs.size(), 3u);
  const gpu::RenderTarget& motion = scene.LensMotion();
  const gpu::RenderTarget& depth = scene.LensDepth();
  EXPECT_EQ(static_cast<std::uint32_t>(motion.format), 83u);
  EXPECT_EQ(static_cast<std::uint32_t>(depth.format), 126u);
  EXPECT_EQ(motion.width, 320u);
  EXPECT_EQ(motion.height, 180u);
  EXPECT_EQ(depth.width, 320u);
  EXPECT_EQ(depth.height, 180u);
  // This refers to an element of the list, and a later frame's push_back may move the elements;
  // after the resize below the entry is fetched afresh.
  const FrameGenerationInputs& in = technique->inputs.back();
  EXPECT_EQ(in.depth.image, depth.image);
  EXPECT_EQ(in.motionVectors.image, motion.image);
  // The lens targets have the output's size, so the width handed over is 320 and not the 160 the
  // scene was drawn at.
  EXPECT_EQ(in.renderWidth, 320u);
  EXPECT_FLOAT_EQ(in.motionScaleY, 180.0f);

  // The constants: 16 zero bytes, output and render sizes, 32 zero bytes,
  // an identity block.
  const auto& words = scene.LastLensWords();
  // These words are compared as bits, so a negative zero would fail too.
  for (int w : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(words[w], 0u) << w;
  EXPECT_FLOAT_EQ(Float(words[4]), 320.0f);
  EXPECT_FLOAT_EQ(Float(words[5]), 180.0f);
  EXPECT_FLOAT_EQ(Float(words[6]), 160.0f);
  EXPECT_FLOAT_EQ(Float(words[7]), 90.0f);
  EXPECT_EQ(scene.LastLensMatrix(), glm::mat4(1.0f));

  // Every output pixel holds the render-size motion under it.
  std::vector<std::uint8_t> lens, plain, lensDepth;
  ASSERT_TRUE(device->ReadImage(motion, lens));
  ASSERT_TRUE(device->ReadImage(scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion), plain));
  ASSERT_TRUE(device->ReadImage(depth, lensDepth));
  ASSERT_EQ(lens.size(), 320u * 180 * 4);
  ASSERT_EQ(plain.size(), 160u * 90 * 4);
  std::size_t mismatches = 0, moving = 0;
  for (std::uint32_t y = 0; y < 180; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      const std::uint8_t* a = &lens[(y * 320 + x) * 4];
      // Two output pixels share one render pixel on each axis: output (5, 3) reads render (2, 1),
      // at byte (1 * 160 + 2) * 4 = 648, and the last one, (319, 179), reads (159, 89).
      const std::uint8_t* b = &plain[((y / 2) * 160 + x / 2) * 4];
      // The match is byte for byte, so a filtered or rescaled motion would count as a mismatch.
      mismatches += std::memcmp(a, b, 4) != 0 ? 1 : 0;
      // Two all-zero images would match as well; counting the pixels that move shows that the
      // comparison had something to compare.
      moving += (a[0] | a[1] | a[2] | a[3]) != 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(moving, 1000u);
  // The floor is nearer than the far plane (reversed depth: far is 0).
  std::size_t near = 0;
  for (std::size_t i = 0; i + 3 < lensDepth.size(); i += 4) {
    float d = 0.0f;
    std::memcpy(&d, &lensDepth[i], 4);
    near += d > 0.0f ? 1 : 0;
  }
  EXPECT_GT(near, 1000u);

  // An output resize: made again at the new size on the next frame.
  renderer.SetOutputSize(256, 144);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  Frames(1);
  EXPECT_EQ(scene.LensMotion().width, 256u);
  EXPECT_EQ(scene.LensDepth().height, 144u);
  EXPECT_EQ(technique->inputs.back().renderWidth, 256u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(LensInputsVulkan, AFailedAllocationLeavesThePlainInputsAndTheNextFrameTriesAgain) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start();
  Frames(2);
  ASSERT_NE(technique, nullptr);
  // With the targets gone the next frame has to allocate them, which gives the injected failure
  // something to hit. Clearing the inputs makes that frame's entry number 0.
  scene.DestroyLensTargets();
  technique->inputs.clear();
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));
  Frames(1);
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("0"));
  EXPECT_THAT(log.Lines("error"), ElementsAre("frame generation: the lens inputs could not be created at 320x180"));
  ASSERT_EQ(technique->inputs.size(), 1u);
  // The fallback is the scene's own depth at the render width of 160, so image and size change
  // together.
  EXPECT_EQ(technique->inputs[0].depth.image, scene.Target(TargetId::Depth).image);
  EXPECT_EQ(technique->inputs[0].renderWidth, 160u);
  // Neither target is left behind, so a failure never leaves one of the pair without the other.
  EXPECT_TRUE(scene.LensMotion().Empty());
  EXPECT_TRUE(scene.LensDepth().Empty());
  Frames(1);
  ASSERT_EQ(technique->inputs.size(), 2u);
  EXPECT_EQ(technique->inputs[1].depth.image, scene.LensDepth().image);
  EXPECT_EQ(technique->inputs[1].renderWidth, 320u);
}

}  // namespace
}  // namespace hv
