// The survival street built from the street sheets and street map fixtures
// through the real model cache, drawn through the scene renderer for one
// headless frame on lavapipe (validation on: any message fails), the picture
// written to survival_street.png in the working folder for a person to look
// at.
#include <gtest/gtest.h>

#include <glm/gtc/packing.hpp>

#include <algorithm>
#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "game/survival/street/survival_street.h"
#include "render/models/model_cache.h"
#include "render/output/screenshot.h"
#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/street_map_model.h"
#include "support/vfs/street_sheets_model.h"
#include "support/vulkan/scene_vulkan.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using SurvivalStreetVulkan = hv::test::SceneVulkanTest;

// Builds the street from two in-memory models, draws it with a fixed camera and light, reads the
// scene colour back and turns it into an 8-bit picture. The scene and its output targets are set
// up before the cache and the street that use them. Teardown runs the other way: the street's
// meshes are released while it still exists, then it leaves its block, and the cache goes last.
TEST_F(SurvivalStreetVulkan, TheCityDrawsInOneFrame) {
  hv::test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  auto overrides = std::make_shared<hv::test::MemoryOverrides>();
  overrides->Put(hv::test::kStreetSheetsModelPath, hv::test::StreetSheetsModel());
  overrides->Put(hv::test::kStreetMapModelPath, hv::test::StreetMapModel());
  Vfs vfs;
  vfs.SetOverrides(overrides);
  auto cache = std::make_unique<ModelCache>(vfs, scene, textures);
  {
    SurvivalStreet street;
    ASSERT_TRUE(street.Build(*cache, 0, 6.347572f));
    street.ShowBothSides(*cache, true);
    std::vector<DrawItem> items;
    street.AppendDraws(items);
    ASSERT_EQ(items.size(), 44u + 2u);

    SceneLighting lighting = scene.DefaultLighting();
    lighting.valid = 1;
    // Fixed exposure, with grain and distortion off, leaves the picture to the street, the light
    // and the camera.
    lighting.fixedExposure = 1;
    lighting.fixedEv = 0.0f;
    lighting.filmGrain = 0;
    lighting.distortion = 0;
    SceneLight sun;
    sun.name = "street";
    sun.position = {0.0f, 30.0f, 60.0f};
    sun.colour = glm::vec3(400.0f);
    sun.outerRange = 120.0f;
    lighting.lights.push_back(sun);
    Camera camera;  // on the street, looking north along it
    camera.position = {-2.0f, 6.0f, 10.0f};
    camera.yaw = 3.14159265f;
    camera.pitch = -0.05f;
    camera.fieldOfView = 1.2f;
    camera.nearPlane = 0.1f;
    camera.farPlane = 500.0f;
    // Two passes use slots 0 and 1 in turn, so both are recorded once.
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
      renderer.slotIndex = frame & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        // The list belongs to the callback, so the renderer must not keep its address after
        // recording.
        renderer.UseCommandList(nullptr);
      });
    }
    ASSERT_EQ(scene.renderedFrames, 2u);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
    // A texel is four half floats in 8 bytes, or else is read as four single bytes; the buffer
    // must then hold at least 460800 or 230400 bytes.
    const std::size_t texel = renderer.sceneColour.format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
    ASSERT_GE(out.size(), texel * 320 * 180);
    std::vector<std::uint8_t> rgba;
    bool varied = false;
    for (std::size_t i = 0; i < 320u * 180u; ++i) {
      for (int c = 0; c < 3; ++c) {
        float v = 0.0f;
        if (texel == 8) {
          // Halves are stored low byte first: bytes 00 and 3C join to 0x3C00, which unpacks to 1.0
          // and is written as 255.
          v = glm::unpackHalf1x16(static_cast<std::uint16_t>(out[i * 8 + 2 * c] | (out[i * 8 + 2 * c + 1] << 8)));
        } else {
          v = static_cast<float>(out[i * 4 + c]) / 255.0f;
        }
        // Scene colour may exceed 1, so it is clamped before the cast to a byte; 0.5 gives 127.5,
        // which rounds to 128.
        rgba.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
      }
      rgba.push_back(255);
      // Pixel i has just been appended, so its red byte is at i * 4; one that differs from the
      // first pixel's is enough.
      varied = varied || rgba[i * 4] != rgba[0];
    }
    std::string error;
    // The picture is written before the flatness check, so a flat frame can still be looked at,
    // and neither check stops the cleanup below.
    EXPECT_TRUE(WritePngFile("survival_street.png", EncodeRgbaPng(320, 180, rgba), error)) << error;
    EXPECT_TRUE(varied) << "the frame is one flat colour";
    street.ShowBothSides(*cache, false);
    // The street's own meshes hold GPU buffers that only the scene gives back.
    street.ForEachOwnedMesh([&](GpuMesh& mesh) { scene.ReleaseMesh(mesh); });
  }
  // The capture has been open since the start, so this covers the build and both switches of the
  // sides.
  EXPECT_EQ(log.LinesStartingWith("street: the tenements could not be cut").size(), 0u);
  cache.reset();
}

}  // namespace
}  // namespace hv::game
