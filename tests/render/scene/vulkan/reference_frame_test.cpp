// A whole frame on lavapipe compared with a reference picture: a floor and
// two boxes under a shadowed spot light and a point light, rendered through
// Render and the post chain at a fixed exposure, against
// tests/fixtures/render/lit_boxes.png within a small tolerance.
//
// The reference itself is checked for what the scene must show (the spot's
// cone brighter than the floor outside it, the floor outside it still lit
// by the probe, the box's shadow darker than the floor beside it, the red
// box red, nothing above the floor's far edge), so
// that a wrong picture cannot become the reference unnoticed. Remaking it
// after an intended change of the picture: see tests/fixtures/render/README.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "render/output/screenshot.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

// The scene colour as the reference picture stores it: each channel's linear
// value clamped to [0, 1] as a byte (no display curve), alpha left out.
std::vector<std::uint8_t> SceneRgb(const std::vector<std::uint8_t>& pixels, gpu::Format format, std::uint32_t width,
                                   std::uint32_t height) {
  const std::size_t texel = format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
  std::vector<std::uint8_t> out;
  if (pixels.size() < texel * width * height) return out;
  out.reserve(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint8_t* p = pixels.data() + i * texel;
    for (int c = 0; c < 3; ++c) {
      if (texel == 4) {
        out.push_back(p[c]);
        continue;
      }
      const float v = glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
      const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN reads as black
      out.push_back(static_cast<std::uint8_t>(std::lround(unit * 255.0f)));
    }
  }
  return out;
}

// An RGB picture as an opaque RGBA PNG.
std::vector<std::uint8_t> RgbPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return EncodeRgbaPng(width, height, rgba);
}

using test::Floor;

const std::filesystem::path kReference =
    std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/render/lit_boxes.png";

// A closed box of 24 vertices (four per face, facing out), casting shadows.
MeshData Box(const char* name, glm::vec4 colour) {
  MeshData mesh;
  mesh.name = name;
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
  sub.doubleSidedShadow = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
  return mesh;
}

// 8-bit RGB pixels of a picture.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  }
};

Picture LoadPng(const std::filesystem::path& path) {
  Picture p;
  int channels = 0;
  stbi_uc* data = stbi_load(path.string().c_str(), &p.width, &p.height, &channels, 3);
  if (data == nullptr) return p;
  p.rgb.assign(data, data + static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
  stbi_image_free(data);
  return p;
}

using ReferenceFrame = test::SceneVulkanTest;

TEST_F(ReferenceFrame, LitBoxesMatchTheReferencePicture) {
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

  // The default probe, a shadowed spot light from above and a point light
  // beside the red box; a fixed exposure keeps the picture independent of
  // the eye adaptation.
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};
  lighting.filmGrain = 0;
  lighting.distortion = 0;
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

  // Two frames (both slots); the second is the picture.
  for (std::uint32_t frame = 0; frame < 2; ++frame) {
    renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
  }
  ASSERT_EQ(scene.renderedFrames, 2u);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  Picture frame;
  frame.width = 320;
  frame.height = 180;
  frame.rgb = SceneRgb(out, renderer.sceneColour.format, 320, 180);
  ASSERT_EQ(frame.rgb.size(), 320u * 180 * 3);

  if (const char* write = std::getenv("HV_WRITE_REFERENCE"); write != nullptr && write[0] != '\0') {
    std::string error;
    ASSERT_TRUE(WritePngFile(write, RgbPng(320, 180, frame.rgb), error)) << error;
  }

  const Picture reference = LoadPng(kReference);
  ASSERT_EQ(reference.width, 320) << kReference;
  ASSERT_EQ(reference.height, 180);

  // What the scene must show, in the reference and in this frame alike.
  const glm::mat4 vp = scene.CameraViewProjection();
  const auto pixel = [&](const Picture& p, glm::vec3 world) {
    const glm::vec4 clip = vp * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * 320.0f);
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * 180.0f);
    EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 180) << x << "," << y;
    return p.At(std::clamp(x, 0, 319), std::clamp(y, 0, 179));
  };
  for (const Picture* p : {&reference, static_cast<const Picture*>(&frame)}) {
    const char* which = p == &reference ? "reference" : "frame";
    const int cone = pixel(*p, {-1.3f, 0.0f, 0.2f})[0];
    const int shadow = pixel(*p, {1.3f, 0.0f, 0.2f})[0];
    const int outside = pixel(*p, {4.0f, 0.0f, 3.0f})[0];
    EXPECT_GT(cone, outside + 20) << which;
    EXPECT_GT(outside, 10) << which << ": the probe's ambient reaches the whole floor";
    EXPECT_LT(shadow, cone / 2) << which;
    const std::uint8_t* redTop = pixel(*p, {-2.0f, 1.0f, -1.5f});
    EXPECT_GT(redTop[0], redTop[1] + 20) << which;
    // Above the floor's far edge nothing was drawn.
    const std::uint8_t* sky = p->At(160, 2);
    EXPECT_LE(sky[0] + sky[1] + sky[2], 3) << which;
  }

  // The frame against the reference: every channel within 8 levels but for
  // a few edge pixels, and a small mean difference.
  std::size_t far = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < frame.rgb.size(); ++i) {
    const int d = std::abs(static_cast<int>(frame.rgb[i]) - static_cast<int>(reference.rgb[i]));
    far += d > 8 ? 1 : 0;
    sum += d;
  }
  EXPECT_LT(far, frame.rgb.size() / 200) << "channels more than 8 levels off";
  EXPECT_LT(sum / static_cast<double>(frame.rgb.size()), 1.5);

  renderer.DestroyOutputTargets();
  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  scene.ReleaseMesh(*red);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// The subliminal string over a flat (empty, black) scene: with the flash at
// full strength its rectangle shows the text picture, a texture of the texture
// set, upright and in its own colours, and every pixel outside the rectangle
// is what the same frame without the flash has. The grade is neutral and
// bloom off, so the picture's bytes come through within a few levels (the
// output's dither and sharpening).
TEST_F(ReferenceFrame, SubliminalStringShowsItsTextPictureInItsRectangle) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());

  // The text picture: 32 x 16, four columns of colours in the upper half and
  // four others in the lower half, opaque.
  constexpr int kTextWidth = 32, kTextHeight = 16;
  const std::uint8_t kColours[2][4][3] = {{{230, 30, 30}, {30, 220, 40}, {40, 50, 240}, {250, 250, 250}},
                                          {{240, 200, 20}, {20, 210, 220}, {200, 30, 210}, {90, 90, 90}}};
  std::vector<std::uint8_t> text(static_cast<std::size_t>(kTextWidth) * kTextHeight * 4);
  for (int y = 0; y < kTextHeight; ++y) {
    for (int x = 0; x < kTextWidth; ++x) {
      std::uint8_t* t = text.data() + (static_cast<std::size_t>(y) * kTextWidth + x) * 4;
      const std::uint8_t* c = kColours[y / (kTextHeight / 2)][x / (kTextWidth / 4)];
      t[0] = c[0];
      t[1] = c[1];
      t[2] = c[2];
      t[3] = 255;
    }
  }
  const TextureLevel level{kTextWidth, kTextHeight, text.data(), text.size()};
  const std::uint32_t picture =
      textures.Create("test:subliminal_text", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  ASSERT_NE(picture, 0u);

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.grading.gains = {1.0f, 1.0f, 1.0f};
  lighting.grading.startSlope = lighting.grading.endSlope = 1.0f;
  // Without bloom the string's light is its picture's own (the bloom's glow
  // would brighten it by a quarter of the bloom amount).
  scene.renderOptions.toggles.bloom = 0;
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  const std::vector<DrawItem> none;
  const auto shoot = [&](float strength) {
    scene.subliminal = {static_cast<std::int32_t>(picture), 0.5f, 0.5f, strength, 0.2f};
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
      renderer.slotIndex = frame & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, none, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    Picture p;
    p.width = 320;
    p.height = 180;
    p.rgb = SceneRgb(out, renderer.sceneColour.format, 320, 180);
    return p;
  };
  const Picture plain = shoot(0.0f);
  const Picture flash = shoot(1.0f);
  ASSERT_EQ(plain.rgb.size(), 320u * 180 * 3);
  ASSERT_EQ(flash.rgb.size(), plain.rgb.size());

  // A 16:9 output: the string is 0.2 of the height tall and four times as
  // wide, centred: x 32 .. 288, y 72 .. 108.
  constexpr int kLeft = 32, kTop = 72, kWidth = 256, kHeight = 36;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The middle of each colour field, and a point near its corner.
      for (const float inset : {0.5f, 0.2f}) {
        const int x = kLeft + static_cast<int>((static_cast<float>(column) + inset) * kWidth / 4.0f);
        const int y = kTop + static_cast<int>((static_cast<float>(row) + inset) * kHeight / 2.0f);
        const std::uint8_t* got = flash.At(x, y);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(got[c], kColours[row][column][c], 6)
              << "field " << row << "," << column << " channel " << c << " at " << x << "," << y;
        }
      }
    }
  }
  // Outside the rectangle (with a two-pixel margin for the filtered edge)
  // the flash changes nothing.
  int changed = 0;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (x >= kLeft - 2 && x < kLeft + kWidth + 2 && y >= kTop - 2 && y < kTop + kHeight + 2) continue;
      for (int c = 0; c < 3; ++c) changed += std::abs(flash.At(x, y)[c] - plain.At(x, y)[c]) > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(changed, 0);
  renderer.DestroyOutputTargets();
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// Every optional pass of the frame at once, in both pipelines: the filter
// callback's phases and depth copy, subsurface scattering, the subliminal
// string, the backdrop, banding and the object velocity of a moving box,
// with no validation message and a picture that is not black.
TEST_F(ReferenceFrame, OptionalPassesInBothPipelines) {
  for (const bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "enhanced" : "original");
    test::LogCapture log;
    Renderer output;
    TextureManager manager;
    SceneRenderer frames;
    output.UseDevice(device, enhanced, enhanced ? 1 : 0);
    ASSERT_TRUE(manager.Init(device));
    frames.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(frames.Init(output, manager));
    output.SetOutputSize(320, 180);
    ASSERT_TRUE(output.EnsureOutputTargets());
    std::unique_ptr<GpuMesh> floor = frames.UploadMesh(Floor());
    std::unique_ptr<GpuMesh> box = frames.UploadMesh(Box("box", {1, 1, 1, 1}));
    ASSERT_TRUE(floor && box);
    std::vector<DrawItem> items(2);
    items[0].mesh = floor.get();
    items[1].mesh = box.get();
    items[1].modelKey = 7;  // kept across frames: it gets a previous transform
    SceneLighting lighting = frames.DefaultLighting();
    lighting.valid = 1;
    lighting.banding = 1;
    lighting.subsurface = 1;
    lighting.shutter = 0.01f;
    SceneLight point;
    point.name = "point";
    point.position = {0, 2, 0};
    point.colour = glm::vec3(10.0f);
    point.outerRange = 6.0f;
    lighting.lights.push_back(point);
    frames.subliminal = {31, 0.5f, 0.5f, 0.7f, 0.2f};  // the white built-in image
    frames.backdrop.slot = static_cast<std::int32_t>(TextureManager::kFlatNormal);  // a texture of the set
    frames.backdrop.values[0] = 0.5f;
    int filterCalls = 0;
    frames.filterEffects = [&](const SceneFilterContext& c) {
      filterCalls += c.commandList != nullptr && c.depthView != 0 ? 1 : 0;
    };
    Camera camera;
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
      items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * static_cast<float>(frame), 0.5f, 0.0f));
      output.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        output.UseCommandList(&list);
        frames.Render(camera, items, lighting, 1.0f / 60.0f);
        output.UseCommandList(nullptr);
      });
    }
    EXPECT_EQ(frames.renderedFrames, 3u);
    EXPECT_EQ(filterCalls, 6);  // two phases a frame
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(device->ReadImage(output.sceneColour, out));
    const std::vector<std::uint8_t> rgb =
        SceneRgb(out, output.sceneColour.format, 320, 180);
    ASSERT_EQ(rgb.size(), 320u * 180 * 3);
    EXPECT_GT(*std::max_element(rgb.begin(), rgb.end()), 32);
    output.DestroyOutputTargets();
    frames.ReleaseMesh(*floor);
    frames.ReleaseMesh(*box);
    frames.Shutdown();
    manager.Release();
    EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace hv
