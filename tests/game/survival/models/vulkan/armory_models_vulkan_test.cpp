// The armory's guns and the survival props through the real scene renderer
// on lavapipe with the validation layer: every mesh uploads, and a frame of
// the built handgun seen side-on covers the pixels that the CPU projection
// of its triangles covers, within a pixel. The frame is written to
// "<build>/survival_handgun_side.png" for review.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "game/survival/models/gun_models.h"
#include "game/survival/models/survival_props.h"
#include "render/models/model_cache.h"
#include "render/output/screenshot.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/scene_vulkan.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// Builds the survival armory on a live Vulkan scene renderer and checks that its meshes get GPU
// buffers and that a drawn silhouette agrees with one rasterised on the CPU. A test fills the
// fixture's armory record through its build sources, and TearDown hands the meshes back before the
// cache and the base fixture go. The silhouette test wraps the upload callback to keep the CPU
// meshes, projects them with the scene's own camera matrix and compares two pixel masks in both
// directions. One frame size serves the render target and both masks, so a pixel has the same
// index in each.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

class ArmoryModelsVulkan : public hv::test::SceneVulkanTest {
 protected:
  void SetUp() override {
    SceneVulkanTest::SetUp();
    // A fatal failure inside the base SetUp only leaves that function, so it has to be checked
    // here before the renderer is used.
    if (HasFatalFailure() || device == nullptr) return;
    ASSERT_TRUE(scene.Init(renderer, textures));
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    // An empty scratch folder: every gun and prop is built in code.
    survival_files::SurvivalFolder folder = survival_files::DefaultSurvivalFolder();
    // Only the path is replaced; whatever else the default folder carries stays in use.
    folder.folder = dir.path() / "survival";
    sources = ArmorySourcesOf(*cache, folder);
  }
  void TearDown() override {
    // The meshes go back while the scene renderer can still take them; the cache built on that
    // renderer follows, and the base fixture goes last.
    if (device != nullptr) ReleaseArmory();
    cache.reset();
    SceneVulkanTest::TearDown();
  }

  // The record's own meshes go back to the renderer before the device ends.
  void ReleaseArmory() {
    // Accepts an empty pointer and clears a full one, so a record that was built only in part can
    // be released too.
    const auto release = [&](std::unique_ptr<GpuMesh>& mesh) {
      if (mesh != nullptr) scene.ReleaseMesh(*mesh);
      mesh.reset();
    };
    for (auto& mesh : armory.gun_meshes) release(mesh);
    for (auto* mesh : OwnedProps()) release(*mesh);
    release(armory.lens_glow_mesh);
    release(armory.mythic_mote_mesh);
    release(armory.mythic_bar_mesh);
  }
  // Points at the record's unique_ptrs rather than at the meshes, so that one list serves both the
  // null checks and the release, which resets the entries. The lens glow and the two mythic meshes
  // are not in it; ReleaseArmory names them itself.
  std::vector<std::unique_ptr<GpuMesh>*> OwnedProps() {
    ArmoryModels& a = armory;
    return {&a.ammo_can_mesh,      &a.medkit_mesh,        &a.muzzle_flash_mesh,       &a.tracer_mesh,
            &a.casing_mesh,        &a.shell_mesh,         &a.pipe_mesh,               &a.pipe_a_mesh,
            &a.pipe_b_mesh,        &a.flare_mesh,         &a.flare_tip_mesh,          &a.fuse_box_mesh,
            &a.fuse_lever_mesh,    &a.fuse_lamp_out_mesh, &a.fuse_lamp_on_mesh,       &a.radio_mesh,
            &a.photo_piece_mesh,   &a.lantern_mesh[0],    &a.lantern_mesh[1],         &a.door_frame_mesh,
            &a.door_leaf_mesh,     &a.door_dark_mesh,     &a.blood_meshes[0],         &a.blood_meshes[1],
            &a.blood_meshes[2],    &a.wound_mesh,         &a.droplet_mesh,            &a.bullet_hole_mesh,
            &a.spark_mesh,         &a.speed_loader_mesh,  &a.speed_loader_empty_mesh, &a.cylinder_rounds_mesh,
            &a.backdrop_mesh};
  }

  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  // Holds the upload callback that the silhouette test replaces.
  ArmorySources sources;
  ArmoryModels armory;
};

TEST_F(ArmoryModelsVulkan, EveryGunAndPropUploads) {
  // Capturing starts before the build, so errors logged during the uploads count.
  hv::test::LogCapture log;
  ASSERT_TRUE(survival_props::BuildProps(armory, *cache, sources));
  EXPECT_EQ(armory.gun_meshes.size(), 8u);
  for (const auto& mesh : armory.gun_meshes) {
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh->vertexBuffer.handle, 0u) << mesh->name;
    EXPECT_NE(mesh->indexBuffer.handle, 0u) << mesh->name;
  }
  for (auto* mesh : OwnedProps()) {
    ASSERT_NE(*mesh, nullptr);
    EXPECT_NE((*mesh)->vertexBuffer.handle, 0u) << (*mesh)->name;
  }
  // The rigs are checked from slot 1; guns[0] is not looked at.
  for (int slot = 1; slot <= 5; ++slot) EXPECT_NE(armory.guns[slot].body, nullptr) << slot;
  EXPECT_NE(armory.lens_glow_mesh, nullptr);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// Pixels whose centres lie inside a triangle of the projected points.
std::vector<std::uint8_t> CpuCoverage(const std::vector<glm::vec2>& points) {
  // Row by row: pixel (10, 2) is entry 2 * 320 + 10 = 650.
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(kWidth) * kHeight, 0);
  // Twice the signed area of a, b, p: (0,0), (4,0), (0,3) gives 12, and swapping two points gives
  // -12.
  const auto edge = [](glm::vec2 a, glm::vec2 b, glm::vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  for (std::size_t t = 0; t + 2 < points.size(); t += 3) {
    const glm::vec2 a = points[t], b = points[t + 1], c = points[t + 2];
    const float area = edge(a, b, c);
    // A triangle seen exactly edge-on has no area, and the weights below divide by it.
    if (area == 0.0f) continue;
    // The box is cut to the frame. A triangle wholly to the right, from x = 330, gives x0 = 330
    // and x1 = 319, so its loop never runs.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        // Dividing by the signed area cancels the winding, so front and back faces both fill. For
        // (0,0), (4,0), (0,4) the centre (1.5, 1.5) gets 0.25, 0.375 and 0.375, which is inside.
        const float w0 = edge(b, c, p) / area, w1 = edge(c, a, p) / area, w2 = edge(a, b, p) / area;
        if (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f) covered[static_cast<std::size_t>(y) * kWidth + x] = 1;
      }
    }
  }
  return covered;
}

// Pixels of `a` with no pixel of `b` within one pixel.
int Unmatched(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (a[static_cast<std::size_t>(y) * kWidth + x] == 0) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int u = x + dx, v = y + dy;
          // The range tests come first, so a neighbour beyond the frame's edge is never read. A
          // pixel at (5, 5) is matched by one at (6, 6) but not by one at (7, 5).
          near = u >= 0 && u < kWidth && v >= 0 && v < kHeight && b[static_cast<std::size_t>(v) * kWidth + u] != 0;
        }
      }
      count += near ? 0 : 1;
    }
  }
  return count;
}

TEST_F(ArmoryModelsVulkan, TheHandgunSideOnCoversItsProjectedTriangles) {
  hv::test::LogCapture log;
  std::vector<MeshData> kept;
  // The real upload, keeping a copy of each mesh for the CPU projection.
  const MeshUpload real = sources.upload;
  // The wrapper refers to the locals kept and real, so nothing may be built through sources after
  // this test body. It calls the copy because sources.upload is now the wrapper itself.
  sources.upload = [&](const MeshData& data) {
    kept.push_back(data);
    return real(data);
  };
  ASSERT_TRUE(BuildArmorySlot(armory, *cache, sources, 1));
  const GunRig& gun = armory.guns[1];
  ASSERT_TRUE(gun.body && gun.moving && gun.magazine);

  renderer.SetOutputSize(kWidth, kHeight);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  // One bright self-lit material for every range: the frame shows the
  // silhouette, whatever the gun's own materials make of the light.
  MaterialRecord bright;
  bright.shadingKind = 1;
  bright.color = {1.0f, 0.9f, 0.7f, 1.0f};
  bright.selfIntensity = 20.0f;
  const std::uint32_t material = textures.AddMaterial(bright);
  std::vector<DrawItem> items;
  for (const GpuMesh* mesh : {gun.body, gun.moving, gun.magazine}) {
    DrawItem item;
    item.mesh = mesh;
    item.materialOverride = static_cast<std::int32_t>(material);
    items.push_back(item);
  }
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  // With the exposure fixed, the brightness threshold below means the same in each frame.
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};
  lighting.filmGrain = 0;
  // The CPU side knows only the camera matrix, so a lens distortion would move drawn pixels away
  // from it.
  lighting.distortion = 0;
  // From +X looking along -X: the gun's muzzle (+Z) points to the left.
  Camera camera;
  camera.position = {0.5f, -0.03f, 0.06f};
  camera.yaw = std::numbers::pi_v<float> / 2.0f;
  camera.fieldOfView = 0.55f;
  camera.nearPlane = 0.05f;
  // One frame in each of the two slots, with the same camera and items.
  for (std::uint32_t frame = 0; frame < 2; ++frame) {
    renderer.slotIndex = frame & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      // The list belongs to this submission, so the renderer must not keep its address past the
      // callback.
      renderer.UseCommandList(nullptr);
    });
  }
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, pixels));
  const std::size_t texel = renderer.sceneColour.format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
  // The loop below reads texel bytes for each of 57600 pixels, 460800 bytes with half floats.
  ASSERT_GE(pixels.size(), texel * kWidth * kHeight);

  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> drawn(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const std::uint8_t* p = pixels.data() + i * texel;
    float brightest = 0.0f;
    for (int c = 0; c < 3; ++c) {
      // A half float is put together low byte first: bytes 0x00, 0x3C make 0x3C00, which is 1.0.
      const float v = texel == 4 ? p[c] / 255.0f
                                 : glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
      // The comparison also turns a NaN into 0, and the upper limit keeps the rounded value within
      // a byte.
      const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
      rgba.push_back(static_cast<std::uint8_t>(std::lround(unit * 255.0f)));
      brightest = std::max(brightest, unit);
    }
    rgba.push_back(255);
    // The gun reads about 0.25; the post chain's faint halo round it stays
    // below 0.05.
    drawn[i] = brightest > 0.12f ? 1 : 0;
  }
  std::string error;
  const std::filesystem::path png = std::filesystem::path(HV_BINARY_DIR) / "survival_handgun_side.png";
  // Written ahead of the mask checks, so the picture exists when they fail.
  EXPECT_TRUE(WritePngFile(png, EncodeRgbaPng(kWidth, kHeight, rgba), error)) << error;

  // Asked for after the frames, because the scene is given this camera only through Render.
  const glm::mat4 vp = scene.CameraViewProjection();
  std::vector<glm::vec2> points;
  for (const MeshData& mesh : kept) {
    // Other meshes uploaded by the same build are left out of the projection.
    if (mesh.name.rfind("survival_handgun_", 0) != 0) continue;
    for (const std::uint32_t index : mesh.indices) {
      // No model matrix is applied, as the draw items set none. Clip x of -1, 0 and 1 becomes
      // pixel 0, 160 and 320, and y is not flipped: -1 is the top row, as in Vulkan. Going through
      // the indices yields the flat triangle list that CpuCoverage expects.
      const glm::vec4 clip = vp * glm::vec4(mesh.vertices[index].position, 1.0f);
      points.emplace_back((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (clip.y / clip.w * 0.5f + 0.5f) * kHeight);
    }
  }
  const std::vector<std::uint8_t> projected = CpuCoverage(points);
  const long covered = std::count(projected.begin(), projected.end(), 1);
  // Between 2880 and 28800 pixels. Without the lower limit two empty masks would match each other
  // and pass.
  EXPECT_GT(covered, kWidth * kHeight / 20) << "the gun fills a fair part of the frame";
  EXPECT_LT(covered, kWidth * kHeight / 2);
  EXPECT_EQ(Unmatched(drawn, projected), 0) << "drawn pixels away from the projection";
  EXPECT_EQ(Unmatched(projected, drawn), 0) << "projected pixels left undrawn";

  renderer.DestroyOutputTargets();
  // The output targets are already destroyed here, so errors from that step count as well.
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv::game
