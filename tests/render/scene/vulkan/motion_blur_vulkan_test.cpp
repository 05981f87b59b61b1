// The motion blur's velocity pass on lavapipe, through whole frames of
// Render, in both pipelines: the motion vectors it leaves in `motion_a`
// (x and y in pixels of a 1920 x 1080 picture) on a moving box and on the
// floor under a moving camera, with the camera's own motion blur on and
// off. What moves in the picture is blurred either way; the camera's
// movement only while the setting is on, and then not on an object carried
// along with the camera (it stands still in the picture).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/model/fmdl.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr float kFrameSeconds = 1.0f / 60.0f;

glm::vec2 ScreenUv(const glm::mat4& viewProjection, const glm::vec3& world) {
  const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
  return glm::vec2(clip.x, clip.y) / clip.w * 0.5f + 0.5f;
}

struct Pipeline {
  const char* name;
  bool enhanced;
  // The factor the pass gives the objects' own vectors: in the pipeline
  // "original" the console frame over this frame's time.
  float objects;
};

class MotionBlurVulkan : public test::SceneVulkanTest, public ::testing::WithParamInterface<Pipeline> {
 protected:
  // The motion vectors in `motion_a` under world points seen through
  // `viewProjection`, read after the frame of frame set `slot` by the test
  // shader (the target has no copy-out use); empty when it did not run.
  std::vector<glm::vec2> MotionAt(std::uint32_t slot, const glm::mat4& viewProjection,
                                  const std::vector<glm::vec3>& points) {
    const gpu::RenderTarget& motion = scene.Target(TargetId::MotionA);
    std::array<std::uint32_t, 32> push{};
    push[0] = TargetInfo(TargetId::MotionA).slot;
    push[1] = static_cast<std::uint32_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const glm::vec2 uv = ScreenUv(viewProjection, points[i]);
      const int x = static_cast<int>(uv.x * static_cast<float>(motion.width));
      const int y = static_cast<int>(uv.y * static_cast<float>(motion.height));
      EXPECT_TRUE(x >= 0 && x < static_cast<int>(motion.width) && y >= 0 && y < static_cast<int>(motion.height))
          << "point " << i << " at " << x << "," << y;
      push[2 + i] = static_cast<std::uint32_t>(std::clamp(x, 0, static_cast<int>(motion.width) - 1)) |
                    static_cast<std::uint32_t>(std::clamp(y, 0, static_cast<int>(motion.height) - 1)) << 16;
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
    device->InvalidateBuffer(lum, 0, points.size() * 16);
    std::vector<float> texels(points.size() * 4);
    std::memcpy(texels.data(), lum.mapped, texels.size() * sizeof(float));
    std::vector<glm::vec2> out;
    for (std::size_t i = 0; i < points.size(); ++i) out.emplace_back(texels[i * 4], texels[i * 4 + 1]);
    return out;
  }
};

TEST_P(MotionBlurVulkan, ObjectMotionAlwaysCameraMotionOnlyWhenAsked) {
  const Pipeline& pipeline = GetParam();
  test::LogCapture log;
  renderer.UseDevice(device, pipeline.enhanced, 0);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(kWidth, kHeight);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(test::Box("box", {1, 1, 1, 1}));
  ASSERT_TRUE(floor && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = floor.get();  // no model key: no previous transform, no object velocity
  items[1].mesh = box.get();
  items[1].modelKey = 7;  // kept across frames: it gets a previous transform
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.motionBlur = 1;
  lighting.shutter = 0.01f;
  Camera camera;
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  const glm::vec3 eye{0.0f, 5.0f, 7.0f};
  const glm::vec3 boxTop{0.0f, 1.0f, 0.0f};  // the middle of the box's top face
  const glm::vec3 floorPoint{-2.5f, 0.0f, 2.0f};

  struct Case {
    const char* name;
    bool cameraBlur;
    bool boxMoves;
    bool cameraMoves;
  };
  std::uint32_t frame = 0;
  for (const Case c : {Case{"box moves, camera blur on", true, true, false},
                       Case{"box moves, camera blur off", false, true, false},
                       Case{"camera moves, camera blur on", true, false, true},
                       Case{"camera moves, camera blur off", false, false, true},
                       Case{"box carried with the camera, camera blur on", true, true, true},
                       Case{"box carried with the camera, camera blur off", false, true, true}}) {
    SCOPED_TRACE(c.name);
    scene.options.graphics.camera_motion_blur = c.cameraBlur ? 1 : 0;
    // Three frames, each 0.1 further along x than the one before; the
    // last two give the motion read back.
    glm::mat4 before{1.0f};
    glm::vec3 shift{0.0f};
    for (int k = 0; k < 3; ++k) {
      shift = glm::vec3(0.1f * static_cast<float>(k), 0.0f, 0.0f);
      const glm::vec3 boxAt = glm::vec3(0.0f, 0.5f, 0.0f) + (c.boxMoves ? shift : glm::vec3(0.0f));
      items[1].world = glm::translate(glm::mat4(1.0f), boxAt);
      camera.position = eye + (c.cameraMoves ? shift : glm::vec3(0.0f));
      before = scene.CameraViewProjection();
      renderer.slotIndex = frame++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, kFrameSeconds);
        renderer.UseCommandList(nullptr);
      });
    }
    const glm::mat4 now = scene.CameraViewProjection();
    const glm::vec3 probe = c.boxMoves ? boxTop + shift : boxTop;
    const std::vector<glm::vec2> read = MotionAt(renderer.slotIndex, now, {probe, floorPoint});
    ASSERT_EQ(read.size(), 2u);
    const glm::vec2 pixels{1920.0f, 1080.0f};
    const auto expectNear = [](glm::vec2 got, glm::vec2 want, const char* where) {
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(got[i], want[i], 0.2f * std::abs(want[i]) + 1.0f) << where << " axis " << i;
      }
    };

    if (c.boxMoves) {
      // The box's own motion in the world, seen through this frame's
      // camera; with the camera's blur on, its whole motion in the picture,
      // none when the camera carries it along.
      const glm::vec2 moved =
          (ScreenUv(now, boxTop + shift) - ScreenUv(now, boxTop + shift - glm::vec3(0.1f, 0.0f, 0.0f))) * pixels *
          pipeline.objects;
      ASSERT_GT(moved.x, 4.0f) << "the box moves a few pixels a frame";
      expectNear(read[0], c.cameraMoves && c.cameraBlur ? glm::vec2(0.0f) : moved, "box");
    }
    // The floor point where it is now against where last frame's camera
    // saw it; the still floor under a still camera has no motion.
    const glm::vec2 floorMoved = (ScreenUv(now, floorPoint) - ScreenUv(before, floorPoint)) * pixels;
    if (c.cameraMoves) {
      ASSERT_LT(floorMoved.x, -4.0f) << "the floor moves left as the camera moves right";
    }
    expectNear(read[1], c.cameraMoves && c.cameraBlur ? floorMoved : glm::vec2(0.0f), "floor");
  }

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pipelines, MotionBlurVulkan,
                         ::testing::Values(Pipeline{"Original", false, 0.0333667f / kFrameSeconds},
                                           Pipeline{"Enhanced", true, 1.0f}),
                         [](const ::testing::TestParamInfo<Pipeline>& info) { return info.param.name; });

}  // namespace
}  // namespace hv
