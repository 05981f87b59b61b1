// A draw whose world matrix mirrors, on lavapipe with the validation layer:
// a one-sided box scaled by -1 along x is the same box, so its G-buffer must
// show the same near faces as the plain box, not its inner far walls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

constexpr int kWidth = 160;
constexpr int kHeight = 90;

class MirroredDrawVulkan : public test::SceneVulkanTest {
 protected:
  void SetUp() override {
    test::SceneVulkanTest::SetUp();
    if (device == nullptr) return;
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(kWidth, kHeight);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    MeshData box = test::Box("box", glm::vec4(0.8f, 0.8f, 0.8f, 1.0f));
    box.submeshes[0].doubleSided = 0;  // back faces culled
    box_ = scene.UploadMesh(box);
    ASSERT_TRUE(box_);
    camera_.position = {0, 3, 4};
    camera_.pitch = -0.55f;
    camera_.fieldOfView = 1.0f;
    camera_.nearPlane = 0.1f;
  }
  void TearDown() override {
    if (box_) scene.ReleaseMesh(*box_);
    renderer.DestroyOutputTargets();
    test::SceneVulkanTest::TearDown();
  }

  // The G-buffer normals of one frame of the box drawn with `scale`.
  std::vector<std::uint8_t> Normals(const glm::vec3& scale) {
    std::vector<DrawItem> items(1);
    items[0].mesh = box_.get();
    items[0].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f)), scale);
    renderer.slotIndex = 0;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera_, items, scene.DefaultLighting(), 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    std::vector<std::uint8_t> normals;
    EXPECT_TRUE(device->ReadImage(scene.Target(TargetId::Normal), normals));
    EXPECT_EQ(normals.size(), std::size_t{kWidth} * kHeight * 8);
    return normals;
  }

  // The pixel under a world point of the camera view.
  std::size_t PixelOf(const glm::vec3& world) const {
    const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * kHeight);
    EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
    return static_cast<std::size_t>(std::clamp(y, 0, kHeight - 1)) * kWidth +
           static_cast<std::size_t>(std::clamp(x, 0, kWidth - 1));
  }
  static glm::vec3 NormalAt(const std::vector<std::uint8_t>& image, std::size_t pixel) {
    glm::vec3 n(-9.0f);
    if ((pixel + 1) * 8 > image.size()) return n;
    for (int i = 0; i < 3; ++i) {
      std::uint16_t half = 0;
      std::memcpy(&half, image.data() + pixel * 8 + static_cast<std::size_t>(i) * 2, 2);
      n[i] = glm::unpackHalf1x16(half);
    }
    return n;
  }

  std::unique_ptr<GpuMesh> box_;
  Camera camera_;
};

TEST_F(MirroredDrawVulkan, AMirroredOneSidedBoxShowsItsNearFaces) {
  test::LogCapture log;
  const std::vector<std::uint8_t> plain = Normals({1, 1, 1});
  const std::vector<std::uint8_t> mirrored = Normals({-1, 1, 1});
  // The middle of the face towards the camera and of the top face.
  for (const glm::vec3& point : {glm::vec3(0.0f, 0.5f, 0.5f), glm::vec3(0.0f, 1.0f, 0.0f)}) {
    const std::size_t pixel = PixelOf(point);
    const glm::vec3 a = NormalAt(plain, pixel);
    const glm::vec3 b = NormalAt(mirrored, pixel);
    EXPECT_GT(glm::length(a), 0.5f) << point.y;  // the plain box is there
    EXPECT_LT(glm::length(a - b), 0.05f) << point.y << ": plain " << a.x << " " << a.y << " " << a.z
                                          << ", mirrored " << b.x << " " << b.y << " " << b.z;
  }
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
