// The upscaling passes on lavapipe with the validation layer (any validation
// message logs as an error): the eight pipelines, whole frames of the
// spatial upscale at performance quality, the bypass copy of a backend read
// back through the resolve, and the floor reflections the resolve adds.
//
// The bypass switch is read once per process on the first upscaled frame,
// so its test comes first in this file and no earlier test upscales. The
// reflections' switches are read once per process too: a picture under
// HV_REFLECT_PRE_UPSCALE is rendered by this program again in a child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "render/scene/image_layouts.h"
#include "render/scene/reflections.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/scene_vulkan.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

class PassBackend final : public UpscaleBackend {
 public:
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override {
    ++evaluations;
    return true;
  }
  void Release() override {}
  int evaluations = 0;
};

class UpscaleVulkan : public test::SceneVulkanTest {
 protected:
  void Start(UpscalerKind kind, UpscaleQuality quality) {
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(320, 180);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [this](vk::Context&) {
      auto b = std::make_unique<PassBackend>();
      backend = b.get();
      return b;
    };
    host.DeviceCreated(*ctx);
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    scene.upscaleHooks.streamlineLoaded = [] { return false; };
    scene.upscaleSelection.upscaler = kind;
    scene.upscaleSelection.quality = quality;
    floor = scene.UploadMesh(test::Floor());
    ASSERT_TRUE(floor);
    items.resize(1);
    items[0].mesh = floor.get();
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    SceneLight spot;
    spot.name = "spot";
    spot.spot = 1;
    spot.position = {0, 4, 0};
    spot.direction = {0, -1, 0};
    spot.up = {0, 0, 1};
    spot.colour = glm::vec3(20.0f);
    spot.coneCosine = 0.5f;
    spot.coneScale = 4.0f;
    spot.innerRange = 0.1f;
    spot.outerRange = 10.0f;
    lighting.lights.push_back(spot);
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  void TearDown() override {
    if (floor) scene.ReleaseMesh(*floor);
    floor.reset();
    test::SceneVulkanTest::TearDown();
  }
  void Frames(int n) {
    for (int frame = 0; frame < n; ++frame) {
      renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
  }

  // Texels of a target without the copy-out use, after the frame of frame
  // set `slot`, through the test shader (at most 14).
  std::vector<glm::vec4> Texels(std::uint32_t slot, TargetId id, const std::vector<glm::ivec2>& at) {
    std::array<std::uint32_t, 32> push{};
    push[0] = TargetInfo(id).slot;
    push[1] = static_cast<std::uint32_t>(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
      push[2 + i] = static_cast<std::uint32_t>(at[i].x) | static_cast<std::uint32_t>(at[i].y) << 16;
    }
    gpu::ComputePipelineDesc desc;
    desc.layout = scene.ScenePipelineLayout();
    desc.shader = "test_slot_texels.comp";
    const std::uint64_t pipeline = device->CreateComputePipeline(desc);
    if (pipeline == 0) return {};
    const std::uint64_t sets[2] = {textures.Set(), scene.Slot(slot).renderSet};
    device->Submit([&](gpu::CommandList& list) {
      list.BindPipeline(1, pipeline);
      list.BindSets(1, scene.ScenePipelineLayout(), 0, sets);
      list.PushConstants(scene.ScenePipelineLayout(), 0x31, 0, 128, push.data());
      list.Dispatch(1, 1, 1);
      list.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // compute writes to host reads
    });
    device->DestroyPipeline(pipeline);
    const gpu::BufferResource& lum = scene.Slot(slot).luminance;
    device->InvalidateBuffer(lum, 0, at.size() * 16);
    std::vector<float> values(at.size() * 4);
    std::memcpy(values.data(), lum.mapped, values.size() * sizeof(float));
    std::vector<glm::vec4> out;
    for (std::size_t i = 0; i < at.size(); ++i) {
      out.emplace_back(values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]);
    }
    return out;
  }

  UpscaleHost host;
  PassBackend* backend = nullptr;
  std::unique_ptr<GpuMesh> floor;
  std::vector<DrawItem> items;
  SceneLighting lighting;
  Camera camera;
};

std::vector<std::uint16_t> Halves(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> h(bytes.size() / 2);
  std::memcpy(h.data(), bytes.data(), h.size() * 2);
  return h;
}

TEST_F(UpscaleVulkan, BypassPutsTheRenderSizeImageInTheTopLeftCorner) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  setenv("HV_UPSCALE_BYPASS", "1", 1);
  test::LogCapture log;
  scene.frameDiagnosticsAttached = true;  // the resolved colour can be read back
  Start(UpscalerKind::Dlss, UpscaleQuality::Performance);
  Frames(3);
  unsetenv("HV_UPSCALE_BYPASS");
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->evaluations, 0);  // bypassed
  EXPECT_EQ(scene.LastResolveWords()[0], 1u);
  gpu::RenderTarget hdrTarget = scene.Target(TargetId::Hdr);
  gpu::RenderTarget resolvedTarget = scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved);
  const auto hdr = Halves(test::ReadTarget(*device, scene, hdrTarget, [](gpu::CommandList&) {}));
  const auto resolved = Halves(test::ReadTarget(*device, scene, resolvedTarget, [](gpu::CommandList&) {}));
  ASSERT_EQ(hdr.size(), 160u * 90 * 4);
  ASSERT_EQ(resolved.size(), 320u * 180 * 4);
  std::size_t same = 0, lit = 0;
  for (std::uint32_t y = 0; y < 90; ++y) {
    for (std::uint32_t x = 0; x < 160 * 4; ++x) {
      // The resolve's filtered fetch at texel centres may round in the last
      // bits of a half float.
      const float a = glm::unpackHalf1x16(hdr[y * 160 * 4 + x]);
      const float b = glm::unpackHalf1x16(resolved[y * 320 * 4 + x]);
      same += std::abs(a - b) <= 0.002f * std::max(1.0f, std::abs(a)) ? 1 : 0;
      lit += (x % 4 != 3 && a != 0.0f) ? 1 : 0;
    }
  }
  EXPECT_EQ(same, 160u * 90 * 4);
  EXPECT_GT(lit, 1000u);
  // Beyond the corner the upscaled colour was never written: still cleared.
  EXPECT_EQ(resolved[(179 * 320 + 319) * 4], 0u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(UpscaleVulkan, MakesItsEightPipelines) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  for (std::uint32_t p = 0; p < SceneRenderer::kUpscalePipelineCount; ++p) {
    EXPECT_NE(scene.UpscalePipelineHandle(static_cast<SceneRenderer::UpscalePipeline>(p)), 0u) << p;
  }
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(UpscaleVulkan, SpatialUpscaleAtPerformanceRendersAPicture) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
  Frames(4);
  EXPECT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  EXPECT_EQ(scene.Upscale().phaseCount, 32);
  EXPECT_TRUE(scene.Upscale().status.empty());
  EXPECT_EQ(scene.LastResolveWords()[0], 0u);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  ASSERT_EQ(out.size(), 320u * 180 * 4);
  // Not one flat colour: the lit floor against the dark.
  std::size_t differing = 0;
  for (std::size_t i = 4; i < out.size(); i += 4) {
    differing += std::memcmp(&out[i], &out[0], 3) != 0 ? 1 : 0;
  }
  EXPECT_GT(differing, 1000u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// Clears a scene target to one colour through a pass (the scene's targets
// take no transfer writes) and leaves it for sampling.
void Fill(gpu::CommandList& list, const gpu::RenderTarget& constTarget, float value) {
  auto& target = const_cast<gpu::RenderTarget&>(constTarget);
  gpu::ImageTransition to{&target, kImageLayoutColorAttachment};
  list.TransitionImages(std::span(&to, 1));
  gpu::PassColorTarget colour{&target, gpu::kLoadOpClear, {}};
  colour.clear.float32[0] = colour.clear.float32[1] = colour.clear.float32[2] = value;
  colour.clear.float32[3] = 1.0f;
  list.BeginPass({0, 0, target.width, target.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  list.EndRendering();
  to.newLayout = kImageLayoutShaderRead;
  list.TransitionImages(std::span(&to, 1));
}

// The resolve adds the reflections' temporal result from the history the
// reflections wrote this frame (slot 52 or 53) at output size, and nothing
// when they were blended before the upscale or did not run this frame.
TEST_F(UpscaleVulkan, ResolveAddsTheReflectionHistoryOfThisFrame) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  scene.frameDiagnosticsAttached = true;  // the resolved colour can be read back
  Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
  Frames(1);
  ASSERT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  struct Case {
    bool afterUpscale;
    bool thisFrame;
    std::uint32_t historyIndex;
    std::uint32_t word2;
    float added;
  };
  const Case cases[] = {
      {true, true, 0, 52, 0.5f},  {true, true, 1, 53, 0.25f}, {false, true, 0, 0, 0.0f},
      {true, false, 0, 0, 0.0f},
  };
  const gpu::RenderTarget& resolvedTarget = scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word2);
    ReflectionState& r = scene.Reflections();
    r.afterUpscale = c.afterUpscale;
    r.historyIndex = c.historyIndex;
    r.historyFrame = c.thisFrame ? scene.frameCounter : scene.frameCounter + 5;
    const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
    auto& resolved = const_cast<gpu::RenderTarget&>(resolvedTarget);
    const auto out = Halves(test::ReadTarget(*device, scene, resolved, [&](gpu::CommandList& list) {
      if (scene.Slot(slot).upscaleTimestamps != 0) list.ResetQueries(scene.Slot(slot).upscaleTimestamps, 0, 4);
      Fill(list, scene.Target(TargetId::Hdr), 0.125f);
      Fill(list, scene.Target(TargetId::ReflectionHistoryB), 0.5f);
      Fill(list, scene.Target(TargetId::ReflectionSpare), 0.25f);
      scene.BindSceneSets(list, 0);
      scene.ResolveUpscale(list, false);
    }));
    EXPECT_EQ(scene.LastResolveWords()[2], c.word2);
    ASSERT_EQ(out.size(), 320u * 180 * 4);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float want = i % 4 == 3 ? 1.0f : 0.125f + c.added;
      wrong += std::abs(glm::unpackHalf1x16(out[i]) - want) <= 0.002f ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u) << "first texel " << glm::unpackHalf1x16(out[0]);
  }
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

glm::vec2 ScreenUv(const glm::mat4& viewProjection, const glm::vec3& world) {
  const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
  return glm::vec2(clip.x, clip.y) / clip.w * 0.5f + 0.5f;
}

// The upscaler's motion vectors under a camera moving sideways faster than
// a box beside it: on the floor (the camera pass) and on the box (drawn over
// it by the object pass), each the whole motion from this frame's place to
// last frame's, the camera's included, whatever the camera's motion blur
// setting.
TEST_F(UpscaleVulkan, ObjectMotionKeepsTheCameraMotionWithTheCameraBlurOnOrOff) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(test::Box("box", {1, 1, 1, 1}));
  ASSERT_TRUE(box);
  DrawItem& item = items.emplace_back();
  item.mesh = box.get();
  item.modelKey = 7;  // kept across frames: it gets a previous transform
  const glm::vec3 eye = camera.position;
  const glm::vec3 boxTop{0.0f, 1.0f, 0.0f};  // the middle of the box's top face
  const glm::vec3 floorPoint{-2.5f, 0.0f, 2.0f};
  std::uint32_t frame = 0;
  for (const bool cameraBlur : {true, false}) {
    SCOPED_TRACE(cameraBlur ? "camera blur on" : "camera blur off");
    scene.options.graphics.camera_motion_blur = cameraBlur ? 1 : 0;
    glm::mat4 before{1.0f};
    glm::vec3 boxShift{0.0f};
    for (int k = 0; k < 3; ++k) {
      boxShift = glm::vec3(0.1f * static_cast<float>(k), 0.0f, 0.0f);
      item.world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f) + boxShift);
      camera.position = eye + 3.0f * boxShift;
      before = scene.CameraViewProjection();
      renderer.slotIndex = frame++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    ASSERT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
    const glm::mat4 now = scene.CameraViewProjection();
    auto& motion = const_cast<gpu::RenderTarget&>(scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion));
    const auto texels = Halves(test::ReadTarget(*device, scene, motion, [](gpu::CommandList&) {}));
    ASSERT_EQ(texels.size(), 160u * 90 * 2);
    const glm::vec3 boxStep{0.1f, 0.0f, 0.0f};
    struct Probe {
      const char* name;
      glm::vec3 now, before;
    };
    for (const Probe& p : {Probe{"box", boxTop + boxShift, boxTop + boxShift - boxStep},
                           Probe{"floor", floorPoint, floorPoint}}) {
      const glm::vec2 uv = ScreenUv(now, p.now);
      const int x = static_cast<int>(uv.x * 160.0f), y = static_cast<int>(uv.y * 90.0f);
      ASSERT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 90) << x << "," << y;
      const std::size_t at = (static_cast<std::size_t>(y) * 160 + static_cast<std::size_t>(x)) * 2;
      const glm::vec2 got(glm::unpackHalf1x16(texels[at]), glm::unpackHalf1x16(texels[at + 1]));
      const glm::vec2 want = ScreenUv(before, p.before) - uv;
      ASSERT_GT(want.x, 0.005f) << p.name << " moves left in the picture as the camera passes it";
      // Half a render pixel of slack for the jitter of this frame.
      const glm::vec2 jitter(0.5f / 160.0f, 0.5f / 90.0f);
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(got[i], want[i], 0.2f * std::abs(want[i]) + jitter[i])
            << p.name << " axis " << i;
      }
    }
  }
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The reflection layer pass of frames whose camera moves sideways tells the
// temporal resolve where each texel's history lies: a floor texel's place
// is where that point of the floor stood in the previous frame's picture;
// the sky above the floor has no place.
TEST_F(UpscaleVulkan, ReflectionHistoryIsPlacedWhereTheFloorWasLastFrame) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
  lighting.localReflections = 1;
  const glm::vec3 eye = camera.position;
  const glm::vec3 floorPoint{-2.5f, 0.0f, 2.0f};
  glm::mat4 before{1.0f};
  for (int k = 0; k < 3; ++k) {
    camera.position = eye + glm::vec3(0.3f * static_cast<float>(k), 0.0f, 0.0f);
    before = scene.CameraViewProjection();
    renderer.slotIndex = static_cast<std::uint32_t>(k) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  }
  ASSERT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  ASSERT_TRUE(scene.Reflections().historyValid) << "the temporal path ran";
  const glm::mat4 now = scene.CameraViewProjection();
  const glm::vec2 uv = ScreenUv(now, floorPoint);
  const int x = static_cast<int>(uv.x * 160.0f), y = static_cast<int>(uv.y * 90.0f);
  ASSERT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 90) << x << "," << y;
  const std::vector<glm::vec4> place = Texels(0, TargetId::ReflectionHistoryA, {{x, y}, {80, 1}});
  ASSERT_EQ(place.size(), 2u);
  const glm::vec2 centre((static_cast<float>(x) + 0.5f) / 160.0f, (static_cast<float>(y) + 0.5f) / 90.0f);
  const glm::vec2 want = ScreenUv(before, floorPoint) - uv;
  ASSERT_GT(want.x, 0.005f) << "the floor moves left in the picture as the camera passes it";
  EXPECT_EQ(place[0].z, 1.0f);
  // The texel's centre lies up to half a texel from the point, and this
  // frame's jitter moves the picture by up to half a texel more.
  const glm::vec2 slack = glm::abs(centre - uv) + glm::vec2(0.5f / 160.0f, 0.5f / 90.0f) + 0.002f;
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(place[0][i], want[i], slack[i]) << "axis " << i;
  EXPECT_EQ(place[1].z, 0.0f) << "the sky";
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A polished floor before a faintly glowing box under the spot light,
// upscaled spatially, four frames (their temporal reflections accumulated)
// with the reflections off or on. The resolved colour can be read back.
class UpscaleReflectionShot : public UpscaleVulkan {
 protected:
  // The post chain's picture.
  std::vector<std::uint8_t> Shot(bool reflections) {
    scene.frameDiagnosticsAttached = true;
    Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
    if (::testing::Test::HasFatalFailure()) return {};
    lamp = scene.UploadMesh(test::Box("lamp", {1.0f, 0.9f, 0.6f, 1.0f}));
    if (!lamp) return {};
    MaterialRecord polished;
    polished.color = glm::vec4(1.0f);
    polished.flags = kMaterialIncidenceColor;
    polished.incidenceRoughness = 0.0f;
    items[0].materialOverride = static_cast<std::int32_t>(textures.AddMaterial(polished));
    textures.FlushMaterialTable();
    DrawItem& box = items.emplace_back();
    box.mesh = lamp.get();
    box.world = glm::scale(glm::translate(glm::mat4(1.0f), {0.0f, 0.75f, 0.0f}), glm::vec3(1.5f));
    box.emissive = 0.05f;
    lighting.fixedExposure = 1;
    lighting.fixedEv = 3.0f;
    lighting.filmGrain = 0;
    lighting.distortion = 0;
    lighting.localReflections = reflections ? 1 : 0;
    Frames(4);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    return out;
  }
  // The resolve's colour (half floats) of the last frame.
  std::vector<std::uint8_t> Resolved() {
    auto& target = const_cast<gpu::RenderTarget&>(scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved));
    return test::ReadTarget(*device, scene, target, [](gpu::CommandList&) {});
  }
  void TearDown() override {
    if (lamp) scene.ReleaseMesh(*lamp);
    lamp.reset();
    UpscaleVulkan::TearDown();
  }
  std::unique_ptr<GpuMesh> lamp;
};

// Run by the test below in a child process: writes the picture and the
// resolved colour with the reflections on into the folder that
// HV_TEST_REFLECTION_SHOT names.
TEST_F(UpscaleReflectionShot, WritesThePictureForTheComparison) {
  const char* folder = std::getenv("HV_TEST_REFLECTION_SHOT");
  if (folder == nullptr) GTEST_SKIP() << "run by FloorReflectionsAfterTheUpscaleMatchThoseBlendedBefore";
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  const std::vector<std::uint8_t> shot = Shot(true);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(scene.Reflections().afterUpscale, !GetReflectionSwitches().preUpscale);
  test::WriteFileBytes(std::filesystem::path(folder) / "picture.bin", shot);
  test::WriteFileBytes(std::filesystem::path(folder) / "resolved.bin", Resolved());
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The floor's reflections added at output size by the resolve show as they
// do when the temporal result goes into the scene colour before the upscale
// (HV_REFLECT_PRE_UPSCALE). The two orders differ in rounding only: the sum
// is rounded to half float before the filtered fetch in one and after it in
// the other, each rounding within half a unit in the last place (2^-11 of
// the value); 0.25 % allows for five. In the 8-bit picture the post chain's
// debanding takes a neighbourhood's mean where the neighbours lie within a
// step or two, so a rounding-level change can move a channel by up to two
// steps; a lost reflection moves the floor's channels by tens of steps.
TEST_F(UpscaleReflectionShot, FloorReflectionsAfterTheUpscaleMatchThoseBlendedBefore) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  struct Run {
    std::vector<unsigned char> picture;
    std::vector<std::uint16_t> resolved;
  };
  std::vector<Run> runs;
  for (const std::optional<std::string>& pre : {std::optional<std::string>("1"), std::optional<std::string>()}) {
    SCOPED_TRACE(pre ? "HV_REFLECT_PRE_UPSCALE" : "after the upscale");
    test::ScratchDir dir;
    test::RunOptions options;
    options.workDir = dir.path();
    options.program = std::filesystem::read_symlink("/proc/self/exe");
    options.env["HV_TEST_REFLECTION_SHOT"] = dir.path().string();
    options.env["HV_REFLECT_PRE_UPSCALE"] = pre;
    const test::RunResult run =
        test::RunProgram({"--gtest_filter=UpscaleReflectionShot.WritesThePictureForTheComparison"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    runs.push_back({test::ReadFileBytes(dir / "picture.bin"), Halves(test::ReadFileBytes(dir / "resolved.bin"))});
  }
  test::LogCapture log;
  const std::vector<std::uint8_t> plain = Shot(false);
  const Run& before = runs[0];
  const Run& after = runs[1];
  ASSERT_EQ(plain.size(), 320u * 180 * 4);
  ASSERT_EQ(before.picture.size(), plain.size());
  ASSERT_EQ(after.picture.size(), plain.size());
  ASSERT_EQ(before.resolved.size(), plain.size());
  ASSERT_EQ(after.resolved.size(), plain.size());
  // The fixture shows a reflection: the blend before the upscale brightens
  // the floor clearly.
  std::size_t reflected = 0, pictureOff = 0, resolvedOff = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    reflected += before.picture[i] >= plain[i] + 16 ? 1 : 0;
    pictureOff += std::abs(static_cast<int>(after.picture[i]) - static_cast<int>(before.picture[i])) > 2 ? 1 : 0;
    const float a = glm::unpackHalf1x16(after.resolved[i]);
    const float b = glm::unpackHalf1x16(before.resolved[i]);
    resolvedOff += std::abs(a - b) <= 0.0025f * std::abs(b) + 1e-5f ? 0 : 1;
  }
  EXPECT_GT(reflected, 10000u);
  EXPECT_EQ(resolvedOff, 0u);
  EXPECT_EQ(pictureOff, 0u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
