// Depth of field on lavapipe, through Render and the whole post chain, in
// each of its three paths (the pipeline "original" with an SDR and with an
// HDR post chain, and the pipeline "enhanced"): a wall facing the camera,
// red above and blue below a sharp horizontal edge, lit by the default
// probe. The picture without depth of field is the reference. With the wall
// in the plane of focus the picture stays as it is; with the wall far behind
// or well in front of the plane of focus the edge spreads over many rows
// (in front only while the near blur is on), while away from the edge the
// wall keeps its lit colour (not the G-buffer's albedo).
//
// The output is 1080 rows high, where the lens terms are sized in pixels as
// they are written (the blur scales with the output height), and only 32
// columns wide: the picture is the same in every column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/model/fmdl.h"
#include "render/output/renderer.h"
#include "render/scene/depth_of_field.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 1080;
constexpr glm::vec4 kTop{0.9f, 0.1f, 0.1f, 1.0f};
constexpr glm::vec4 kBottom{0.1f, 0.1f, 0.9f, 1.0f};

// A 40 x 40 wall at z = -10 facing +Z: red above y = 0, blue below, with
// no shared vertices along the edge so that it stays sharp.
MeshData Wall() {
  MeshData mesh;
  mesh.name = "wall";
  for (int half = 0; half < 2; ++half) {
    const float lo = half == 0 ? 0.0f : -20.0f;
    const float hi = half == 0 ? 20.0f : 0.0f;
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const glm::vec2 p : {glm::vec2(-20, lo), glm::vec2(20, lo), glm::vec2(20, hi), glm::vec2(-20, hi)}) {
      Vertex v;
      v.position = glm::vec3(p, -10.0f);
      v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
      v.color = half == 0 ? kTop : kBottom;
      mesh.vertices.push_back(v);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
  }
  SubMesh sub;
  sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  sub.doubleSided = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-20, -20, -10};
  mesh.boundsMax = {20, 20, -10};
  return mesh;
}

// The red channel of the output's middle column, top row first, as floats
// (8-bit unorm for SDR, half float for HDR).
std::vector<float> MiddleColumnRed(gpu::Device& device, const gpu::RenderTarget& colour) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(device.ReadImage(colour, bytes));
  const bool half = colour.format == gpu::Format::R16G16B16A16_SFLOAT;
  const std::size_t texel = half ? 8 : 4;
  std::vector<float> column;
  if (bytes.size() != static_cast<std::size_t>(kWidth) * kHeight * texel) return column;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * kWidth + kWidth / 2) * texel;
    if (half) {
      std::uint16_t h = 0;
      std::memcpy(&h, p, 2);
      column.push_back(HalfToFloat(h));
    } else {
      column.push_back(static_cast<float>(p[0]) / 255.0f);
    }
  }
  return column;
}

// Rows within 100 of the edge whose red lies strictly between 10% and 90%
// of the way from the blue side's level to the red side's.
int EdgeRows(const std::vector<float>& red) {
  const float top = red[kHeight / 2 - 150];
  const float bottom = red[kHeight / 2 + 150];
  int rows = 0;
  for (int y = kHeight / 2 - 100; y < kHeight / 2 + 100; ++y) {
    const float t = (red[static_cast<std::size_t>(y)] - bottom) / (top - bottom);
    rows += t > 0.1f && t < 0.9f ? 1 : 0;
  }
  return rows;
}

struct DofPath {
  const char* name;
  bool enhanced;
  int hdrMode;
};

class DepthOfFieldVulkan : public test::SceneVulkanTest, public ::testing::WithParamInterface<DofPath> {};

TEST_P(DepthOfFieldVulkan, SharpInTheFocusPlaneBlurredAwayFromIt) {
  const DofPath& path = GetParam();
  test::LogCapture log;
  renderer.UseDevice(device, path.enhanced, path.hdrMode);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(kWidth, kHeight);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> wall = scene.UploadMesh(Wall());
  ASSERT_TRUE(wall);
  std::vector<DrawItem> items(1);
  items[0].mesh = wall.get();

  // A fixed exposure and none of the other lens and screen effects, so that
  // depth of field is the only difference between the pictures.
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.motionBlur = 0;
  lighting.depthOfField = 1;
  lighting.focalLength = 200.0f;
  lighting.aperture = 1.4f;
  scene.renderOptions.toggles.bloom = 0;
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  std::uint32_t frame = 0;
  const auto shoot = [&](bool dof, float focus) {
    scene.renderOptions.toggles.dof = dof ? 1 : 0;
    lighting.focusDistance = focus;
    for (int i = 0; i < 2; ++i) {
      renderer.slotIndex = frame++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    return MiddleColumnRed(*device, renderer.sceneColour);
  };

  const std::vector<float> plain = shoot(false, 10.0f);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kHeight));
  const float top = plain[kHeight / 2 - 150];
  const float bottom = plain[kHeight / 2 + 150];
  ASSERT_GT(top, bottom + 0.1f) << "the red half is redder than the blue one";
  EXPECT_LE(EdgeRows(plain), 2) << "the edge is sharp without depth of field";
  if (path.hdrMode == 0) {
    // The lit colour is not the albedo, so a picture of albedo cannot pass.
    EXPECT_GT(std::abs(top - kTop.r), 0.1f);
  }
  // Small against the picture's levels: a step or two of 8 bits.
  const float tolerance = 2.5f / 255.0f * std::max(1.0f, top);

  struct Case {
    const char* name;
    float focus;
    std::uint32_t flags;
    bool sharp;
  };
  for (const Case c : {Case{"in focus", 10.0f, 0, true}, Case{"far behind the focus", 2.0f, 0, false},
                       Case{"in front of the focus", 40.0f, 0, false},
                       Case{"in front of the focus without near blur", 40.0f, kDofNoNearBlur, true}}) {
    SCOPED_TRACE(c.name);
    lighting.depthOfFieldFlags = c.flags;
    const std::vector<float> red = shoot(true, c.focus);
    ASSERT_EQ(red.size(), plain.size());
    if (c.sharp) {
      float worst = 0.0f;
      for (std::size_t y = 0; y < red.size(); ++y) worst = std::max(worst, std::abs(red[y] - plain[y]));
      EXPECT_LE(worst, tolerance);
    } else {
      EXPECT_GE(EdgeRows(red), 5) << "the edge spreads over many rows";
    }
    // Away from the edge the wall keeps its lit colour.
    for (const int y : {kHeight / 2 - 150, kHeight / 2 - 300, kHeight / 2 + 150, kHeight / 2 + 300}) {
      EXPECT_NEAR(red[static_cast<std::size_t>(y)], plain[static_cast<std::size_t>(y)], tolerance) << "row " << y;
    }
  }

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*wall);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, DepthOfFieldVulkan,
                         ::testing::Values(DofPath{"OriginalSdr", false, 0}, DofPath{"OriginalHdr", false, 1},
                                           DofPath{"Enhanced", true, 0}),
                         [](const ::testing::TestParamInfo<DofPath>& info) { return info.param.name; });

}  // namespace
}  // namespace hv
