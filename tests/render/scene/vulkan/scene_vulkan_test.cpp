// The scene renderer on lavapipe with the validation layer: start-up with
// every pipeline of the main table, the render targets at 320 x 180 read
// back as zero, every frame-table slot read by a shader through the slot
// switch, and shutdown. Shadow quality 1 (an 8192-pixel atlas is too big
// for the software rasteriser's tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "formats/model/fmdl.h"
#include "gpu/vulkan/context.h"
#include "render/output/renderer.h"
#include "render/scene/builtin_tables.h"
#include "render/scene/draw_recording.h"
#include "render/scene/exposure.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/test_driver.h"
#include "support/vulkan/scene_vulkan.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using test::Box;
using test::Floor;
using test::ReadTarget;

using SceneVulkan = test::SceneVulkanTest;

TEST_F(SceneVulkan, StartsMakesTargetsAndShowsEverySlot) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  EXPECT_THAT(log.Lines("info"), Contains("graphics: shadow atlas 2048x2048, tile 512 px"));
  EXPECT_TRUE(scene.SubsurfaceAvailable());
  // No ray queries on lavapipe; the reason comes from the Vulkan context.
  std::string reason;
  EXPECT_FALSE(scene.RayTracingAvailable(reason));
  const std::string& missing = scene.VulkanContext().rayQueryMissing;
  EXPECT_EQ(reason, missing.empty() ? std::string("no Vulkan ray queries") : missing + " missing");
  for (std::uint32_t p = 0; p < SceneRenderer::kPipelineCount; ++p) {
    EXPECT_NE(scene.PipelineHandle(static_cast<SceneRenderer::Pipeline>(p)), 0u) << p;
  }

  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // Targets a copy can read: cleared to zero.
  for (TargetId id : {TargetId::Albedo, TargetId::Normal, TargetId::Hdr, TargetId::PostA, TargetId::Occlusion,
                      TargetId::NearFarDepth}) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(device->ReadImage(scene.Target(id), bytes)) << TargetInfo(id).name;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()))
        << TargetInfo(id).name;
  }

  // Every slot of the table, read by a compute shader into the luminance
  // buffer of slot 0.
  gpu::ComputePipelineDesc desc;
  desc.layout = scene.ScenePipelineLayout();
  desc.shader = "test_frame_slots.comp";
  const std::uint64_t pipeline = device->CreateComputePipeline(desc);
  ASSERT_NE(pipeline, 0u);
  const std::uint64_t sets[2] = {textures.Set(), scene.Slot(0).renderSet};
  device->Submit([&](gpu::CommandList& list) {
    list.BindPipeline(1, pipeline);
    list.BindSets(1, scene.ScenePipelineLayout(), 0, sets);
    const std::uint8_t push[128] = {};
    list.PushConstants(scene.ScenePipelineLayout(), 0x31, 0, 128, push);
    list.Dispatch(1, 1, 1);
    list.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // compute writes to host reads
  });
  device->DestroyPipeline(pipeline);
  const gpu::BufferResource& lum = scene.Slot(0).luminance;
  device->InvalidateBuffer(lum, 0, 64 * 16);
  float texels[64][4];
  std::memcpy(texels, lum.mapped, sizeof(texels));
  const auto white = [&](std::size_t slot) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(texels[slot][c], 1.0f) << slot << " " << c;
  };
  for (std::size_t slot = 0; slot < 64; ++slot) {
    if (slot == 24) {
      EXPECT_FLOAT_EQ(texels[slot][0], 1.0f);  // Fresnel (0, 0) = 255
    } else if (slot == 25) {
      EXPECT_FLOAT_EQ(texels[slot][3], 0.0f);  // material placeholder row 0: alpha 0
      EXPECT_FLOAT_EQ(texels[slot][0], 1.0f);
    } else if (slot == 26) {
      EXPECT_NEAR(texels[slot][0], 2.0f / 255.0f, 1e-6);  // dither (0, 0)
      EXPECT_NEAR(texels[slot][2], 64.0f / 255.0f, 1e-6);
    } else if (slot == 27 || slot == 28) {
      // The default grading at black: black, alpha through the curve to 1.
      EXPECT_FLOAT_EQ(texels[slot][0], 0.0f);
      EXPECT_FLOAT_EQ(texels[slot][3], 1.0f);
    } else if (slot == 29) {
      // The view noise's placeholder: a mid grey, grain of no strength.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(texels[slot][c], 128.0f / 255.0f, 1e-6) << c;
      EXPECT_FLOAT_EQ(texels[slot][3], 1.0f);
    } else if (slot == 30 || slot == 31 || slot == 43 || slot == 44 || slot == 45 || slot == 55 ||
               (slot >= 48 && slot <= 53)) {
      // Placeholders, the upscaler's slots and the upscaler-only targets.
      white(slot);
    } else {
      // A render target cleared to zero, or a depth image (the atlas
      // included) cleared to the far plane.
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(texels[slot][c], 0.0f) << slot << " " << c;
    }
  }

  // The HDR switch remakes the pipelines and then the targets, cleanly.
  scene.SetHdrOutput(true);
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_EQ(scene.Target(TargetId::PostA).format, gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

MeshData Quad(const char* name) {
  MeshData mesh;
  mesh.name = name;
  for (const glm::vec2 p : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-1, -1, 0};
  mesh.boundsMax = {1, 1, 0};
  return mesh;
}

// Gathered draws of two meshes recorded through the shadow pipeline into a
// depth target, after the frame constants upload: every pixel takes the
// depth the uploaded view record gives, with no validation message.
TEST_F(SceneVulkan, RecordsDrawsThroughTheUploadedViewRecord) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> a = scene.UploadMesh(Quad("a"));
  std::unique_ptr<GpuMesh> b = scene.UploadMesh(Quad("b"));
  ASSERT_TRUE(a && b);

  glm::mat4 projection(1.0f);
  projection[3][2] = 0.5f;  // every point at depth 0.5
  ASSERT_TRUE(WriteViewRecord(scene.FrameConstants(), 0, projection, glm::mat4(1.0f), glm::vec3(0.0f),
                              glm::vec4(0.0f), ViewFrameValues{}));
  scene.Counts() = {1, 0, 0};
  scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);

  gpu::RenderTarget depth;
  ASSERT_TRUE(scene.MakeTarget(depth, gpu::Format::D32_SFLOAT, {64, 64},
                               gpu::kUsageDepthAttachment | gpu::kUsageTransferSrc, TargetKind::Depth));
  std::vector<GatheredDraw> draws(3);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const GpuMesh* mesh = i == 1 ? b.get() : a.get();
    draws[i].mesh = mesh;
    draws[i].submesh = &mesh->submeshes[0];
  }
  const std::vector<std::uint8_t> bytes = ReadTarget(*device, scene, depth, [&](gpu::CommandList& list) {
    gpu::ImageTransition to{&depth, 1000241000};
    list.TransitionImages(std::span(&to, 1));
    list.BeginPass({0, 0, 64, 64}, {}, &depth, false, gpu::kLoadOpClear);
    list.BindPipeline(0, scene.PipelineHandle(SceneRenderer::kShadow));
    scene.BindSceneSets(list, 0);
    list.SetDepthBias(0.0f, 0.0f, 0.0f);
    DrawRecordingState state;
    for (const GatheredDraw& d : draws) scene.RecordDraw(list, state, d, 0, 0, 0, nullptr, 0, 1);
    list.EndRendering();
  });
  ASSERT_EQ(bytes.size(), 64u * 64 * 4);
  std::vector<float> depths(64 * 64);
  std::memcpy(depths.data(), bytes.data(), bytes.size());
  EXPECT_EQ(std::count(depths.begin(), depths.end(), 0.5f), 64 * 64);

  device->DestroyImage(depth);
  scene.ReleaseMesh(*a);
  scene.ReleaseMesh(*b);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// Two boxes gathered and drawn into the G-buffer: depth 0 where nothing was
// drawn, above 0 on the boxes and larger on the nearer one; albedo only
// inside the boxes' projected rectangles.
TEST_F(SceneVulkan, GbufferOfTwoBoxes) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> red = scene.UploadMesh(Box("red", {1, 0, 0, 1}));
  std::unique_ptr<GpuMesh> green = scene.UploadMesh(Box("green", {0, 1, 0, 1}));
  ASSERT_TRUE(red && green);
  std::vector<DrawItem> items(2);
  items[0].mesh = red.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 0.0f, -4.0f));
  items[1].mesh = green.get();
  items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(1.2f, 0.3f, -7.0f));
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, scene.DefaultLighting());
  ASSERT_EQ(scene.DrawList().Draws().size(), 2u);
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  scene.UploadFrameConstants(slot);

  const auto record = [&](gpu::CommandList& list) {
    scene.BindSceneSets(list, 0);
    scene.RecordGbuffer(list, scene.CameraView());
  };
  auto& depthTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Depth));
  auto& albedoTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Albedo));
  const std::vector<std::uint8_t> depthBytes = ReadTarget(*device, scene, depthTarget, record);
  const std::vector<std::uint8_t> albedo = ReadTarget(*device, scene, albedoTarget, record);
  ASSERT_EQ(depthBytes.size(), 320u * 180 * 4);
  ASSERT_EQ(albedo.size(), 320u * 180 * 4);
  std::vector<float> depth(320 * 180);
  std::memcpy(depth.data(), depthBytes.data(), depthBytes.size());

  // The boxes' pixel rectangles from their corners.
  const glm::mat4 vp = scene.CameraViewProjection();
  struct Rect {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool Holds(int x, int y, float grow) const {
      return x + 0.5f >= x0 - grow && x + 0.5f <= x1 + grow && y + 0.5f >= y0 - grow && y + 0.5f <= y1 + grow;
    }
  };
  std::array<Rect, 2> rects;
  for (std::size_t b = 0; b < 2; ++b) {
    for (int k = 0; k < 8; ++k) {
      const glm::vec3 corner((k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f);
      const glm::vec4 clip = vp * items[b].world * glm::vec4(corner, 1.0f);
      const float px = (clip.x / clip.w * 0.5f + 0.5f) * 320.0f;
      const float py = (clip.y / clip.w * 0.5f + 0.5f) * 180.0f;
      rects[b].x0 = std::min(rects[b].x0, px);
      rects[b].x1 = std::max(rects[b].x1, px);
      rects[b].y0 = std::min(rects[b].y0, py);
      rects[b].y1 = std::max(rects[b].y1, py);
    }
  }
  int drawn = 0;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x);
      const bool coloured = albedo[i * 4] != 0 || albedo[i * 4 + 1] != 0 || albedo[i * 4 + 2] != 0;
      if (coloured) {
        ++drawn;
        ASSERT_TRUE(rects[0].Holds(x, y, 1.0f) || rects[1].Holds(x, y, 1.0f)) << x << "," << y;
        ASSERT_GT(depth[i], 0.0f) << x << "," << y;
      } else {
        ASSERT_EQ(depth[i], 0.0f) << x << "," << y;
      }
    }
  }
  EXPECT_GT(drawn, 400);
  // Each box's centre pixel: its own colour, the nearer one deeper in the
  // reversed depth.
  const auto at = [&](const Rect& r) {
    return static_cast<std::size_t>((r.y0 + r.y1) / 2) * 320 + static_cast<std::size_t>((r.x0 + r.x1) / 2);
  };
  EXPECT_EQ(albedo[at(rects[0]) * 4], 255);
  EXPECT_EQ(albedo[at(rects[1]) * 4 + 1], 255);
  EXPECT_GT(depth[at(rects[0])], depth[at(rects[1])]);

  scene.ReleaseMesh(*red);
  scene.ReleaseMesh(*green);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A quad whose material names a base texture, red and opaque in its left
// half and clear in its right: the G-buffer takes the red where the texture
// is opaque and leaves the clear half undrawn, albedo and depth alike.
TEST_F(SceneVulkan, GbufferTakesTheBaseTextureAndCutsAwayItsClearTexels) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t opaque[4] = {255, 0, 0, 255}, clear[4] = {0, 255, 0, 0};
    const std::uint8_t* t = i < 4 ? opaque : clear;
    texels.insert(texels.end(), t, t + 4);
  }
  const TextureLevel level{8, 1, texels.data(), texels.size()};
  const std::uint32_t texture = textures.Create("test:half_clear", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  ASSERT_NE(texture, 0u);
  MaterialRecord record;
  record.baseTexture = texture;
  const std::uint32_t material = textures.AddMaterial(record);
  ASSERT_NE(material, 0u);
  textures.FlushMaterialTable();

  MeshData quad = Quad("label");
  for (Vertex& v : quad.vertices) {
    v.uv0 = (glm::vec2(v.position) + 1.0f) * 0.5f;
    v.color = glm::vec4(1.0f);
    v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
  }
  quad.submeshes[0].doubleSided = 1;
  std::unique_ptr<GpuMesh> mesh = scene.UploadMesh(quad);
  ASSERT_TRUE(mesh);
  std::vector<DrawItem> items(1);
  items[0].mesh = mesh.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  items[0].materialOverride = static_cast<std::int32_t>(material);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, scene.DefaultLighting());
  ASSERT_EQ(scene.DrawList().Draws().size(), 1u);
  scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);
  const auto recordGbuffer = [&](gpu::CommandList& list) {
    scene.BindSceneSets(list, 0);
    scene.RecordGbuffer(list, scene.CameraView());
  };
  auto& albedoTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Albedo));
  auto& depthTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Depth));
  const std::vector<std::uint8_t> albedo = ReadTarget(*device, scene, albedoTarget, recordGbuffer);
  const std::vector<std::uint8_t> depthBytes = ReadTarget(*device, scene, depthTarget, recordGbuffer);
  ASSERT_EQ(albedo.size(), 320u * 180 * 4);
  ASSERT_EQ(depthBytes.size(), 320u * 180 * 4);

  // The pixels of the quad's points at texture u 0.25 and 0.75, half way up.
  const glm::mat4 vp = scene.CameraViewProjection();
  const auto pixel = [&](float x) {
    const glm::vec4 clip = vp * items[0].world * glm::vec4(x, 0.0f, 0.0f, 1.0f);
    const auto px = static_cast<std::size_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const auto py = static_cast<std::size_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    return py * 320 + px;
  };
  const std::size_t red = pixel(-0.5f), cut = pixel(0.5f);
  EXPECT_EQ(albedo[red * 4], 255);
  EXPECT_EQ(albedo[red * 4 + 1], 0);
  float depth = 0.0f;
  std::memcpy(&depth, depthBytes.data() + red * 4, 4);
  EXPECT_GT(depth, 0.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(albedo[cut * 4 + c], 0) << c;
  std::memcpy(&depth, depthBytes.data() + cut * 4, 4);
  EXPECT_EQ(depth, 0.0f) << "the clear half writes no depth";

  scene.ReleaseMesh(*mesh);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A quad whose base texture has a flat colour per mip level (red, green,
// blue, then black), far enough away that the level of detail falls between
// the first two levels. The view record's mip bias moves the G-buffer's
// sample along the chain: texture detail "reduced" (+1) toward the coarser
// levels, "fine" (-0.5) toward the finest, and the upscaler's bias (-1
// here) the same way as its sign.
TEST_F(SceneVulkan, GbufferSamplesTheBaseTextureWithTheViewsMipBias) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  const std::uint8_t kLevelColours[][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  std::vector<std::vector<std::uint8_t>> texels;
  std::vector<TextureLevel> levels;
  for (std::uint32_t size = 64, l = 0; size >= 1; size /= 2, ++l) {
    const std::uint8_t black[4] = {0, 0, 0, 255};
    const std::uint8_t* c = l < 3 ? kLevelColours[l] : black;
    std::vector<std::uint8_t>& t = texels.emplace_back();
    for (std::uint32_t i = 0; i < size * size; ++i) t.insert(t.end(), c, c + 4);
  }
  for (std::uint32_t size = 64, l = 0; size >= 1; size /= 2, ++l) {
    levels.push_back({size, size, texels[l].data(), texels[l].size()});
  }
  const std::uint32_t texture = textures.Create("test:mip_colours", gpu::Format::R8G8B8A8_UNORM, levels);
  ASSERT_NE(texture, 0u);
  MaterialRecord record;
  record.baseTexture = texture;
  const std::uint32_t material = textures.AddMaterial(record);
  ASSERT_NE(material, 0u);
  textures.FlushMaterialTable();

  MeshData quad = Quad("mips");
  for (Vertex& v : quad.vertices) {
    v.uv0 = (glm::vec2(v.position) + 1.0f) * 0.5f;
    v.color = glm::vec4(1.0f);
    v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
  }
  quad.submeshes[0].doubleSided = 1;
  std::unique_ptr<GpuMesh> mesh = scene.UploadMesh(quad);
  ASSERT_TRUE(mesh);
  std::vector<DrawItem> items(1);
  items[0].mesh = mesh.get();
  // 64 texels over about 42 pixels: a level of detail near 0.6.
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -7.8f));
  items[0].materialOverride = static_cast<std::int32_t>(material);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  // The albedo at the quad's centre with `detail`, and with an upscaler's
  // mip bias in the view record when `upscalerBias` is set.
  const auto centre = [&](int detail, const float* upscalerBias) {
    scene.options.graphics.texture_detail = detail;
    scene.GatherScene(camera, items, scene.DefaultLighting());
    EXPECT_EQ(scene.DrawList().Draws().size(), 1u);
    if (upscalerBias != nullptr) {
      ViewJitterInputs in;
      in.upscaling = true;
      in.textureDetail = detail;
      in.upscalerMipBias = *upscalerBias;
      WriteViewVec4(scene.FrameConstants(), scene.CameraView().viewIndex, kViewRecordJitter, ViewJitter(in));
    }
    scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);
    auto& albedoTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Albedo));
    const std::vector<std::uint8_t> albedo = ReadTarget(*device, scene, albedoTarget, [&](gpu::CommandList& list) {
      scene.BindSceneSets(list, 0);
      scene.RecordGbuffer(list, scene.CameraView());
    });
    EXPECT_EQ(albedo.size(), 320u * 180 * 4);
    const glm::vec4 clip = scene.CameraViewProjection() * items[0].world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const auto px = static_cast<std::size_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const auto py = static_cast<std::size_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    const std::size_t i = (py * 320 + px) * 4;
    return albedo.size() > i + 2 ? glm::ivec3(albedo[i], albedo[i + 1], albedo[i + 2]) : glm::ivec3(-1);
  };

  // As the console game: between the red and green levels.
  const glm::ivec3 original = centre(1, nullptr);
  EXPECT_GT(original.r, 20) << original.r << "," << original.g << "," << original.b;
  EXPECT_GT(original.g, 20) << original.r << "," << original.g << "," << original.b;
  EXPECT_LT(original.b, 10) << original.r << "," << original.g << "," << original.b;

  struct Case {
    const char* what;
    int detail;
    bool upscaled;
    float upscalerBias;
    bool coarser;
  };
  const Case cases[] = {
      {"reduced", 0, false, 0.0f, true},
      {"fine", 2, false, 0.0f, false},
      {"upscaler bias -1", 1, true, -1.0f, false},
      {"upscaler bias +1", 1, true, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const glm::ivec3 got = centre(c.detail, c.upscaled ? &c.upscalerBias : nullptr);
    if (c.coarser) {
      EXPECT_LT(got.r, original.r - 20) << got.r << "," << got.g << "," << got.b;
      EXPECT_GT(got.b, original.b + 20) << got.r << "," << got.g << "," << got.b;
    } else {
      EXPECT_GT(got.r, original.r + 20) << got.r << "," << got.g << "," << got.b;
      EXPECT_LT(got.g, original.g - 20) << got.r << "," << got.g << "," << got.b;
    }
  }

  scene.ReleaseMesh(*mesh);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// 160 quads, each with a material of its own whose base texture is a texel
// of its own colour: more textures than a device without descriptor
// indexing can hold (the shaders' constant-index switch reaches 128 slots;
// Debian 12's lavapipe held 45). With indexing every quad shows its
// texture's colour in the G-buffer. With indexing hidden (the
// "no_indexing:" run) the textures past the table are refused and their
// quads draw in their white vertex colour, the others show their textures
// as before.
TEST_F(SceneVulkan, GbufferShowsEveryTextureOfMoreThanTheSmallTable) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  const bool hidden = test::DescriptorIndexingHidden();
  ASSERT_EQ(device->Capabilities()->descriptorIndexing, !hidden)
      << (hidden ? "the device was told to hide descriptor indexing"
                 : "the tests' Vulkan device has no descriptor indexing (see the test log's device line)");
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));

  constexpr int kColumns = 16, kRows = 10, kQuads = kColumns * kRows;
  const auto colour = [](int i) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((i * 53 + 20) % 256),
                                       static_cast<std::uint8_t>((i * 97 + 40) % 250),
                                       static_cast<std::uint8_t>((i * 29 + 60) % 256), 255};
  };
  const std::uint32_t room = textures.TextureCapacity() - textures.TexturesInUse();
  const int pastTheTable = kQuads > static_cast<int>(room) ? kQuads - static_cast<int>(room) : 0;
  MeshData quad = Quad("swatch");
  for (Vertex& v : quad.vertices) {
    v.uv0 = (glm::vec2(v.position) + 1.0f) * 0.5f;
    v.color = glm::vec4(1.0f);
    v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
  }
  std::unique_ptr<GpuMesh> mesh = scene.UploadMesh(quad);
  ASSERT_TRUE(mesh);
  std::vector<std::uint32_t> texture(kQuads);
  std::vector<DrawItem> items(kQuads);
  for (int i = 0; i < kQuads; ++i) {
    const std::array<std::uint8_t, 4> texel = colour(i);
    const TextureLevel level{1, 1, texel.data(), texel.size()};
    texture[i] = textures.Create("test:swatch" + std::to_string(i), gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
    MaterialRecord record;
    record.baseTexture = texture[i];
    const std::uint32_t material = textures.AddMaterial(record);
    ASSERT_NE(material, 0u);
    const glm::vec3 at(-1.875f + 0.25f * static_cast<float>(i % kColumns),
                       -1.125f + 0.25f * static_cast<float>(i / kColumns), -3.0f);
    items[i].mesh = mesh.get();
    items[i].world = glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(0.08f));
    items[i].materialOverride = static_cast<std::int32_t>(material);
  }
  textures.FlushMaterialTable();
  const auto refused = static_cast<int>(std::count(texture.begin(), texture.end(), 0u));
  if (hidden) {
    EXPECT_GT(pastTheTable, 0) << "a table of " << textures.TextureCapacity();
    EXPECT_EQ(refused, pastTheTable);
  } else {
    EXPECT_EQ(textures.TextureCapacity(), TextureManager::kMaxTextures);
    EXPECT_EQ(refused, 0);
  }

  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, scene.DefaultLighting());
  ASSERT_EQ(scene.DrawList().Draws().size(), static_cast<std::size_t>(kQuads));
  scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);
  auto& albedoTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Albedo));
  const std::vector<std::uint8_t> albedo = ReadTarget(*device, scene, albedoTarget, [&](gpu::CommandList& list) {
    scene.BindSceneSets(list, 0);
    scene.RecordGbuffer(list, scene.CameraView());
  });
  ASSERT_EQ(albedo.size(), 320u * 180 * 4);

  const glm::mat4 vp = scene.CameraViewProjection();
  for (int i = 0; i < kQuads; ++i) {
    const glm::vec4 clip = vp * items[i].world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const auto px = static_cast<std::size_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const auto py = static_cast<std::size_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    ASSERT_LT(px, 320u) << i;
    ASSERT_LT(py, 180u) << i;
    const std::uint8_t* got = albedo.data() + (py * 320 + px) * 4;
    const std::array<std::uint8_t, 4> want = texture[i] != 0 ? colour(i) : std::array<std::uint8_t, 4>{255, 255, 255, 255};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], want[c]) << "quad " << i << " channel " << c;
  }

  scene.ReleaseMesh(*mesh);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The material target's second channel of a quad per material: how much of
// the mirrored scene the reflection passes add there. One minus the
// incidence roughness (clamped to 0..1) for a material with an incidence
// colour, none for one without, whatever its roughness. The last record
// sits 256 past the first, so the low eight bits of their indices agree
// while their reflectivities do not.
TEST_F(SceneVulkan, GbufferMaterialTargetCarriesTheSurfacesReflectivity) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  struct Case {
    std::uint32_t flags;
    float roughness;
    float reflectivity;
  };
  const Case cases[] = {
      {kMaterialIncidenceColor, 0.0f, 1.0f},  {kMaterialIncidenceColor, 0.25f, 0.75f},
      {kMaterialIncidenceColor, 1.6f, 0.0f},  {kMaterialIncidenceColor, -0.5f, 1.0f},
      {0u, 0.0f, 0.0f},                       {kMaterialIncidenceColor | kMaterialNormalTexture, 0.5f, 0.5f},
      {kMaterialIncidenceColor, 0.1f, 0.9f},
  };
  constexpr std::size_t kCases = std::size(cases);
  std::vector<std::uint32_t> material(kCases);
  for (std::size_t i = 0; i < kCases; ++i) {
    MaterialRecord record;
    record.color = glm::vec4(1.0f);
    record.flags = cases[i].flags;
    record.incidenceRoughness = cases[i].roughness;
    if (i + 1 == kCases) {
      // Plain records up to the index 256 past the first case's.
      while (textures.AddMaterial(MaterialRecord{}) + 1 < material[0] + 256u) {
      }
      ASSERT_EQ(textures.AddMaterial(record), material[0] + 256u);
      material[i] = material[0] + 256u;
      continue;
    }
    material[i] = textures.AddMaterial(record);
    ASSERT_NE(material[i], 0u);
  }
  textures.FlushMaterialTable();
  MeshData quad = Quad("sample");
  for (Vertex& v : quad.vertices) v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
  std::unique_ptr<GpuMesh> mesh = scene.UploadMesh(quad);
  ASSERT_TRUE(mesh);
  std::vector<DrawItem> items(kCases);
  for (std::size_t i = 0; i < kCases; ++i) {
    items[i].mesh = mesh.get();
    const glm::vec3 at(-1.5f + 0.5f * static_cast<float>(i), 0.0f, -3.0f);
    items[i].world = glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(0.2f));
    items[i].materialOverride = static_cast<std::int32_t>(material[i]);
  }
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, scene.DefaultLighting());
  ASSERT_EQ(scene.DrawList().Draws().size(), kCases);
  scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);
  auto& target = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Material));
  const std::vector<std::uint8_t> bytes = ReadTarget(*device, scene, target, [&](gpu::CommandList& list) {
    scene.BindSceneSets(list, 0);
    scene.RecordGbuffer(list, scene.CameraView());
  });
  const bool half = target.format != gpu::Format::R8G8B8A8_UNORM;
  ASSERT_EQ(bytes.size(), std::size_t{320} * 180 * (half ? 8 : 4));
  const auto green = [&](std::size_t pixel) {
    if (!half) return static_cast<float>(bytes[pixel * 4 + 1]) / 255.0f;
    std::uint16_t h = 0;
    std::memcpy(&h, bytes.data() + pixel * 8 + 2, 2);
    return glm::unpackHalf1x16(h);
  };
  const glm::mat4 vp = scene.CameraViewProjection();
  for (std::size_t i = 0; i < kCases; ++i) {
    const glm::vec4 clip = vp * items[i].world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const auto px = static_cast<std::size_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const auto py = static_cast<std::size_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    ASSERT_LT(px, 320u) << i;
    ASSERT_LT(py, 180u) << i;
    EXPECT_NEAR(green(py * 320 + px), cases[i].reflectivity, 1.0f / 255.0f)
        << "material " << material[i] << " flags " << cases[i].flags << " roughness " << cases[i].roughness;
  }
  scene.ReleaseMesh(*mesh);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A box skinned whole to its second bone, that bone turned a quarter about
// x: the face towards the camera is the box's top in the bind pose, and the
// G-buffer's normal there is the turned one (towards the camera), not the
// bind pose's (up).
TEST_F(SceneVulkan, GbufferNormalOfASkinnedBoxFollowsItsBone) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  MeshData box = Box("skinned", {1, 1, 1, 1});
  for (Vertex& v : box.vertices) {
    v.boneIndices = {1, 0, 0, 0};
    v.boneWeights = {255, 0, 0, 0};
  }
  box.submeshes[0].skinned = 1;
  std::unique_ptr<GpuMesh> mesh = scene.UploadMesh(box);
  ASSERT_TRUE(mesh);
  ASSERT_TRUE(mesh->skinned);
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  // The palette is in world space: the draw's world times each bone.
  const std::array<glm::mat4, 2> palette{world, world * glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(),
                                                                    glm::vec3(1.0f, 0.0f, 0.0f))};
  std::vector<DrawItem> items(1);
  items[0].mesh = mesh.get();
  items[0].world = world;
  items[0].bones = palette.data();
  items[0].boneCount = static_cast<std::uint32_t>(palette.size());
  items[0].boneStamp = NewBoneStamp();
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, scene.DefaultLighting());
  ASSERT_EQ(scene.DrawList().Draws().size(), 1u);
  ASSERT_GE(scene.DrawList().Draws()[0].paletteOffset, 0) << "the draw is skinned";
  scene.UploadFrameConstants(renderer.slotIndex % SceneRenderer::kFrameSlots);
  auto& target = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Normal));
  const std::vector<std::uint8_t> bytes = ReadTarget(*device, scene, target, [&](gpu::CommandList& list) {
    scene.BindSceneSets(list, 0);
    scene.RecordGbuffer(list, scene.CameraView());
  });
  ASSERT_EQ(target.format, gpu::Format::R16G16B16A16_SFLOAT);
  ASSERT_EQ(bytes.size(), std::size_t{320} * 180 * 8);
  const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(0.0f, 0.0f, -2.5f, 1.0f);
  const auto px = static_cast<std::size_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
  const auto py = static_cast<std::size_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
  ASSERT_LT(px, 320u);
  ASSERT_LT(py, 180u);
  std::array<std::uint16_t, 4> half{};
  std::memcpy(half.data(), bytes.data() + (py * 320 + px) * 8, 8);
  glm::vec3 normal;
  for (int c = 0; c < 3; ++c) normal[c] = glm::unpackHalf1x16(half[c]) * 2.0f - 1.0f;
  EXPECT_NEAR(normal.x, 0.0f, 0.02f);
  EXPECT_NEAR(normal.y, 0.0f, 0.02f) << "the bind pose's up";
  EXPECT_NEAR(normal.z, 1.0f, 0.02f);
  scene.ReleaseMesh(*mesh);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A floor and a box under a shadowed spot light, with a point light off to
// the side: shadows, G-buffer and lighting recorded and the diffuse light
// read back at chosen floor points.
TEST_F(SceneVulkan, SpotLightAndBoxShadowOnTheFloor) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  MeshData boxData = Box("box", {1, 1, 1, 1});
  boxData.submeshes[0].doubleSidedShadow = 1;
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(boxData);
  ASSERT_TRUE(floor && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = floor.get();
  items[1].mesh = box.get();
  items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.6f, 0.5f, 0.0f));

  SceneLighting lighting = scene.DefaultLighting();
  lighting.probes.clear();  // the diffuse light of the two lights alone, without the probe's ambient
  SceneLight spot;
  spot.name = "spot";
  spot.spot = 1;
  spot.castShadow = 1;
  spot.position = {0, 4, 0};
  spot.direction = {0, -1, 0};
  spot.up = {0, 0, 1};
  spot.colour = glm::vec3(20.0f);
  spot.coneCosine = 0.82f;
  spot.coneScale = 10.0f;
  spot.attenuationExponent = 1.0f;
  spot.shadowConeAngle = 1.4f;
  spot.innerRange = 0.1f;
  spot.outerRange = 8.0f;
  lighting.lights.push_back(spot);
  SceneLight point;
  point.name = "point";
  point.position = {-6, 2, 3};
  point.colour = glm::vec3(5.0f);
  point.outerRange = 3.0f;
  lighting.lights.push_back(point);

  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, lighting);
  ASSERT_EQ(scene.Lights().lights.size(), 2u);
  ASSERT_EQ(scene.ShadowViews().size(), 1u);  // the spot's tile; the point light casts none
  const std::vector<std::uint8_t> bytes = RenderDiffuse();
  ASSERT_EQ(bytes.size(), 320u * 180 * 8);
  const auto red = [&](glm::vec3 world) { return DiffuseRedAt(bytes, 320, 180, world); };
  // Mirror points about the light's axis: the right one lies in the box's
  // shadow (its ray to the light crosses the box top), the left one is lit.
  const float inCone = red({-1.3f, 0.0f, 0.2f});
  const float inShadow = red({1.3f, 0.0f, 0.2f});
  const float outside = red({-3.5f, 0.0f, 0.2f});
  EXPECT_GT(inCone, 0.05f);
  EXPECT_LT(outside, inCone * 0.25f);
  EXPECT_LT(inShadow, inCone * 0.25f);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint16_t half = 0;
    std::memcpy(&half, bytes.data() + i, 2);
    ASSERT_TRUE(std::isfinite(HalfToFloat(half))) << i;
  }

  // Settling records the same passes and the luminance measurement.
  ExposureSettings settings;
  settings.keyValue = 0.18f;
  scene.SettleExposure(settings);
  EXPECT_TRUE(scene.exposureSettled);

  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A point light with a dimmer shades out to outer range + dimmer: the floor
// fades smoothly across the cube face the outer range alone would give
// (2.09 from the light) instead of ending at it.
TEST_F(SceneVulkan, PointLightWithADimmerFadesPastItsOuterRange) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();

  SceneLighting lighting = scene.DefaultLighting();
  lighting.probes.clear();
  SceneLight point;
  point.name = "bounce";
  point.position = {0, 0.5f, 0};
  point.colour = glm::vec3(5.0f);
  point.outerRange = 2.0f;
  point.dimmer = 4.0f;
  lighting.lights.push_back(point);

  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, lighting);
  ASSERT_EQ(scene.Lights().lights.size(), 1u);
  const std::vector<std::uint8_t> bytes = RenderDiffuse();
  ASSERT_EQ(bytes.size(), 320u * 180 * 8);
  const auto red = [&](glm::vec3 world) { return DiffuseRedAt(bytes, 320, 180, world); };
  // 5 x lambert x window^2 / (1 + d^2), window = 1 - d^4 / 6^4, at 1.9,
  // 2.3 and 3.5 along the floor from under the light (0.5 below it).
  EXPECT_NEAR(red({1.9f, 0.0f, 0.0f}), 0.256f, 0.02f);
  EXPECT_NEAR(red({2.3f, 0.0f, 0.0f}), 0.155f, 0.015f);
  EXPECT_NEAR(red({0.0f, 0.0f, -2.3f}), 0.155f, 0.015f);
  EXPECT_NEAR(red({3.5f, 0.0f, 0.0f}), 0.0405f, 0.005f);

  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// With HV_LIGHT_TIMING set, the light pass times each light in the slot's
// pool: the pool is reset outside the light pass (the validation layer
// refuses a reset inside one), and after 240 read frames the report line
// comes.
TEST_F(SceneVulkan, TimedLightsRecordNoValidationErrorAndReport) {
  test::LogCapture log;
  ASSERT_EQ(setenv("HV_LIGHT_TIMING", "1", 1), 0);
  const bool started = scene.Init(renderer, textures);
  unsetenv("HV_LIGHT_TIMING");
  ASSERT_TRUE(started);
  ASSERT_NE(scene.Slot(0).lightTimestamps, 0u);
  ASSERT_TRUE(scene.EnsureTargets({64, 36}, {64, 36}, false));
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = scene.DefaultLighting();
  SceneLight point;
  point.name = "lamp";
  point.position = {0, 1, 0};
  point.colour = glm::vec3(5.0f);
  point.outerRange = 4.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  scene.GatherScene(camera, items, lighting);
  ASSERT_EQ(scene.Lights().lights.size(), 1u);
  for (int frame = 0; frame < 240; ++frame) {
    RenderDiffuse();
    ASSERT_EQ(scene.LightTimingLabels(0).size(), 1u) << frame;
    scene.ReadLightTimings(0);
  }
  EXPECT_EQ(log.LinesStartingWith("light timing: ").size(), 1u);
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The lit scene of the shadow test plus a second box, rendered as ten whole
// frames through Render and the post chain into the output image: the
// frames alternate slots 0 and 1, exposure settles on the first, the
// luminance readback measures the lit floor, and the output is not black,
// brighter in the spot's cone, with no validation message.
TEST_F(SceneVulkan, TenFramesReachTheOutputImage) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(Box("box", {1, 1, 1, 1}));
  std::unique_ptr<GpuMesh> red = scene.UploadMesh(Box("red", {1, 0.2f, 0.2f, 1}));
  ASSERT_TRUE(floor && box && red);
  std::vector<DrawItem> items(3);
  items[0].mesh = floor.get();
  items[1].mesh = box.get();
  items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.6f, 0.5f, 0.0f));
  items[2].mesh = red.get();
  items[2].world = glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f, 0.5f, -1.5f));

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.keyValue = 0.18f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};  // no offsets along the exposure curve
  lighting.maxExposure = 8.0f;
  lighting.blur = 1;  // the persistence blur and its history copies
  lighting.shutter = 0.01f;  // and the object velocity pass
  // The lighting probe: the spot's cone, the floor far from it, the top of
  // the box, and a point far off screen.
  lighting.lightingProbe = 1;
  lighting.probePoints = {glm::vec3(-1.3f, 0.0f, 0.2f), glm::vec3(4.0f, 0.0f, 3.0f), glm::vec3(0.6f, 1.0f, 0.0f),
                          glm::vec3(60.0f, 0.0f, 0.0f)};
  SceneLight spot;
  spot.name = "spot";
  spot.spot = 1;
  spot.castShadow = 1;
  spot.position = {0, 4, 0};
  spot.direction = {0, -1, 0};
  spot.up = {0, 0, 1};
  spot.colour = glm::vec3(20.0f);
  spot.coneCosine = 0.82f;
  spot.coneScale = 10.0f;
  spot.shadowConeAngle = 1.4f;
  spot.innerRange = 0.1f;
  spot.outerRange = 8.0f;
  lighting.lights.push_back(spot);
  SceneLight point;
  point.name = "point";
  point.position = {-2, 2, 1};
  point.colour = glm::vec3(5.0f);
  point.outerRange = 4.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  // Effects that grab the scene for refraction, and a depth phase.
  // Effects recording grabs as well and, on odd frames, says it drew, so
  // its composite runs.
  int grabs = 0;
  int effectsCalls = 0;
  int depthPhases = 0;
  int frame = 0;
  scene.forwardEffects = [&](const SceneVfxContext& c) {
    c.grabScene();
    if (c.phase == 2) {
      *c.effectsDrawn = static_cast<std::uint8_t>(frame % 2);
      ++effectsCalls;
    } else {
      ++grabs;
    }
  };
  scene.depthEffects = [&](const SceneVfxContext&) { ++depthPhases; };
  std::vector<std::uint32_t> slots;
  for (frame = 0; frame < 10; ++frame) {
    // The last frames show the date (accumulation), the last one with the
    // early anti-aliasing through scene_copy.
    scene.dateView = frame >= 7;
    if (frame == 9) setenv("HV_AA_NATIVE_ORDER", "1", 1);
    renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    unsetenv("HV_AA_NATIVE_ORDER");
    slots.push_back(scene.LastFrameSlot());
    if (frame == 0) {
      EXPECT_TRUE(scene.exposureSettled);
    }
  }
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(scene.renderedFrames, 10u);
  EXPECT_EQ(grabs, 10);
  EXPECT_EQ(effectsCalls, 10);
  EXPECT_EQ(depthPhases, 10);
  EXPECT_EQ(scene.frameCounter, 10u);
  EXPECT_GT(scene.MeasuredLuminance(), 0.0f);
  EXPECT_TRUE(std::isfinite(scene.ev));
  // Each probe is read when its slot comes round: frames 0 to 7's.
  EXPECT_EQ(scene.LightingProbe().count, 8u);
  EXPECT_GT(scene.LightingProbe().values[0], 0.0f);  // mean luminance of the points on screen
  EXPECT_GE(scene.LightingProbe().values[1], scene.LightingProbe().values[0]);
  EXPECT_FLOAT_EQ(scene.LightingProbe().values[2], 0.75f);  // three of the four on screen
  bool settledLine = false;
  for (const std::string& line : log.Lines("info")) {
    settledLine = settledLine || line.starts_with("scene renderer: exposure settled at ev ");
  }
  EXPECT_TRUE(settledLine);

  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  ASSERT_EQ(out.size(), 320u * 180 * 4);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    if (out[i] > 8 || out[i + 1] > 8 || out[i + 2] > 8) ++lit;
  }
  EXPECT_GT(lit, 320u * 180 / 20);
  // The spot's cone on the floor is brighter than the floor far outside it.
  const glm::mat4 vp = scene.CameraViewProjection();
  const auto brightness = [&](glm::vec3 world) {
    const glm::vec4 clip = vp * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 180) << x << "," << y;
    return static_cast<int>(out[(static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 4]);
  };
  const int cone = brightness({-1.3f, 0.0f, 0.2f});
  const int far = brightness({4.0f, 0.0f, 3.0f});
  EXPECT_GT(cone, far + 20) << "ev " << scene.ev;

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  scene.ReleaseMesh(*red);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// An active lighting with one point light over the floor, and the camera
// that looks down on it.
SceneLighting PointLitFloor(SceneLighting lighting) {
  lighting.valid = 1;
  SceneLight point;
  point.name = "point";
  point.position = {0, 2, 0};
  point.colour = glm::vec3(10.0f);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  return lighting;
}

Camera FloorCamera() {
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  return camera;
}

// Effects that draw nothing: the layers stay (0, 0, 0, 1) and the scene
// colour is what the same frame gives without effects.
TEST_F(SceneVulkan, EffectsThatDrawNothingLeaveTheSceneColourAlone) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  lighting.fixedExposure = 1;
  lighting.aperture = 2.8f;  // depth of field's SDR path after the scene colour
  const Camera camera = FloorCamera();
  const auto frame = [&](std::uint32_t index) {
    renderer.slotIndex = static_cast<std::uint32_t>(index) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    std::vector<std::uint8_t> hdr;
    EXPECT_TRUE(device->ReadImage(scene.Target(TargetId::Hdr), hdr));
    return hdr;
  };
  frame(0);
  const std::vector<std::uint8_t> plain = frame(1);
  int calls = 0;
  scene.forwardEffects = [&](const SceneVfxContext& c) { calls += c.phase == 2 ? 1 : 0; };
  const std::vector<std::uint8_t> withEffects = frame(2);
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(plain == withEffects);
  for (const TargetId id : {TargetId::ParticlesNear, TargetId::ParticlesFar}) {
    std::vector<std::uint8_t> layer;
    ASSERT_TRUE(device->ReadImage(scene.Target(id), layer));
    ASSERT_EQ(layer.size() % 8, 0u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < layer.size(); i += 8) {
      std::uint16_t rgba[4];
      std::memcpy(rgba, layer.data() + i, 8);
      wrong += rgba[0] != 0 || rgba[1] != 0 || rgba[2] != 0 || rgba[3] != 0x3C00 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << TargetInfo(id).name;
  }
  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// HDR output: the half-float post chain, the flare layer cleared each frame
// and the screen effects into a half-float output image, validation clean.
TEST_F(SceneVulkan, HdrOutputFrames) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 1);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  lighting.aperture = 2.8f;  // depth of field (the HDR path)
  const Camera camera = FloorCamera();
  for (int frame = 0; frame < 2; ++frame) {
    renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  }
  EXPECT_TRUE(scene.HdrPostChain());
  EXPECT_EQ(scene.renderedFrames, 2u);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  ASSERT_EQ(out.size(), 320u * 180 * 8);
  float brightest = 0.0f;
  for (std::size_t i = 0; i < out.size(); i += 8) {
    std::uint16_t half = 0;
    std::memcpy(&half, out.data() + i, 2);
    const float v = HalfToFloat(half);
    ASSERT_TRUE(std::isfinite(v)) << i;
    brightest = std::max(brightest, v);
  }
  EXPECT_GT(brightest, 0.05f);
  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The tone map of a scene colour of 8 at exposure 1, without bloom: for SDR
// output it is compressed below white (8 / 9); for HDR output (scRGB or
// HDR10, and the enhanced chain's HDR) it is kept above paper white and below the display's peak over paper white;
// the colour grading after it (the default grade, not a neutral one) keeps
// it above paper white too; a higher highlight reach takes it further.
struct TonemapRow {
  const char* name;
  int hdrMode;
  bool enhanced;  // the enhanced chain: half float whatever the output
};

class SceneVulkanTonemap : public test::SceneVulkanTest, public ::testing::WithParamInterface<TonemapRow> {};

TEST_P(SceneVulkanTonemap, HdrKeepsHighlightsAbovePaperWhite) {
  const TonemapRow& row = GetParam();
  test::LogCapture log;
  renderer.UseDevice(device, row.enhanced, row.hdrMode);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  const SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  renderer.slotIndex = 0;
  device->Submit([&](gpu::CommandList& list) {
    renderer.UseCommandList(&list);
    scene.Render(FloorCamera(), items, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  });
  ASSERT_EQ(scene.renderedFrames, 1u);
  ASSERT_EQ(scene.HdrPostChain(), row.hdrMode != 0 && !row.enhanced);
  ASSERT_EQ(scene.Enhanced(), row.enhanced);
  float peakToWhite = 0.0f;
  std::memcpy(&peakToWhite, scene.FrameConstants().data() + kOutputConstantsOffset + 4, 4);
  ASSERT_GT(peakToWhite, 1.5f);

  // Exposure 1 in the output view's record; an inactive lighting runs no
  // bloom and no other lighting-driven pass.
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  glm::vec4 exposure = ReadViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure);
  exposure.x = exposure.y = 1.0f;
  exposure.z = 0.0f;
  WriteViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure, exposure);
  scene.UploadFrameConstants(slot);
  const SceneLighting inactive;
  scene.renderOptions.toggles.fxaa = 0;
  const auto post = [&](std::uint8_t lut, TargetId id) {
    scene.renderOptions.toggles.lut = lut;
    auto& hdr = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr));
    auto& target = const_cast<gpu::RenderTarget&>(scene.Target(id));
    const std::vector<std::uint8_t> bytes = ReadTarget(*device, scene, target, [&](gpu::CommandList& list) {
      list.ResetQueries(scene.Slot(slot).timestamps, 0, SceneRenderer::kTimestamps);
      gpu::ImageTransition to{&hdr, kImageLayoutColorAttachment};
      list.TransitionImages(std::span(&to, 1));
      gpu::PassColorTarget fill{&hdr, gpu::kLoadOpClear, {{8.0f, 8.0f, 8.0f, 1.0f}}};
      list.BeginPass({0, 0, hdr.width, hdr.height}, std::span(&fill, 1), nullptr, false, gpu::kLoadOpLoad);
      list.EndRendering();
      renderer.UseCommandList(&list);
      scene.BindSceneSets(list, 0);
      scene.RecordPost(list, inactive, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    // The centre pixel's red.
    const bool halfFloat = target.format == gpu::Format::R16G16B16A16_SFLOAT;
    EXPECT_EQ(halfFloat, row.hdrMode != 0 || row.enhanced);
    const std::size_t texel = halfFloat ? 8 : 4;
    const std::size_t at = (90u * target.width + 160u) * texel;
    EXPECT_GE(bytes.size(), at + texel);
    if (bytes.size() < at + texel) return 0.0f;
    if (!halfFloat) return static_cast<float>(bytes[at]) / 255.0f;
    std::uint16_t half = 0;
    std::memcpy(&half, bytes.data() + at, 2);
    return HalfToFloat(half);
  };
  const float toned = post(0, TargetId::PostA);
  const float graded = post(1, TargetId::PostB);  // the grading flips from post_a into post_b
  if (row.hdrMode == 0) {
    EXPECT_NEAR(toned, 8.0f / 9.0f, row.enhanced ? 1e-3f : 0.6f / 255.0f);
    EXPECT_LE(graded, 1.0f);
  } else {
    EXPECT_GT(toned, 1.0f);
    EXPECT_LE(toned, peakToWhite);
    EXPECT_GT(graded, 1.0f);
    EXPECT_LE(graded, peakToWhite);
  }
  // The highlight reach (the HDR brightness scale, 1 for Natural and 2 for
  // Intense): with 2 the highlight goes further towards the peak, still
  // below it; SDR output does not read it and stays as it was.
  float reach = 0.0f;
  std::memcpy(&reach, scene.FrameConstants().data() + kOutputConstantsOffset + 8, 4);
  ASSERT_EQ(reach, 1.0f);
  reach = 2.0f;
  std::memcpy(scene.FrameConstants().data() + kOutputConstantsOffset + 8, &reach, 4);
  scene.UploadFrameConstants(slot);
  const float reaching = post(0, TargetId::PostA);
  if (row.hdrMode == 0) {
    EXPECT_EQ(reaching, toned);
  } else {
    EXPECT_GT(reaching, toned + 0.25f);
    EXPECT_LE(reaching, peakToWhite);
  }
  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SceneVulkanTonemap,
                         ::testing::Values(TonemapRow{"Sdr", 0, false}, TonemapRow{"Scrgb", 1, false},
                                           TonemapRow{"Hdr10", 2, false}, TonemapRow{"EnhancedSdr", 0, true},
                                           TonemapRow{"EnhancedScrgb", 1, true}),
                         [](const ::testing::TestParamInfo<TonemapRow>& info) { return info.param.name; });

// The scene colour read back as floats (half float for HDR, 8-bit unorm
// for SDR): red, green and blue of every pixel, the brightest of them and
// whether every one is finite.
struct OutputPicture {
  std::vector<float> values;
  float brightest = 0.0f;
  bool finite = true;
};

OutputPicture ReadOutput(gpu::Device& device, const gpu::RenderTarget& colour) {
  OutputPicture picture;
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(device.ReadImage(colour, bytes));
  const bool half = colour.format == gpu::Format::R16G16B16A16_SFLOAT;
  const std::size_t texel = half ? 8 : 4;
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(colour.width) * colour.height * texel);
  for (std::size_t i = 0; i + texel <= bytes.size(); i += texel) {
    for (std::size_t c = 0; c < 3; ++c) {
      float v = 0.0f;
      if (half) {
        std::uint16_t h = 0;
        std::memcpy(&h, bytes.data() + i + c * 2, 2);
        v = HalfToFloat(h);
      } else {
        v = static_cast<float>(bytes[i + c]) / 255.0f;
      }
      picture.finite = picture.finite && std::isfinite(v);
      picture.brightest = std::max(picture.brightest, v);
      picture.values.push_back(v);
    }
  }
  return picture;
}

// The Display page's HDR switch while the game runs: the window's output is
// made again in the new mode (the renderer's HDR mode and its scene colour
// change), and the next frames switch the post chain. Every pipeline that
// draws into the scene colour (the screen effects, the debug view) must
// follow, or the validation layer rejects the draw.
struct HdrSwitchRow {
  const char* name;
  int from;
  int to;
};

class SceneVulkanHdrSwitch : public test::SceneVulkanTest, public ::testing::WithParamInterface<HdrSwitchRow> {};

TEST_P(SceneVulkanHdrSwitch, FramesAfterTheSwitchDrawIntoTheNewOutput) {
  const HdrSwitchRow& row = GetParam();
  test::LogCapture log;
  renderer.UseDevice(device, false, row.from);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  const SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  const Camera camera = FloorCamera();
  std::uint32_t index = 0;
  const auto frame = [&] {
    renderer.slotIndex = index++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  };
  frame();
  EXPECT_EQ(scene.HdrPostChain(), row.from != 0);

  // What the window's remake does on the switch: the mode its new swapchain
  // takes, then the output targets in that mode's format.
  renderer.hdrMode = row.to;
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  const gpu::Format want = row.to != 0 ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  ASSERT_EQ(renderer.sceneColour.format, want);
  frame();
  EXPECT_EQ(scene.HdrPostChain(), row.to != 0);
  EXPECT_EQ(scene.renderedFrames, 2u);
  const OutputPicture picture = ReadOutput(*device, renderer.sceneColour);
  EXPECT_TRUE(picture.finite);
  EXPECT_GT(picture.brightest, 0.05f);  // the lit floor, not a black frame

  // And the debug view, drawn into the same image.
  scene.renderOptions.debugView = 1;
  frame();
  scene.renderOptions.debugView = 0;
  EXPECT_EQ(scene.renderedFrames, 3u);
  EXPECT_TRUE(ReadOutput(*device, renderer.sceneColour).finite);

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SceneVulkanHdrSwitch,
                         ::testing::Values(HdrSwitchRow{"SdrToHdr", 0, 1}, HdrSwitchRow{"HdrToSdr", 1, 0}),
                         [](const ::testing::TestParamInfo<HdrSwitchRow>& info) { return info.param.name; });

// The debug view in place of the post chain shows the image its name says,
// chosen by the view alone: over the grey floor the normals are up, the
// albedo is the floor's grey and the depth is grey and nearer than the sky
// above the floor's far edge; a view the frame keeps no image for is black.
// Every view draws validation clean.
TEST_F(SceneVulkan, EachDebugViewShowsItsOwnImage) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  const SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  const Camera camera = FloorCamera();
  std::uint32_t index = 0;
  const auto shown = [&](int view) {
    scene.renderOptions.debugView = view;
    renderer.slotIndex = index++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    return ReadOutput(*device, renderer.sceneColour);
  };
  const auto pixel = [](const OutputPicture& p, std::size_t x, std::size_t y) {
    const std::size_t i = (y * 320 + x) * 3;
    return glm::vec3(p.values.at(i), p.values.at(i + 1), p.values.at(i + 2));
  };
  const auto near = [](glm::vec3 a, glm::vec3 b) {
    return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(3.0f / 255.0f)));
  };
  shown(0);
  const glm::vec3 normals = pixel(shown(1), 160, 90);
  EXPECT_TRUE(near(normals, {0.5f, 1.0f, 0.5f})) << normals.x << " " << normals.y << " " << normals.z;
  const glm::vec3 albedo = pixel(shown(4), 160, 90);
  EXPECT_TRUE(near(albedo, glm::vec3(0.8f))) << albedo.x << " " << albedo.y << " " << albedo.z;
  const OutputPicture depthPicture = shown(8);
  const glm::vec3 depth = pixel(depthPicture, 160, 90);
  const glm::vec3 sky = pixel(depthPicture, 160, 0);
  EXPECT_TRUE(near(depth, glm::vec3(depth.x))) << depth.x << " " << depth.y << " " << depth.z;
  EXPECT_GT(depth.x, sky.x + 0.1f);
  EXPECT_FALSE(near(depth, albedo));
  EXPECT_TRUE(near(pixel(shown(2), 160, 90), glm::vec3(0.0f)));
  for (int view = 1; view <= 16; ++view) {
    if (view != 12) {
      EXPECT_TRUE(shown(view).finite) << view;
    }
  }
  scene.renderOptions.debugView = 0;
  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The colour banding canceller over a picture the backdrop lays over the
// whole empty frame: a ramp banded into steps of four 8-bit levels every 16
// pixels, a flat grey and a hard edge. With the canceller the ramp's
// column means lie at most half as far from the straight ramp as the bands
// do, the flat grey stays as it is and the edge keeps its whole height.
TEST_F(SceneVulkan, TheBandingCancellerSmoothsStepsAndKeepsEdges) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  const auto input = [](int x) {
    if (x < 160) return 60 + 4 * (x / 16);
    if (x < 240) return 128;
    return x < 280 ? 50 : 200;
  };
  std::vector<std::uint8_t> texels;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto v = static_cast<std::uint8_t>(input(x));
      texels.insert(texels.end(), {v, v, v, 255});
    }
  }
  const TextureLevel level{320, 180, texels.data(), texels.size()};
  const std::uint32_t picture = textures.Create("test:bands", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  ASSERT_NE(picture, 0u);
  textures.FlushMaterialTable();
  scene.backdrop.slot = static_cast<std::int32_t>(picture);
  scene.backdrop.values[0] = 1.0f;
  scene.options.graphics.deband = false;
  scene.options.graphics.clarity = 0.0f;
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.motionBlur = 0;
  const std::vector<DrawItem> items;
  std::uint32_t index = 0;
  const auto shot = [&](std::uint8_t banding) {
    lighting.banding = banding;
    renderer.slotIndex = index++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(FloorCamera(), items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    return out;
  };
  const auto green = [](const std::vector<std::uint8_t>& p, int x, int y) {
    return static_cast<int>(p.at((static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 4 + 1));
  };
  // Without the canceller the output is the picture itself.
  const std::vector<std::uint8_t> plain = shot(0);
  ASSERT_EQ(plain.size(), 320u * 180 * 4);
  for (const int x : {8, 100, 200, 279, 280}) ASSERT_NEAR(green(plain, x, 90), input(x), 1) << x;

  const std::vector<std::uint8_t> cancelled = shot(1);
  ASSERT_EQ(cancelled.size(), 320u * 180 * 4);
  // The straight ramp through the bands' middles.
  const auto ramp = [](int x) { return 60.0f + 4.0f * (static_cast<float>(x) - 7.5f) / 16.0f; };
  float bandsOff = 0.0f, cancelledOff = 0.0f;
  for (int x = 24; x < 136; ++x) {
    float mean = 0.0f;
    for (int y = 20; y < 160; ++y) mean += static_cast<float>(green(cancelled, x, y)) / 140.0f;
    bandsOff = std::max(bandsOff, std::fabs(static_cast<float>(input(x)) - ramp(x)));
    cancelledOff = std::max(cancelledOff, std::fabs(mean - ramp(x)));
  }
  EXPECT_LE(cancelledOff, 0.5f * bandsOff) << cancelledOff << " of " << bandsOff;
  for (int y = 0; y < 180; ++y) {
    for (int x = 180; x < 220; ++x) ASSERT_NEAR(green(cancelled, x, y), 128, 1) << x << "," << y;
    ASSERT_NEAR(green(cancelled, 279, y), 50, 1) << y;
    ASSERT_NEAR(green(cancelled, 280, y), 200, 1) << y;
  }
  renderer.DestroyOutputTargets();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The banding canceller over the half-float picture of the HDR post chain
// (the original pipeline with scRGB output): levels are compared as HDR
// levels and no 8-bit dither is added, so a flat picture below paper white
// (0.5) and one above it (3.0) come out as they go in, to within the half
// float's rounding. The scene colour is filled so that the tone map gives
// those levels.
TEST_F(SceneVulkan, TheBandingCancellerLeavesAFlatHdrPictureAsItIs) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 1);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  scene.options.graphics.deband = false;
  scene.options.graphics.clarity = 0.0f;
  RendererToggles& toggles = scene.renderOptions.toggles;
  toggles.bloom = toggles.lut = toggles.fxaa = toggles.dof = toggles.grain = toggles.distortion = toggles.blur =
      toggles.motionblur = 0;
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.motionBlur = 0;
  renderer.slotIndex = 0;
  const std::vector<DrawItem> items;
  device->Submit([&](gpu::CommandList& list) {
    renderer.UseCommandList(&list);
    scene.Render(FloorCamera(), items, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  });
  ASSERT_TRUE(scene.HdrPostChain());
  float peakToWhite = 0.0f;
  std::memcpy(&peakToWhite, scene.FrameConstants().data() + kOutputConstantsOffset + 4, 4);
  ASSERT_GT(peakToWhite, 4.0f);
  // Exposure 1 in the output view's record.
  const std::uint32_t slot = renderer.slotIndex % SceneRenderer::kFrameSlots;
  glm::vec4 exposure = ReadViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure);
  exposure.x = exposure.y = 1.0f;
  exposure.z = 0.0f;
  WriteViewVec4(scene.FrameConstants(), scene.OutputView(), kViewRecordExposure, exposure);
  scene.UploadFrameConstants(slot);

  const auto shot = [&](float colour, std::uint8_t banding) {
    lighting.banding = banding;
    auto& hdr = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr));
    device->Submit([&](gpu::CommandList& list) {
      list.ResetQueries(scene.Slot(slot).timestamps, 0, SceneRenderer::kTimestamps);
      gpu::ImageTransition to{&hdr, kImageLayoutColorAttachment};
      list.TransitionImages(std::span(&to, 1));
      gpu::PassColorTarget fill{&hdr, gpu::kLoadOpClear, {{colour, colour, colour, 1.0f}}};
      list.BeginPass({0, 0, hdr.width, hdr.height}, std::span(&fill, 1), nullptr, false, gpu::kLoadOpLoad);
      list.EndRendering();
      renderer.UseCommandList(&list);
      scene.BindSceneSets(list, 0);
      scene.RecordPost(list, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    return out;
  };
  const auto green = [](const std::vector<std::uint8_t>& p, std::size_t texel) {
    std::uint16_t half = 0;
    std::memcpy(&half, p.data() + texel * 8 + 2, 2);
    return HalfToFloat(half);
  };
  for (const float level : {0.5f, 3.0f}) {
    // The tone map gives c / (1 + c / w) at exposure 1.
    const float colour = level / (1.0f - level / peakToWhite);
    const std::vector<std::uint8_t> plain = shot(colour, 0);
    const std::vector<std::uint8_t> cancelled = shot(colour, 1);
    ASSERT_EQ(plain.size(), 320u * 180 * 8);
    ASSERT_EQ(cancelled.size(), plain.size());
    ASSERT_NEAR(green(plain, 90 * 320 + 160), level, 0.01f * level);
    // Half a step of the half float at this level.
    const float rounding = std::ldexp(1.0f, std::ilogb(level) - 11);
    std::size_t moved = 0;
    for (std::size_t texel = 0; texel < 320u * 180; ++texel) {
      if (std::fabs(green(cancelled, texel) - green(plain, texel)) > rounding) ++moved;
    }
    EXPECT_EQ(moved, 0u) << level;
  }
  renderer.DestroyOutputTargets();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// A VR eye renders SDR whatever the window's output, since the headset
// takes the eye's copy as display-encoded SDR: in scRGB the eye's picture
// is the one an SDR output gives, and the desktop view stays HDR.
TEST_F(SceneVulkan, AVrEyeInAnHdrOutputRendersTheSdrPicture) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 0);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  lighting.fixedExposure = 1;  // the same exposure in both outputs
  const Camera camera = FloorCamera();
  std::uint32_t index = 0;
  const auto frame = [&] {
    renderer.slotIndex = index++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  };
  scene.vrEye = 0;
  scene.vrOutput = true;
  frame();
  EXPECT_FALSE(scene.HdrPostChain());
  EXPECT_FALSE(renderer.sdrPicture) << "an SDR output has nothing to decode";
  const OutputPicture sdr = ReadOutput(*device, renderer.sceneColour);
  EXPECT_GT(sdr.brightest, 0.02f);  // the lit floor, not a black frame

  renderer.hdrMode = 1;
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  frame();
  EXPECT_FALSE(scene.HdrPostChain());
  EXPECT_TRUE(renderer.sdrPicture);
  const OutputPicture eye = ReadOutput(*device, renderer.sceneColour);
  ASSERT_EQ(eye.values.size(), sdr.values.size());
  for (std::size_t i = 0; i < eye.values.size(); ++i) {
    ASSERT_NEAR(eye.values[i], sdr.values[i], 1.5f / 255.0f) << "value " << i;
  }

  scene.vrEye = -1;  // the window's own view
  scene.vrOutput = false;
  frame();
  EXPECT_TRUE(scene.HdrPostChain());
  EXPECT_FALSE(renderer.sdrPicture);
  scene.vrEye = 1;
  scene.vrOutput = true;
  frame();
  EXPECT_FALSE(scene.HdrPostChain());

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The VR virtual screen (a cutscene, a peephole, a date) renders with no eye
// index but goes to the headset as the eyes do: in an HDR output it renders
// SDR too, and a VR run moving between the screen and the eyes keeps its
// post chain, with no output change (each would rebuild every pipeline and
// reseed the exposure).
TEST_F(SceneVulkan, TheVrScreenInAnHdrOutputRendersSdrAsTheEyesDo) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 1);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  const SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  const Camera camera = FloorCamera();
  std::uint32_t index = 0;
  const auto frame = [&](std::int32_t eye) {
    scene.vrEye = eye;
    scene.vrOutput = true;
    renderer.sdrPicture = false;  // as BeginFrame leaves it
    renderer.slotIndex = index++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  };
  frame(0);
  ASSERT_EQ(scene.renderedFrames, 1u);
  EXPECT_FALSE(scene.HdrPostChain());
  const std::uint32_t changes = scene.OutputChanges();

  frame(-1);
  EXPECT_FALSE(scene.HdrPostChain()) << "the virtual screen";
  EXPECT_TRUE(renderer.sdrPicture) << "the window decodes the screen's picture";
  EXPECT_EQ(scene.OutputChanges(), changes);
  EXPECT_GT(ReadOutput(*device, renderer.sceneColour).brightest, 0.02f);  // the lit floor, not a black frame

  frame(0);
  EXPECT_FALSE(scene.HdrPostChain()) << "back to the eyes";
  EXPECT_TRUE(renderer.sdrPicture);
  EXPECT_EQ(scene.OutputChanges(), changes);
  EXPECT_EQ(scene.renderedFrames, 3u);

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// Image clarity with an HDR post chain splits the screen effects in two:
// the lens distortion into a post image first, then a second draw of
// screen_fx.frag into the output without it. The split must not change the
// picture (the distortion drawn once, neither lost nor twice): with a fixed
// exposure the same scene gives the same picture, so the row with clarity
// is the row without, sharpened, and the row without distortion shows that
// there is a distortion to lose.
TEST_F(SceneVulkan, HdrOutputFramesWithClarity) {
  test::LogCapture log;
  renderer.UseDevice(device, false, 1);
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  lighting.fixedExposure = 1;
  lighting.fixedEv = 3.0f;
  ASSERT_NE(scene.renderOptions.toggles.distortion, 0);
  const Camera camera = FloorCamera();
  struct Row {
    const char* name;
    float clarity;
    std::uint8_t distortion;
  };
  const Row rows[] = {{"distortion without clarity", 0.0f, 1},
                      {"distortion with clarity 0.3 (the split draws)", 0.3f, 1},
                      {"clarity 0.3 without distortion", 0.3f, 0}};
  std::vector<OutputPicture> pictures;
  std::uint32_t index = 0;
  for (const Row& row : rows) {
    scene.options.graphics.clarity = row.clarity;
    lighting.distortion = row.distortion;
    for (int f = 0; f < 2; ++f) {
      renderer.slotIndex = index++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    pictures.push_back(ReadOutput(*device, renderer.sceneColour));
    EXPECT_TRUE(pictures.back().finite) << row.name;
    EXPECT_GT(pictures.back().brightest, 0.05f) << row.name;
  }
  EXPECT_EQ(scene.renderedFrames, 6u);
  ASSERT_EQ(pictures[0].values.size(), pictures[1].values.size());
  ASSERT_EQ(pictures[0].values.size(), pictures[2].values.size());
  // Half floats round in their last bit, relative to the level.
  const auto differing = [](const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      n += std::fabs(a[i] - b[i]) > 1e-3f * std::max(1.0f, std::fabs(b[i])) ? 1 : 0;
    }
    return n;
  };
  // The split's final draw sharpens the distorted picture by the clarity:
  // the texel plus 0.3 of its difference from the mean of its four
  // neighbours (the picture's edge repeated), never below zero.
  const std::vector<float>& once = pictures[0].values;
  std::vector<float> sharpened(once.size());
  const auto value = [&](int x, int y, int c) {
    x = std::clamp(x, 0, 319);
    y = std::clamp(y, 0, 179);
    return once[(static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
  };
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float v = value(x, y, c);
        const float around = (value(x - 1, y, c) + value(x + 1, y, c) + value(x, y - 1, c) + value(x, y + 1, c)) * 0.25f;
        sharpened[(static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
            std::max(v + 0.3f * (v - around), 0.0f);
      }
    }
  }
  ASSERT_EQ(once.size(), 320u * 180 * 3);
  EXPECT_EQ(differing(pictures[1].values, sharpened), 0u);
  EXPECT_GT(differing(pictures[1].values, pictures[2].values), pictures[0].values.size() / 100);
  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The final screen pass into an 8-bit output: clarity sharpens and deband
// smooths. Over a point-lit floor with a box, from the picture without
// either: the hardest edge between two neighbouring pixels (its bright side
// not near white) is steeper with clarity 1, and deband changes the floor's
// gradient, each pixel by no more than a few steps.
TEST_F(SceneVulkan, ClarityAndDebandReachTheSdrOutput) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(Box("box", {0.6f, 0.6f, 0.6f, 1}));
  ASSERT_TRUE(floor && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = floor.get();
  items[1].mesh = box.get();
  items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.6f, 0.5f, 0.0f));
  SceneLighting lighting = PointLitFloor(scene.DefaultLighting());
  lighting.fixedExposure = 1;
  lighting.fixedEv = 3.0f;
  lighting.distortion = 0;
  lighting.filmGrain = 0;
  const Camera camera = FloorCamera();
  struct Row {
    float clarity;
    bool deband;
  };
  const Row rows[] = {{0.0f, false}, {1.0f, false}, {0.0f, true}};
  std::vector<std::vector<std::uint8_t>> pictures;
  std::uint32_t index = 0;
  for (const Row& row : rows) {
    scene.options.graphics.clarity = row.clarity;
    scene.options.graphics.deband = row.deband;
    for (int f = 0; f < 2; ++f) {
      renderer.slotIndex = index++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    ASSERT_EQ(out.size(), 320u * 180 * 4);
    pictures.push_back(std::move(out));
  }
  const std::vector<std::uint8_t>& plain = pictures[0];
  const auto green = [](const std::vector<std::uint8_t>& p, std::size_t x, std::size_t y) {
    return static_cast<int>(p[(y * 320 + x) * 4 + 1]);
  };
  std::size_t bx = 0, dx = 0, ey = 0;
  int steepest = 0;
  for (std::size_t y = 1; y + 1 < 180; ++y) {
    for (std::size_t x = 1; x + 2 < 320; ++x) {
      const int a = green(plain, x, y), b = green(plain, x + 1, y);
      if (std::abs(a - b) <= steepest || std::max(a, b) > 200) continue;
      steepest = std::abs(a - b);
      bx = a > b ? x : x + 1;
      dx = a > b ? x + 1 : x;
      ey = y;
    }
  }
  ASSERT_GT(steepest, 40) << "the box against the floor";
  EXPECT_GT(green(pictures[1], bx, ey), green(plain, bx, ey) + 4) << bx << "," << ey;
  if (green(plain, dx, ey) > 4) {
    EXPECT_LT(green(pictures[1], dx, ey), green(plain, dx, ey)) << dx << "," << ey;
  }

  std::size_t changed = 0;
  int most = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(static_cast<int>(pictures[2][i]) - static_cast<int>(plain[i]));
    changed += d != 0 ? 1 : 0;
    most = std::max(most, d);
  }
  EXPECT_GT(changed, 320u * 180 / 100);
  EXPECT_LE(most, 3);

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
