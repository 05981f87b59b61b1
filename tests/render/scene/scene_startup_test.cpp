// The scene renderer's start-up, frame sets, shadow atlas, render targets
// and HDR switch on the fake device: descriptions, log lines and recorded
// work compared exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/frame_set_layout.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using gpu::Format;
using test::FakeDevice;
using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr Format kRgba16f = Format::R16G16B16A16_SFLOAT;

// The members' declaration order matters: they are destroyed in reverse, so the device outlives
// the renderer, textures and scene that were set up on it. With start false everything but
// scene.Init is done, which lets a test arrange a failure on the device first and then call Init
// itself; ok stays false in that case.
struct Started {
  explicit Started(bool enhanced = false, int hdrKind = 0, bool start = true) {
    renderer.UseDevice(&device, enhanced, hdrKind);
    EXPECT_TRUE(textures.Init(&device));
    // Has to be set before Init, because the atlas is sized there; quality 1 is the setting behind
    // the 2048x2048 atlas with 512 px tiles that the log test expects.
    scene.options.graphics.shadow_quality = 1;
    if (start) ok = scene.Init(renderer, textures);
  }
  // The scene goes first, then the textures it was started with. This also runs after tests that
  // already shut down by hand and after an Init that failed, so both calls have to cope with being
  // repeated or having little to release.
  ~Started() {
    scene.Shutdown();
    textures.Release();
  }
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  bool ok = false;
};

TEST(SceneStartup, InitLogsItsStepsAndShutdownReleasesEverything) {
  LogCapture log;
  // The capture is created before the fixture so that it sees the lines Init writes, and it is
  // still alive when the fixture's destructor runs.
  auto s = std::make_unique<Started>();
  ASSERT_TRUE(s->ok);
  const auto texts = log.Lines();
  const std::vector<std::string> wanted = {
      "graphics: shadow atlas 2048x2048, tile 512 px", "startup: scene pipelines",
      "scene renderer: bloom chain on render passes", "startup: upscaler input passes",
      "startup: subsurface scattering pass"};
  // Only the wanted lines are kept, so other log lines may come between them. The kept ones are
  // compared as a whole, so a missing step, a repeated step or a changed order still fails.
  std::vector<std::string> got;
  for (const std::string& t : texts) {
    if (std::find(wanted.begin(), wanted.end(), t) != wanted.end()) got.push_back(t);
  }
  EXPECT_EQ(got, wanted);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  EXPECT_TRUE(s->scene.SubsurfaceAvailable());
  for (std::uint32_t p = 0; p < SceneRenderer::kPipelineCount; ++p) {
    EXPECT_NE(s->scene.PipelineHandle(static_cast<SceneRenderer::Pipeline>(p)), 0u) << p;
  }
  // The default lighting's probe covers the world.
  ASSERT_EQ(s->scene.DefaultLighting().probes.size(), 1u);
  const SceneProbe& probe = s->scene.DefaultLighting().probes[0];
  // The two matrices are inverses: box scales by 10000 and worldToBox by 1/10000 = 0.0001, so a
  // point 10000 units out along x lands at 1 in box space.
  EXPECT_FLOAT_EQ(probe.worldToBox[0][0], 0.0001f);
  EXPECT_FLOAT_EQ(probe.box[2][2], 10000.0f);
  EXPECT_FLOAT_EQ(probe.weight, 1.0f);
  EXPECT_FLOAT_EQ(probe.sh[0].g, 0.35f);
  EXPECT_FLOAT_EQ(probe.sh[1].r, 0.0f);

  s->scene.Shutdown();
  // Counted after the first Shutdown, so a single further device call made by the second one shows
  // up as a difference.
  const std::size_t calls = s->device.calls.size();
  s->scene.Shutdown();  // the second returns at once
  EXPECT_EQ(s->device.calls.size(), calls);
  // The live count covers the texture manager's objects as well as the scene's, so it can reach
  // zero only once both have let go.
  s->textures.Release();
  EXPECT_EQ(s->device.LiveObjects(), 0u);
  EXPECT_THAT(s->device.misuse, IsEmpty());
}

TEST(SceneStartup, ScenePipelineLayoutAndSamplers) {
  Started s;
  ASSERT_TRUE(s.ok);
  // Samplers: nearest clamp, linear clamp, nearest repeat, linear repeat,
  // shadow compare (the texture manager's come first).
  const auto& all = s.device.samplerDescs;
  ASSERT_GE(all.size(), 5u);
  // Counting back from the end keeps the check independent of how many samplers the texture
  // manager made, but it relies on Init creating no other sampler after these five.
  const std::vector<gpu::SamplerDesc> mine(all.end() - 5, all.end());
  // Read the two arrays together by index: filter 0 is nearest and 1 is linear, address 0 is
  // repeat and 2 is clamp. Index 2, for example, is filter 0 with address 0, the nearest repeat
  // sampler.
  const std::uint32_t filters[5] = {0, 1, 0, 1, 1};
  const std::uint32_t address[5] = {2, 2, 0, 0, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(mine[i].magFilter, filters[i]) << i;
    EXPECT_EQ(mine[i].minFilter, filters[i]) << i;
    EXPECT_EQ(mine[i].mipmapMode, filters[i]) << i;
    EXPECT_EQ(mine[i].addressU, address[i]) << i;
    EXPECT_EQ(mine[i].addressW, address[i]) << i;
    EXPECT_EQ(mine[i].compareEnable, i == 4) << i;
    EXPECT_FLOAT_EQ(mine[i].maxLod, 1000.0f);
    EXPECT_FLOAT_EQ(mine[i].maxAnisotropy, 1.0f);
  }
  EXPECT_EQ(mine[4].compareOp, 1u);  // less
  // The scene layout: material set, frame set, 128 bytes for vertex,
  // fragment and compute.
  const gpu::PipelineLayoutDesc* scene = nullptr;
  // The layout is recognised by its shape, two sets with the scene's own frame set second, so the
  // order in which layouts are created does not matter.
  for (const auto& d : s.device.pipelineLayoutDescs) {
    if (d.setLayouts.size() == 2 && d.setLayouts[1] == s.scene.FrameSetLayout()) scene = &d;
  }
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->setLayouts[0], s.textures.SetLayout());
  EXPECT_EQ(scene->pushConstantSize, 128u);
  // 0x31 is 0x01 for vertex, 0x10 for fragment and 0x20 for compute.
  EXPECT_EQ(scene->pushConstantStages, 0x31u);
  // Slot buffers and timestamp pools.
  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto& slot = s.scene.Slot(i);
    // The size is the sum of the regions FrameConstantDefaults walks: 64 views of 336 bytes
    // (21504), 256 lights of 336 (86016) and 512 probes of 240 (122880) make 230400, and a tail of
    // 192 bytes brings it to 230592.
    EXPECT_EQ(slot.frameData.size, 230592u);
    EXPECT_EQ(slot.skinMatrices.size, 1048576u);
    EXPECT_EQ(slot.luminance.size, 131088u);
    EXPECT_NE(slot.timestamps, 0u);
    EXPECT_EQ(slot.lightTimestamps, 0u);  // HV_LIGHT_TIMING is not set in tests
  }
  // The frame's 29 timing points and the post chain's marks, then the upscaler's 4.
  EXPECT_EQ(SceneRenderer::kTimestamps, 29u + kPostMarks);
  // Pools are made slot by slot, the frame's pool and then the upscaler's, which gives the pair
  // twice for the two slots.
  EXPECT_THAT(s.device.queryPoolSizes,
              ElementsAre(SceneRenderer::kTimestamps, 4u, SceneRenderer::kTimestamps, 4u));
}

// Bindings 0-5 (five samplers) on Vulkan; on DirectX 12 four samplers at
// binding 3, the shadow sampler at binding 6 and a DispatchInfo set per slot.
TEST(SceneStartup, FrameSetLayoutPerBackend) {
  for (const bool d3d12 : {false, true}) {
    FakeDevice device;
    // The backend and the indexing flag are set before any Init, since the layouts are chosen
    // while starting up.
    device.info.backend = d3d12 ? gpu::Backend::D3D12 : gpu::Backend::Vulkan;
    device.info.descriptorIndexing = false;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    scene.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(scene.Init(renderer, textures));
    const gpu::SetLayoutDesc* frame = nullptr;
    for (const auto& d : device.setLayoutDescs) {
      // No handle is compared here; the frame set is found by its first binding's type and the
      // 64-entry array at binding 2.
      if (d.bindings.size() >= 6 && d.bindings[0].descriptorType == 7 && d.bindings[2].descriptorCount == 64) {
        frame = &d;
      }
    }
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->bindings.size(), d3d12 ? 7u : 6u);
    // Descriptor types use Vulkan's numbering on both back ends: 0 is a sampler, 2 a sampled
    // image, 7 a storage buffer. The seventh entry is reached only on DirectX 12, because the loop
    // stops at the layout's own binding count.
    const std::uint32_t types[7] = {7, 7, 2, 0, 2, 7, 0};
    const std::uint32_t counts[7] = {1, 1, 64, d3d12 ? 4u : 5u, 1, 1, 1};
    for (std::size_t b = 0; b < frame->bindings.size(); ++b) {
      EXPECT_EQ(frame->bindings[b].binding, b);
      EXPECT_EQ(frame->bindings[b].descriptorType, types[b]) << b;
      EXPECT_EQ(frame->bindings[b].descriptorCount, counts[b]) << b;
      EXPECT_EQ(frame->bindings[b].stageFlags, 0x7FFFFFFFu) << b;
      EXPECT_EQ(frame->bindings[b].bindingFlags, 0u) << b;  // no partial binding without indexing
    }
    EXPECT_EQ(scene.Slot(0).dispatchSet != 0, d3d12);
    EXPECT_EQ(scene.Slot(1).dispatchInfo.size, d3d12 ? 256u : 0u);
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
  }
}

// One start-up configuration (the first two fields) and what the scene must report for it. The
// cases below fill it by position, so a new field has to be added in the same place in each of
// them.
struct FormatCase {
  bool enhanced;
  int hdrKind;
  bool hdrPostChain;
  Format post, gbuffer, bloom, screen;
};

class SceneFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SceneFormats, FollowPipelineModeAndHdrKind) {
  const FormatCase& c = GetParam();
  Started s(c.enhanced, c.hdrKind);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.scene.HdrPostChain(), c.hdrPostChain);
  EXPECT_EQ(s.scene.PostFormat(), c.post);
  EXPECT_EQ(s.scene.GbufferFormat(), c.gbuffer);
  EXPECT_EQ(s.scene.BloomFormat(), c.bloom);
  EXPECT_EQ(s.scene.ScreenFormat(), c.screen);
  const auto rows = s.scene.MainPipelineTable();
  // The middle attachment stays 16-bit float in every case; only the outer two follow the G-buffer
  // format. The parentheses around the vector keep the macro from splitting its braces at the
  // commas.
  EXPECT_EQ(rows[SceneRenderer::kGbuffer].graphics.colorFormats, (std::vector<Format>{c.gbuffer, kRgba16f, c.gbuffer}));
  EXPECT_EQ(rows[SceneRenderer::kTonemap].graphics.colorFormats, (std::vector<Format>{c.post}));
  EXPECT_EQ(rows[SceneRenderer::kKawaseSum].graphics.colorFormats, (std::vector<Format>{c.bloom, c.bloom}));
  EXPECT_EQ(rows[SceneRenderer::kScreenFx].graphics.colorFormats, (std::vector<Format>{c.screen}));
  EXPECT_EQ(rows[SceneRenderer::kDebugView].graphics.colorFormats, (std::vector<Format>{c.screen}));
}

// Enhanced mode decides before the HDR kind: with it on, kinds 0 and 2 give the same formats and
// no HDR post chain. With it off, a non-zero kind turns the chain on and widens all but the
// G-buffer, while kind 0 stays 8-bit, with bloom alone in sRGB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFormats,
    ::testing::Values(
        FormatCase{false, 0, false, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_SRGB,
                   Format::R8G8B8A8_UNORM},
        FormatCase{true, 2, false, kRgba16f, kRgba16f, kRgba16f, kRgba16f},
        FormatCase{true, 0, false, kRgba16f, kRgba16f, kRgba16f, kRgba16f},
        FormatCase{false, 2, true, kRgba16f, Format::R8G8B8A8_UNORM, kRgba16f, kRgba16f},
        FormatCase{false, 1, true, kRgba16f, Format::R8G8B8A8_UNORM, kRgba16f, kRgba16f}));

TEST(SceneStartup, MainTableRowsThatCarryState) {
  Started s;
  ASSERT_TRUE(s.ok);
  const auto rows = s.scene.MainPipelineTable();
  ASSERT_EQ(rows.size(), SceneRenderer::kPipelineCount);
  const auto& decal = rows[SceneRenderer::kGbufferDecal].graphics;
  EXPECT_EQ(decal.vertexKind, gpu::kVertexStandard);
  EXPECT_TRUE(decal.depthTest);
  EXPECT_FALSE(decal.depthWrite);
  EXPECT_TRUE(decal.depthBias);
  EXPECT_EQ(decal.defaultBlendMode, 1);
  // Mask bits are red 1, green 2, blue 4, alpha 8. Decals therefore leave alpha untouched in the
  // first two attachments (7), and both blue and alpha in the third (3).
  EXPECT_EQ(decal.writeMasks, (std::vector<std::uint32_t>{7, 7, 3}));
  const auto& light = rows[SceneRenderer::kLight].graphics;
  EXPECT_EQ(light.vertexShader, "volume.vert");
  // Compare operations are in Vulkan's numbering: 3 is less-or-equal.
  EXPECT_EQ(light.depthCompareOp, 3u);
  EXPECT_FALSE(light.depthBounds);  // the fake device reports none
  EXPECT_EQ(light.defaultBlendMode, 3);
  // The second attachment is bound but masked off entirely, so drawing a light cannot change it.
  EXPECT_EQ(light.writeMasks, (std::vector<std::uint32_t>{0xF, 0}));
  EXPECT_EQ(rows[SceneRenderer::kKawaseSum].graphics.blendModes, (std::vector<std::uint8_t>{0, 3}));
  // Alpha only; the colour channels already in the target survive this pass.
  EXPECT_EQ(rows[SceneRenderer::kDofRatio].graphics.defaultWriteMask, 0x8u);
  EXPECT_TRUE(rows[SceneRenderer::kLuminance].compute);
  EXPECT_EQ(rows[SceneRenderer::kReflectColour].computeDesc.shader, "reflect_colour.comp");
  const auto& down = rows[SceneRenderer::kVfxDepthDown].graphics;
  EXPECT_EQ(down.colorFormats, (std::vector<Format>{Format::R32G32_SFLOAT}));
  // 7 is the always-pass comparison. Together with depth writes it makes the pass replace whatever
  // depth the target held.
  EXPECT_EQ(down.depthCompareOp, 7u);
  EXPECT_TRUE(down.depthWrite);
  EXPECT_EQ(rows[SceneRenderer::kShadow].graphics.colorFormats, (std::vector<Format>{}));
  // Compute rows carry their data in computeDesc, so the shared layout is checked on graphics rows
  // only.
  for (const auto& row : rows) {
    if (!row.compute) {
      EXPECT_EQ(row.graphics.layout, s.scene.ScenePipelineLayout());
    }
  }
}

TEST(SceneStartup, LightDepthBoundsSwitch) {
  struct Case {
    bool supported;
    const char* value;
    bool flag;
  } cases[] = {{true, nullptr, true}, {true, "0", false},      {true, "0x", false}, {true, "1", true},
               {true, "alternate", true}, {true, "", true},    {false, nullptr, false}, {false, "1", false}};
  for (const Case& c : cases) {
    // The fallback text is needed because streaming a null character pointer is undefined.
    EXPECT_EQ(LightDepthBoundsFlag(c.supported, c.value), c.flag) << (c.value ? c.value : "(unset)");
  }
  // A device with the test: the main table's light row asks for it.
  FakeDevice device;
  device.info.depthBounds = true;
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.options.graphics.shadow_quality = 1;
  ASSERT_TRUE(scene.Init(renderer, textures));
  EXPECT_TRUE(scene.LightDepthBounds());
  EXPECT_TRUE(scene.MainPipelineTable()[SceneRenderer::kLight].graphics.depthBounds);
  scene.Shutdown();
}

TEST(SceneStartup, AMissingShaderFailsInit) {
  LogCapture log;
  Started s(false, 0, false);
  // Named before Init runs, which is why the fixture was built without starting.
  s.device.failingShaders = {"mb_bake.frag"};
  EXPECT_FALSE(s.scene.Init(s.renderer, s.textures));
  EXPECT_THAT(log.Lines("error"), Contains("scene renderer: pipeline creation failed"));
  // The upscaler step comes after pipeline creation in the start-up order, so its line shows
  // whether Init stopped at the failure.
  EXPECT_THAT(log.Lines(), ::testing::Not(Contains("startup: upscaler input passes")));
}

// The lobe table has no placeholder in the frame set: without it start-up
// fails with an error line instead of writing a set that names no image.
TEST(SceneStartup, AFailedLobeUploadFailsInit) {
  LogCapture log;
  Started s(false, 0, false);
  // The scene's images after the texture manager's: white, noise, flare,
  // Fresnel, then the lobe table.
  s.device.failImageCall = s.device.imageDescs.size() + 5;
  EXPECT_FALSE(s.scene.Init(s.renderer, s.textures));
  EXPECT_THAT(log.Lines("error"), ElementsAre("scene renderer: built-in texture lobe table could not be made"));
  EXPECT_EQ(s.device.imageDescs[s.device.failImageCall - 1].depth, 16u);  // the lobe table, three-dimensional
}

// Any other built-in may fail: its slot shows the white image.
TEST(SceneStartup, AFailedFresnelUploadLeavesWhiteInItsSlot) {
  LogCapture log;
  Started s(false, 0, false);
  s.device.failImageCall = s.device.imageDescs.size() + 4;
  ASSERT_TRUE(s.scene.Init(s.renderer, s.textures));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  // The targets have to exist before the render table is read.
  ASSERT_TRUE(s.scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_EQ(s.scene.RenderTable()[24].view, s.scene.BuiltinImage(SceneRenderer::kWhite).view);
}

// A device that traces rays gets the ray tracer of its back end: on Vulkan
// the Vulkan one, whose Init refuses a device that is not a Vulkan device,
// so the ray-traced options stay off with their error line; on DirectX 12
// without a registered ray tracer nothing about ray tracing is logged.
TEST(SceneStartup, RayTracingStaysOffWithoutARayTracer) {
  for (const bool d3d12 : {false, true}) {
    // A fresh capture for each back end, so the Vulkan pass's error lines cannot reach the DirectX
    // 12 checks.
    LogCapture log;
    FakeDevice device;
    device.info.rayTracing = true;
    device.info.backend = d3d12 ? gpu::Backend::D3D12 : gpu::Backend::Vulkan;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    scene.options.graphics.shadow_quality = 1;
    // Init must still succeed: losing the ray tracer disables an option, not the renderer.
    ASSERT_TRUE(scene.Init(renderer, textures));
    if (d3d12) {
      EXPECT_THAT(log.LinesStartingWith("ray tracing"), IsEmpty());
      EXPECT_THAT(log.Lines(), ::testing::Not(Contains("startup: ray tracing structures and shadow pass")));
    } else {
      EXPECT_THAT(log.Lines("info"), Contains("startup: ray tracing structures and shadow pass"));
      EXPECT_THAT(log.Lines("error"), ::testing::ElementsAre("ray tracing: the device is not a Vulkan device",
                                                             "ray tracing: RT shadow pass creation failed, option disabled"));
      EXPECT_EQ(scene.RayTracer(), nullptr);
    }
    // Without a ray tracer the targets stop at the 49 always made.
    ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
    EXPECT_TRUE(scene.Target(TargetId::RtReflection).Empty());
    scene.Shutdown();
    textures.Release();
  }
}

TEST(SceneStartup, FrameConstantDefaults) {
  // Filled with a non-zero pattern so that a field the reset skips cannot pass for a zero it
  // wrote.
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xAB);
  ResetFrameConstants(block);
  auto f = [&](std::size_t offset) {
    float v;
    std::memcpy(&v, &block[offset], 4);
    return v;
  };
  auto i32 = [&](std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, &block[offset], 4);
    return v;
  };
  // Checking the first and last record catches a wrong stride or count as well as wrong values.
  for (std::size_t view : {0u, 63u}) {
    const std::size_t r = view * 336;
    EXPECT_EQ(f(r + 0), 1.0f);
    EXPECT_EQ(f(r + 4), 0.0f);
    // Byte 20 is element 5 and byte 60 element 15 of a 4x4 float matrix, both on the diagonal; the
    // matrices at 0, 64 and 128 are sampled at different diagonal elements.
    EXPECT_EQ(f(r + 64 + 20), 1.0f);
    EXPECT_EQ(f(r + 128 + 60), 1.0f);
    EXPECT_EQ(f(r + 192), 1.0f);
    EXPECT_EQ(f(r + 200), 0.05f);
    EXPECT_EQ(f(r + 204), 0.0f);
    EXPECT_EQ(f(r + 208), 1.0f);
    EXPECT_EQ(f(r + 212), 1.0f);
    EXPECT_EQ(f(r + 216), 0.0f);
    EXPECT_EQ(f(r + 236), 1.0f);
    EXPECT_EQ(f(r + 288), 0.0f);
    EXPECT_EQ(f(r + 320), 0.0f);
    EXPECT_EQ(f(r + 324), 1.0f);
    EXPECT_EQ(f(r + 332), 1.0f);
  }
  for (std::size_t light : {0u, 255u}) {
    // Lights begin where the views end: 64 * 336 = 21504.
    const std::size_t r = 21504 + light * 336;
    EXPECT_EQ(f(r + 0), 0.0f);
    EXPECT_EQ(f(r + 96), 1.0f);
    EXPECT_EQ(f(r + 104), 1.0f);
    EXPECT_EQ(f(r + 108), 0.0f);
    // These fields are integers, so they are read as such; the bits of -1 read as a float would be
    // a NaN, which equals nothing.
    EXPECT_EQ(i32(r + 112), -1);
    EXPECT_EQ(i32(r + 116), -1);
    EXPECT_EQ(i32(r + 120), 0);
    EXPECT_EQ(f(r + 144), 0.0f);  // no area box
    EXPECT_EQ(f(r + 208), 1.0f);
    EXPECT_EQ(f(r + 208 + 20), 1.0f);
    EXPECT_EQ(f(r + 272 + 60), 1.0f);
  }
  for (std::size_t probe : {0u, 511u}) {
    // Probes follow the 256 lights: 21504 + 256 * 336 = 107520.
    const std::size_t r = 107520 + probe * 240;
    EXPECT_EQ(f(r + 0), 1.0f);
    EXPECT_EQ(f(r + 60), 1.0f);
    EXPECT_EQ(f(r + 64), 0.0f);
    EXPECT_EQ(f(r + 236), 0.0f);
  }
  // The tail after the last probe, 107520 + 512 * 240 = 230400, must be cleared too. ASSERT stops
  // at the first bad byte instead of reporting each one.
  for (std::size_t b = 230400; b < kFrameConstantsBytes; ++b) ASSERT_EQ(block[b], 0) << b;
}

}  // namespace
}  // namespace hv
