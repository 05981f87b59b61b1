// The mirror on lavapipe with the validation layer: a glass in front of the
// camera captures a red box behind the camera, the capture shows it where
// the mirror view's projection puts it and leaves the glass itself out,
// and the main view's glass shows the capture. With upscaling on, the
// capture's temporal resolve shows the capture and settles on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using MirrorVulkan = test::SceneVulkanTest;

// A double-sided unit box of one colour.
MeshData ColourBox(glm::vec4 colour) {
  MeshData mesh;
  mesh.name = "box";
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = side;
      const glm::vec3 u(n.y != 0.0f || n.z != 0.0f ? 1.0f : 0.0f, n.x != 0.0f ? 1.0f : 0.0f, 0.0f);
      const glm::vec3 w = glm::cross(n, u);
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (const glm::vec2 k : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
        Vertex v;
        v.position = 0.5f * (n + u * k.x + w * k.y);
        v.normal = n;
        v.color = colour;
        mesh.vertices.push_back(v);
      }
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
  }
  SubMesh sub;
  sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  sub.doubleSided = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
  return mesh;
}

// A double-sided quad of one colour, 2 hx x 2 hy in the z = 0 plane facing
// +z, drawn in the forward phase as a surface of `kind`.
MeshData ForwardQuad(const char* name, glm::vec4 colour, float hx, float hy, std::uint8_t pass, std::uint8_t kind) {
  MeshData mesh;
  mesh.name = name;
  for (const glm::vec2 p : {glm::vec2(-hx, -hy), glm::vec2(hx, -hy), glm::vec2(hx, hy), glm::vec2(-hx, hy)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    v.normal = {0, 0, 1};
    v.color = colour;
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  sub.pass = pass;
  sub.kind = kind;
  sub.doubleSided = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-hx, -hy, 0};
  mesh.boundsMax = {hx, hy, 0};
  return mesh;
}

// A blue 2 x 1.5 mirror glass (pass 3, kind 3) in the z = 0 plane facing +z.
MeshData Glass() { return ForwardQuad("glass", {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0.75f, 3, 3); }

// RGBA half floats of one pixel.
glm::vec4 HalfPixel(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint16_t, 4> h{};
  std::memcpy(h.data(), bytes.data() + (static_cast<std::size_t>(y) * width + x) * 8, 8);
  return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]), glm::unpackHalf1x16(h[3])};
}

bool Red(glm::vec4 c) { return c.r > 0.002f && c.r > 4.0f * c.g && c.r > 4.0f * c.b; }
bool Blue(glm::vec4 c) { return c.b > 0.002f && c.b > 2.0f * c.r; }

TEST_F(MirrorVulkan, TheCaptureShowsTheBoxBehindTheCameraAndTheGlassShowsTheCapture) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> glass = scene.UploadMesh(Glass());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(ColourBox({1.0f, 0.0f, 0.0f, 1.0f}));
  ASSERT_TRUE(glass && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = glass.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  items[1].mesh = box.get();
  items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.0f, 1.8f)), glm::vec3(2.0f));

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.mirrorCapture = 1;
  lighting.bloomSize = 0.0f;
  SceneMirror mirror;
  mirror.mesh = glass.get();
  mirror.world = items[0].world;
  lighting.mirrors.push_back(mirror);
  SceneLight point;
  point.name = "point";
  point.position = {0.3f, 0.5f, -0.2f};
  point.colour = glm::vec3(20.0f);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  device->Submit([&](gpu::CommandList& list) {
    renderer.UseCommandList(&list);
    scene.Render(camera, items, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  });
  ASSERT_TRUE(scene.Mirror().CapturedThisFrame());
  const std::uint32_t size = scene.Mirror().Record(0).size;
  ASSERT_GT(size, 16u);

  auto& mirrorTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Mirror));
  const std::vector<std::uint8_t> capture = test::ReadTarget(*device, scene, mirrorTarget, [](gpu::CommandList&) {});
  ASSERT_EQ(capture.size(), static_cast<std::size_t>(mirrorTarget.width) * mirrorTarget.height * 8);

  // Where the mirror view's projection puts the box in the square.
  const glm::mat4 vp = scene.Mirror().ViewProjection();
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int k = 0; k < 8; ++k) {
    const glm::vec3 corner((k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f);
    const glm::vec4 clip = vp * items[1].world * glm::vec4(corner, 1.0f);
    ASSERT_GT(clip.w, 0.0f);
    const float px = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(size);
    const float py = (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(size);
    x0 = std::min(x0, px);
    x1 = std::max(x1, px);
    y0 = std::min(y0, py);
    y1 = std::max(y1, py);
  }
  ASSERT_GT(x1 - x0, 4.0f);
  std::size_t red = 0;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const glm::vec4 c = HalfPixel(capture, mirrorTarget.width, x, y);
      ASSERT_FALSE(Blue(c)) << "the glass in its own capture at " << x << "," << y;
      if (!Red(c)) continue;
      ++red;
      const float cx = static_cast<float>(x) + 0.5f;
      const float cy = static_cast<float>(y) + 0.5f;
      ASSERT_TRUE(cx >= x0 - 1.5f && cx <= x1 + 1.5f && cy >= y0 - 1.5f && cy <= y1 + 1.5f)
          << x << "," << y << " outside " << x0 << "," << y0 << " - " << x1 << "," << y1 << " of " << size;
    }
  }
  EXPECT_GT(red, 20u);
  const auto cx = static_cast<std::uint32_t>((x0 + x1) / 2);
  const auto cy = static_cast<std::uint32_t>((y0 + y1) / 2);
  EXPECT_TRUE(Red(HalfPixel(capture, mirrorTarget.width, cx, cy)));

  // The main view's glass shows the capture: the box appears where the
  // line from the mirror's eye to the box crosses the glass.
  auto& hdrTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr));
  const std::vector<std::uint8_t> hdr = test::ReadTarget(*device, scene, hdrTarget, [](gpu::CommandList&) {});
  ASSERT_FALSE(hdr.empty());
  const glm::vec3 eye = scene.Mirror().Record(0).eye;
  const glm::vec3 boxCentre(0.3f, 0.0f, 1.8f);
  const float t = (-3.0f - eye.z) / (boxCentre.z - eye.z);
  const glm::vec3 onGlass = eye + (boxCentre - eye) * t;
  const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(onGlass, 1.0f);
  const auto mx = static_cast<std::uint32_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
  const auto my = static_cast<std::uint32_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
  ASSERT_LT(mx, 320u);
  ASSERT_LT(my, 180u);
  EXPECT_TRUE(Red(HalfPixel(hdr, hdrTarget.width, mx, my))) << mx << "," << my;
  // Nowhere does the glass show its own blue.
  for (std::uint32_t y = 0; y < 180; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) ASSERT_FALSE(Blue(HalfPixel(hdr, hdrTarget.width, x, y))) << x << "," << y;
  }

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*glass);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// Two mirror slots: slot 0 captures a red box, slot 1 (the second mirror)
// a green one; back on slot 0 without a new capture, `mirror` holds slot
// 0's capture again, texel for texel.
TEST_F(MirrorVulkan, SwitchingSlotsRestoresEachSlotsLastCapture) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> glass = scene.UploadMesh(Glass());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(ColourBox({1.0f, 1.0f, 1.0f, 1.0f}));
  ASSERT_TRUE(glass && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = glass.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  items[1].mesh = box.get();
  items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.0f, 1.8f)), glm::vec3(2.0f));
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.mirrorCapture = 1;
  lighting.bloomSize = 0.0f;
  SceneMirror mirror;
  mirror.mesh = glass.get();
  mirror.world = items[0].world;
  lighting.mirrors.push_back(mirror);
  SceneLight point;
  point.name = "point";
  point.position = {0.3f, 0.5f, -0.2f};
  point.colour = glm::vec3(20.0f);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  auto& mirrorTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Mirror));
  std::uint32_t frame = 0;
  const auto render = [&] {
    renderer.slotIndex = static_cast<std::uint32_t>(frame++) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    return test::ReadTarget(*device, scene, mirrorTarget, [](gpu::CommandList&) {});
  };
  const auto count = [&](const std::vector<std::uint8_t>& bytes, std::uint32_t side, bool (*is)(glm::vec4)) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < side; ++y) {
      for (std::uint32_t x = 0; x < side; ++x) n += is(HalfPixel(bytes, mirrorTarget.width, x, y)) ? 1 : 0;
    }
    return n;
  };
  const auto green = [](glm::vec4 c) { return c.g > 0.002f && c.g > 4.0f * c.r && c.g > 4.0f * c.b; };

  items[1].tint = {1.0f, 0.0f, 0.0f, 1.0f};
  const std::vector<std::uint8_t> first = render();
  ASSERT_TRUE(scene.Mirror().CapturedThisFrame());
  const std::uint32_t small = scene.Mirror().Record(0).size;
  ASSERT_GT(count(first, small, Red), 20u);

  items[1].tint = {0.0f, 1.0f, 0.0f, 1.0f};
  lighting.secondMirror = 1;
  const std::vector<std::uint8_t> second = render();
  ASSERT_EQ(scene.MirrorSlot(), 1u);
  const std::uint32_t large = scene.Mirror().Record(1).size;
  EXPECT_GT(count(second, large, green), 20u);
  EXPECT_EQ(count(second, large, Red), 0u);

  // Back on slot 0 with no capture wanted: the kept capture comes back.
  lighting.secondMirror = 0;
  lighting.mirrorCapture = 0;
  const std::vector<std::uint8_t> third = render();
  EXPECT_FALSE(scene.Mirror().CapturedThisFrame());
  EXPECT_TRUE(scene.Mirror().KeptLastCapture());
  for (std::uint32_t y = 0; y < small; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * mirrorTarget.width * 8;
    ASSERT_EQ(std::memcmp(first.data() + row, third.data() + row, static_cast<std::size_t>(small) * 8), 0)
        << "row " << y;
  }

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*glass);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// The draws' own light in the capture and in the forward phase: the same
// frame twice, the second with a level on the red box behind the camera
// (which only the capture shows) and on a grey forward-shaded panel in front
// of the camera; both are brighter where they show, by about the level
// times 90 per unit of their colour.
TEST_F(MirrorVulkan, AGlowingDrawIsBrighterInTheCaptureAndInTheForwardPhase) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> glass = scene.UploadMesh(Glass());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(ColourBox({0.5f, 0.0f, 0.0f, 1.0f}));
  std::unique_ptr<GpuMesh> panel = scene.UploadMesh(ForwardQuad("panel", {0.2f, 0.2f, 0.2f, 1.0f}, 0.2f, 0.2f, 2, 0));
  ASSERT_TRUE(glass && box && panel);
  std::vector<DrawItem> items(3);
  items[0].mesh = glass.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  items[1].mesh = box.get();
  items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.0f, 1.8f)), glm::vec3(2.0f));
  items[2].mesh = panel.get();
  items[2].world = glm::translate(glm::mat4(1.0f), glm::vec3(-0.6f, 0.3f, -1.5f));

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.mirrorCapture = 1;
  lighting.bloomSize = 0.0f;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  SceneMirror mirror;
  mirror.mesh = glass.get();
  mirror.world = items[0].world;
  lighting.mirrors.push_back(mirror);
  SceneLight point;
  point.name = "point";
  point.position = {0.3f, 0.5f, -0.2f};
  point.colour = glm::vec3(20.0f);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  struct Seen {
    glm::vec4 box;    // the capture at the box's centre
    glm::vec4 panel;  // the scene colour at the panel's centre
  };
  const auto render = [&](float level) -> Seen {
    items[1].emissive = level;
    items[2].emissive = level;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    EXPECT_TRUE(scene.Mirror().CapturedThisFrame());
    Seen seen;
    auto& mirrorTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Mirror));
    const std::vector<std::uint8_t> capture = test::ReadTarget(*device, scene, mirrorTarget, [](gpu::CommandList&) {});
    const std::uint32_t size = scene.Mirror().Record(0).size;
    const glm::vec4 box = scene.Mirror().ViewProjection() * glm::vec4(0.3f, 0.0f, 1.8f, 1.0f);
    const auto bx = static_cast<std::uint32_t>((box.x / box.w * 0.5f + 0.5f) * static_cast<float>(size));
    const auto by = static_cast<std::uint32_t>((box.y / box.w * 0.5f + 0.5f) * static_cast<float>(size));
    EXPECT_TRUE(box.w > 0.0f && bx < size && by < size);
    if (capture.empty() || bx >= size || by >= size) return seen;
    seen.box = HalfPixel(capture, mirrorTarget.width, bx, by);
    auto& hdrTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Hdr));
    const std::vector<std::uint8_t> hdr = test::ReadTarget(*device, scene, hdrTarget, [](gpu::CommandList&) {});
    const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(-0.6f, 0.3f, -1.5f, 1.0f);
    const auto px = static_cast<std::uint32_t>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const auto py = static_cast<std::uint32_t>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    EXPECT_TRUE(px < 320u && py < 180u);
    if (hdr.empty() || px >= 320u || py >= 180u) return seen;
    seen.panel = HalfPixel(hdr, hdrTarget.width, px, py);
    return seen;
  };
  const Seen plain = render(0.0f);
  const Seen glowing = render(0.5f);
  ASSERT_TRUE(Red(plain.box)) << plain.box.r;
  EXPECT_TRUE(Red(glowing.box));
  // The lit box plus 0.5 x 0.5 x 90 of its own.
  EXPECT_GT(glowing.box.r, plain.box.r + 10.0f) << plain.box.r << " " << glowing.box.r;
  // The panel's colour 0.2 becomes 0.2 x (1 + 45).
  EXPECT_NEAR(plain.panel.g, 0.2f, 0.01f);
  EXPECT_NEAR(glowing.panel.g, 0.2f * 46.0f, 0.1f);
  EXPECT_NEAR(glowing.panel.a, plain.panel.a, 1e-3f);

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*glass);
  scene.ReleaseMesh(*box);
  scene.ReleaseMesh(*panel);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// The temporal resolve with the spatial upscaler on: the red box behind
// the camera glows (0.5 x 0.5 x 90 = 22.5 in red) with no light, so the lit
// capture is far from the box's albedo (1, 0, 0). The capture with the
// resolve switched off is the reference. The first resolve has no usable
// history and must give the capture; a run of frames of the still scene
// with a usable history must settle on it too, with the edges that the
// jitter moves blended between the box and the black behind it.
TEST_F(MirrorVulkan, TheTemporalResolveShowsTheCaptureAndSettlesOnIt) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  UpscaleHost host;
  host.makers.streamlineLoaded = [] { return false; };
  host.DeviceCreated(*ctx);
  scene.upscaleHost = &host;
  scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
  scene.upscaleHooks.streamlineLoaded = [] { return false; };
  scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
  scene.upscaleSelection.quality = UpscaleQuality::Performance;
  std::unique_ptr<GpuMesh> glass = scene.UploadMesh(Glass());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(ColourBox({1.0f, 0.0f, 0.0f, 1.0f}));
  ASSERT_TRUE(glass && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = glass.get();
  items[0].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  items[1].mesh = box.get();
  items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.0f, 1.8f)), glm::vec3(2.0f));
  items[1].emissive = 0.5f;
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.mirrorCapture = 1;
  lighting.bloomSize = 0.0f;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  SceneMirror mirror;
  mirror.mesh = glass.get();
  mirror.world = items[0].world;
  lighting.mirrors.push_back(mirror);
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  auto& mirrorTarget = const_cast<gpu::RenderTarget&>(scene.Target(TargetId::Mirror));
  std::uint32_t frame = 0;
  const auto render = [&] {
    renderer.slotIndex = frame++ & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    EXPECT_TRUE(scene.Mirror().CapturedThisFrame());
    return test::ReadTarget(*device, scene, mirrorTarget, [](gpu::CommandList&) {});
  };

  setenv("HV_MIRROR_TEMPORAL_OFF", "1", 1);
  const std::vector<std::uint8_t> plain = render();
  unsetenv("HV_MIRROR_TEMPORAL_OFF");
  EXPECT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  const std::uint32_t size = scene.Mirror().Record(0).size;
  ASSERT_GT(size, 16u);
  ASSERT_LE(size, 90u);
  const std::vector<std::uint8_t> first = render();
  for (int f = 0; f < 40; ++f) render();
  const std::vector<std::uint8_t> settled = render();
  ASSERT_FALSE(plain.empty() || first.empty() || settled.empty());

  const auto at = [&](const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y) {
    return HalfPixel(bytes, mirrorTarget.width, x, y);
  };
  const auto near = [](glm::vec4 a, glm::vec4 b) {
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(a[c] - b[c]) > 0.01f * std::max(1.0f, std::fabs(b[c]))) return false;
    }
    return true;
  };
  // Away from the edges (where the jitter moves them) the reference is the
  // same across its 3 x 3 neighbourhood; there both resolves must match it.
  std::size_t inside = 0, lit = 0, edgeFirst = 0, edgeSettled = 0, mismatches = 0;
  std::string wrong;
  float boxRed = 0.0f;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) boxRed = std::max(boxRed, at(plain, x, y).r);
  }
  ASSERT_GT(boxRed, 10.0f);  // lit by its own light, not its albedo
  const auto between = [&](glm::vec4 c) { return c.r > 0.2f * boxRed && c.r < 0.8f * boxRed; };
  for (std::uint32_t y = 1; y + 1 < size; ++y) {
    for (std::uint32_t x = 1; x + 1 < size; ++x) {
      edgeFirst += between(at(first, x, y)) ? 1 : 0;
      edgeSettled += between(at(settled, x, y)) ? 1 : 0;
      const glm::vec4 reference = at(plain, x, y);
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy) {
        for (int dx = -1; dx <= 1 && uniform; ++dx) uniform = near(at(plain, x + dx, y + dy), reference);
      }
      if (!uniform) continue;
      ++inside;
      lit += Red(reference) ? 1 : 0;
      for (const auto& [name, bytes] : {std::pair{"first", &first}, std::pair{"settled", &settled}}) {
        if (near(at(*bytes, x, y), reference)) continue;
        if (wrong.empty()) {
          wrong = std::string(name) + " resolve at " + std::to_string(x) + "," + std::to_string(y) + ": red " +
                  std::to_string(at(*bytes, x, y).r) + " for " + std::to_string(reference.r);
        }
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << wrong;
  EXPECT_GT(lit, 20u);
  EXPECT_GT(inside, lit);  // the black behind the box as well
  EXPECT_GT(edgeSettled, edgeFirst) << "the history blends the jittered edges";

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*glass);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv
