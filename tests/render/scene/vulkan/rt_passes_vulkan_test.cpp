// The ray-traced passes on lavapipe with ray queries and the validation
// layer: a floor, a blue box, a red wall, a small block and a spot light
// (with a point light beside the camera), rendered at 320 x 180 through
// Render and the post chain with the ray-tracing switches of hv.ini, each
// picture read back and written to rt_pictures/<name>.png in the working
// folder for a person to look at (<name>_no_indexing.png from the run with
// descriptor indexing hidden, which shares that folder).
//
// Every picture is checked against what a ray cast on the CPU puts where:
// the box's shadow edge from the spot (traced, soft, shadow-mapped and of
// the Full tier), the contact shadow beside the block, the occlusion along
// the box's foot, the box mirrored in the polished floor, and the wall's
// colour bounced onto the floor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "display/scoped_env.h"
#include "gpu/vulkan/device.h"
#include "render/graphics/graphics_settings_apply.h"
#include "render/output/renderer.h"
#include "render/output/screenshot.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "support/common/test_driver.h"
#include "support/vulkan/scene_vulkan.h"
#include "support/vulkan/sync_validation.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The scene's solids as axis-aligned boxes, for the CPU ray casts.
struct Aabb {
  glm::vec3 lo;
  glm::vec3 hi;
};
constexpr Aabb kBox{{0.1f, 0.0f, -0.5f}, {1.1f, 1.0f, 0.5f}};
constexpr Aabb kWall{{-2.3f, 0.0f, -3.0f}, {-2.1f, 2.5f, 3.0f}};
constexpr Aabb kBlock{{-1.65f, 0.0f, 1.35f}, {-1.35f, 0.3f, 1.65f}};
// The textured board: a quad in the plane z = kBoard.lo.z facing the
// camera, its texture red over its left half and green over its right.
constexpr Aabb kBoard{{-1.7f, 0.0f, -2.0f}, {-0.3f, 1.2f, -2.0f}};
// The cut-out board: a level quad under the spot, its texture clear over
// its -x half and solid over its +x half.
constexpr Aabb kCutout{{-1.3f, 1.5f, -0.6f}, {-0.5f, 1.5f, 0.6f}};
constexpr glm::vec3 kSpot{-1.5f, 4.0f, 0.0f};
constexpr glm::vec3 kPoint{-1.9f, 1.1f, 1.5f};

// The ray's entry distance into the box, if it enters it within (0, tMax).
std::optional<float> RayBox(const glm::vec3& o, const glm::vec3& d, const Aabb& b, float tMax) {
  float t0 = 1e-4f;
  float t1 = tMax;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(d[a]) < 1e-9f) {
      if (o[a] < b.lo[a] || o[a] > b.hi[a]) return std::nullopt;
      continue;
    }
    float n = (b.lo[a] - o[a]) / d[a];
    float f = (b.hi[a] - o[a]) / d[a];
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return std::nullopt;
  }
  return t0;
}

// Whether the segment from a floor point to the light passes through a box.
bool CpuShadowed(const glm::vec3& p, const glm::vec3& light, const std::vector<Aabb>& boxes) {
  const glm::vec3 d = light - p;
  for (const Aabb& b : boxes) {
    if (RayBox(p, d, b, 1.0f)) return true;
  }
  return false;
}

// A closed box of 24 vertices (four per face, facing out) over `b`.
MeshData Box(const char* name, glm::vec4 colour, const Aabb& b) {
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
        v.position = (b.lo + b.hi) * 0.5f + (b.hi - b.lo) * 0.5f * (n + u * k.x + w * k.y);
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
  mesh.boundsMin = b.lo;
  mesh.boundsMax = b.hi;
  return mesh;
}

// The board as one double-sided quad, white, u running along x.
MeshData Board() {
  MeshData mesh;
  mesh.name = "board";
  for (const glm::vec2 k : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
    Vertex v;
    v.position = glm::vec3(glm::mix(kBoard.lo.x, kBoard.hi.x, k.x), glm::mix(kBoard.lo.y, kBoard.hi.y, k.y), kBoard.lo.z);
    v.normal = {0.0f, 0.0f, 1.0f};
    v.color = glm::vec4(1.0f);
    v.uv0 = {k.x, 1.0f - k.y};
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  sub.doubleSided = 1;
  sub.doubleSidedShadow = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = kBoard.lo;
  mesh.boundsMax = kBoard.hi;
  return mesh;
}

// The cut-out board as one double-sided level quad, white, u running
// along x.
MeshData CutoutBoard() {
  MeshData mesh;
  mesh.name = "cutout";
  for (const glm::vec2 k : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
    Vertex v;
    v.position = glm::vec3(glm::mix(kCutout.lo.x, kCutout.hi.x, k.x), kCutout.lo.y, glm::mix(kCutout.lo.z, kCutout.hi.z, k.y));
    v.normal = {0.0f, 1.0f, 0.0f};
    v.color = glm::vec4(1.0f);
    v.uv0 = {k.x, k.y};
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 2, 1, 0, 3, 2};
  SubMesh sub;
  sub.indexCount = 6;
  sub.doubleSided = 1;
  sub.doubleSidedShadow = 1;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = kCutout.lo;
  mesh.boundsMax = kCutout.hi;
  return mesh;
}

// A picture as 8-bit linear RGB (the scene colour clamped to [0, 1]).
struct Picture {
  std::vector<std::uint8_t> rgb;
  glm::mat4 viewProjection{1.0f};
  bool Empty() const { return rgb.size() != std::size_t{kWidth} * kHeight * 3; }
  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
  }
  // The pixel under a world point; none outside the picture.
  std::optional<glm::ivec2> PixelOf(const glm::vec3& world) const {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    if (clip.w <= 0.0f) return std::nullopt;
    const int x = static_cast<int>(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth));
    const int y = static_cast<int>(std::floor((clip.y / clip.w * 0.5f + 0.5f) * kHeight));
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return std::nullopt;
    return glm::ivec2(x, y);
  }
  // One channel under a world point (-1 outside).
  int Channel(const glm::vec3& world, int c) const {
    const std::optional<glm::ivec2> p = PixelOf(world);
    return p ? At(p->x, p->y)[c] : -1;
  }
  // The camera ray through a pixel's centre.
  void Ray(int x, int y, glm::vec3& origin, glm::vec3& dir) const {
    const glm::mat4 inverse = glm::inverse(viewProjection);
    const glm::vec2 ndc((static_cast<float>(x) + 0.5f) / kWidth * 2.0f - 1.0f,
                        (static_cast<float>(y) + 0.5f) / kHeight * 2.0f - 1.0f);
    glm::vec4 a = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    glm::vec4 b = inverse * glm::vec4(ndc, 0.01f, 1.0f);
    origin = glm::vec3(a) / a.w;
    dir = glm::normalize(glm::vec3(b) / b.w - origin);
  }
};

std::vector<std::uint8_t> SceneRgb(const std::vector<std::uint8_t>& pixels, gpu::Format format) {
  const std::size_t texel = format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
  std::vector<std::uint8_t> out;
  if (pixels.size() < texel * kWidth * kHeight) return out;
  out.reserve(std::size_t{kWidth} * kHeight * 3);
  for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
    const std::uint8_t* p = pixels.data() + i * texel;
    for (int c = 0; c < 3; ++c) {
      if (texel == 4) {
        out.push_back(p[c]);
        continue;
      }
      const float v = glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
      const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
      out.push_back(static_cast<std::uint8_t>(std::lround(unit * 255.0f)));
    }
  }
  return out;
}

// Where a picture goes. A test runs a second time with descriptor indexing
// hidden (the "no_indexing:" run), in the same working folder and perhaps at
// the same time: that run's pictures have names of their own, so that
// neither run's write of a picture meets the other's.
std::filesystem::path PictureFile(const std::string& name) {
  const char* run = test::DescriptorIndexingHidden() ? "_no_indexing" : "";
  return std::filesystem::path("rt_pictures") / (name + run + ".png");
}

TEST(RtPictureFile, TheRunWithIndexingHiddenHasNamesOfItsOwn) {
  struct Case {
    const char* hide;  // the switch's value, null for unset
    const char* file;
  };
  for (const Case& c : {Case{nullptr, "rt_pictures/reflections_board.png"},
                        Case{"0", "rt_pictures/reflections_board.png"},
                        Case{"1", "rt_pictures/reflections_board_no_indexing.png"}}) {
    const test::ScopedEnv hide(test::kHideIndexingVariable, c.hide);
    EXPECT_EQ(PictureFile("reflections_board"), std::filesystem::path(c.file)) << (c.hide ? c.hide : "unset");
  }
}

void WritePicture(const std::string& name, const Picture& picture) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(picture.rgb.size() / 3 * 4);
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
  }
  std::error_code ec;
  std::filesystem::create_directories("rt_pictures", ec);
  std::string error;
  EXPECT_TRUE(WritePngFile(PictureFile(name), EncodeRgbaPng(kWidth, kHeight, rgba), error))
      << error;
}

// What a picture's scene holds.
struct SceneSetup {
  std::string ini;            // hv.ini text of the run
  bool spot = true;           // the spot light over the box
  float spotStrength = 48.0f;
  bool point = true;          // the point light beside the camera
  bool mirrorFloor = false;   // the floor's material reflects
  bool mirrorWall = false;    // the wall's material reflects
  // The floor's material sits 256 records past one of the other kind (plain
  // past a polished one, polished past a plain one): the low eight bits of
  // the two indices agree.
  bool floorPast256 = false;
  float boxEmissive = 0.0f;   // the box's own light
  bool board = false;         // the textured board behind the block
  bool whiteBoard = false;    // the board's texture white all over instead
  bool cutout = false;        // the cut-out board under the spot
  int frames = 2;
  glm::vec3 eye{0.0f, 5.0f, 7.0f};
  // Called before each frame with its number: may move the camera.
  std::function<void(int, Camera&)> beforeFrame;
  // Called before each frame with its number: may change the lighting
  // (which starts as the renderer's default with the lights above).
  std::function<void(int, SceneLighting&)> lightingFor;
  std::function<void(SceneRenderer&)> tune;
  std::function<void(SceneRenderer&)> beforeInit;  // before the renderer starts
  std::vector<int> captureFrames;   // frames (from 1) whose pictures go to `captures`
  std::vector<Picture>* captures = nullptr;
  // Called after the last frame, before anything is released.
  std::function<void(SceneRenderer&)> afterFrames;
};

// The ray-tracing device of the tests: lavapipe with ray queries, made for
// the suite.
struct RtDevice {
  test::TestContext context;
  std::unique_ptr<gpu::vk::Device> device;
};

class RtPasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = std::make_unique<RtDevice>();
    made->context.context.rayQueriesWanted = true;
    if (!made->context.Create() || !made->context.context.rayQueriesEnabled) return;
    made->device = std::make_unique<gpu::vk::Device>(made->context.context);
    shared_ = std::move(made);
  }
  static void TearDownTestSuite() {
    if (shared_ == nullptr) return;
    shared_->device.reset();
    shared_->context.Destroy();
    shared_.reset();
  }
  void SetUp() override {
    rt = shared_.get();
    if (rt == nullptr) GTEST_SKIP() << "no lavapipe device with ray queries";
    rt->context.recorder.Take();
  }
  void TearDown() override {
    if (rt == nullptr) return;
    rt->device->WaitIdle();
    EXPECT_THAT(rt->context.recorder.Take(), ::testing::IsEmpty());
  }

  // Renders the scene with a renderer of its own; the last frame's picture.
  Picture Render(const SceneSetup& setup, std::vector<std::string>* infoLines = nullptr) {
    test::LogCapture log;
    Picture picture;
    gpu::Device& device = *rt->device;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    if (!textures.Init(&device)) {
      ADD_FAILURE() << "texture manager";
      return picture;
    }
    SceneRenderer scene;
    IniValues values;
    ReadIniText(values, "[graphics]\nshadow_quality = 1\nbloom = 0\ndepth_of_field = 0\nmotion_blur = 0\n"
                        "camera_motion_blur = 0\nlens_distortion = 0\nfilm_grain = 0\nlens_ghosts = 0\n" +
                            setup.ini);
    Settings settings;
    ApplyIniValues(values, settings);
    GraphicsSummaryTexts last;
    ApplyGraphicsSettings(settings, scene, false, nullptr, last);
    scene.options.graphics.shadow_quality = 1;
    if (setup.beforeInit) setup.beforeInit(scene);
    if (!scene.Init(renderer, textures)) {
      ADD_FAILURE() << "scene renderer";
      textures.Release();
      return picture;
    }
    ApplyGraphicsSettings(settings, scene, false, nullptr, last);
    if (setup.tune) setup.tune(scene);
    renderer.SetOutputSize(kWidth, kHeight);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
    std::unique_ptr<GpuMesh> box = scene.UploadMesh(Box("box", {0.25f, 0.35f, 1.0f, 1.0f}, kBox));
    std::unique_ptr<GpuMesh> wall = scene.UploadMesh(Box("wall", {0.9f, 0.12f, 0.08f, 1.0f}, kWall));
    std::unique_ptr<GpuMesh> block = scene.UploadMesh(Box("block", {0.8f, 0.8f, 0.8f, 1.0f}, kBlock));
    EXPECT_TRUE(floor && box && wall && block);
    std::unique_ptr<GpuMesh> board;
    if (setup.board) {
      std::vector<std::uint8_t> texels;
      for (int i = 0; i < 16; ++i) {
        const std::uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, white[4] = {255, 255, 255, 255};
        const std::uint8_t* texel = setup.whiteBoard ? white : i % 8 < 4 ? red : green;
        texels.insert(texels.end(), texel, texel + 4);
      }
      const TextureLevel level{8, 2, texels.data(), texels.size()};
      MaterialRecord record;
      record.baseTexture = textures.Create("test:red_green", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
      EXPECT_NE(record.baseTexture, 0u);
      boardMaterial = textures.AddMaterial(record);
      textures.FlushMaterialTable();
      board = scene.UploadMesh(Board());
      EXPECT_TRUE(board);
    }
    std::unique_ptr<GpuMesh> cutout;
    std::uint32_t cutoutMaterial = 0;
    if (setup.cutout) {
      std::vector<std::uint8_t> texels;
      for (int i = 0; i < 16; ++i) {
        const std::uint8_t clear[4] = {255, 255, 255, 0}, solid[4] = {255, 255, 255, 255};
        texels.insert(texels.end(), i % 8 < 4 ? clear : solid, (i % 8 < 4 ? clear : solid) + 4);
      }
      const TextureLevel level{8, 2, texels.data(), texels.size()};
      MaterialRecord record;
      record.baseTexture = textures.Create("test:cutout", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
      EXPECT_NE(record.baseTexture, 0u);
      cutoutMaterial = textures.AddMaterial(record);
      textures.FlushMaterialTable();
      cutout = scene.UploadMesh(CutoutBoard());
      EXPECT_TRUE(cutout);
    }
    if (floor && box && wall && block) {
      std::vector<DrawItem> items(4);
      items[0].mesh = floor.get();
      items[1].mesh = box.get();
      items[2].mesh = wall.get();
      items[3].mesh = block.get();
      items[1].emissive = setup.boxEmissive;
      if (board) {
        DrawItem& b = items.emplace_back();
        b.mesh = board.get();
        b.materialOverride = static_cast<std::int32_t>(boardMaterial);
      }
      if (cutout) {
        DrawItem& c = items.emplace_back();
        c.mesh = cutout.get();
        c.materialOverride = static_cast<std::int32_t>(cutoutMaterial);
      }
      MaterialRecord polished;
      polished.color = glm::vec4(1.0f);
      polished.flags = kMaterialIncidenceColor;
      polished.incidenceRoughness = 0.0f;
      MaterialRecord plainRecord;
      plainRecord.color = glm::vec4(1.0f);
      if (setup.floorPast256) {
        const std::uint32_t first = textures.AddMaterial(setup.mirrorFloor ? plainRecord : polished);
        while (textures.AddMaterial(plainRecord) + 1 < first + 256u) {
        }
        const std::uint32_t floorMaterial = textures.AddMaterial(setup.mirrorFloor ? polished : plainRecord);
        EXPECT_EQ(floorMaterial, first + 256u);
        items[0].materialOverride = static_cast<std::int32_t>(floorMaterial);
      } else if (setup.mirrorFloor) {
        items[0].materialOverride = static_cast<std::int32_t>(textures.AddMaterial(polished));
      }
      if (setup.mirrorWall) items[2].materialOverride = static_cast<std::int32_t>(textures.AddMaterial(polished));
      SceneLighting lighting = scene.DefaultLighting();
      lighting.valid = 1;
      lighting.fixedExposure = 1;
      lighting.fixedEv = 0.0f;
      lighting.addExpComp = {0.0f, 0.0f, 0.0f};
      lighting.filmGrain = 0;
      lighting.distortion = 0;
      lighting.localReflections = 1;
      if (setup.spot) {
        SceneLight spot;
        spot.name = "spot";
        spot.spot = 1;
        spot.castShadow = 1;
        spot.position = kSpot;
        spot.direction = {0, -1, 0};
        spot.up = {0, 0, 1};
        spot.colour = glm::vec3(setup.spotStrength);
        spot.coneCosine = 0.3f;
        spot.coneScale = 3.0f;
        spot.shadowConeAngle = 1.9f;
        spot.innerRange = 0.1f;
        spot.outerRange = 10.0f;
        spot.sourceSize = 0.6f;
        lighting.lights.push_back(spot);
      }
      if (setup.point) {
        SceneLight point;
        point.name = "point";
        point.position = kPoint;
        point.colour = glm::vec3(6.0f);
        point.outerRange = 6.0f;
        lighting.lights.push_back(point);
      }
      Camera camera;
      camera.position = setup.eye;
      camera.pitch = -0.62f;
      camera.fieldOfView = 1.0f;
      camera.nearPlane = 0.1f;
      for (int frame = 0; frame < setup.frames; ++frame) {
        if (setup.beforeFrame) setup.beforeFrame(frame, camera);
        if (setup.lightingFor) setup.lightingFor(frame, lighting);
        renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
        device.Submit([&](gpu::CommandList& list) {
          renderer.UseCommandList(&list);
          scene.Render(camera, items, lighting, 1.0f / 60.0f);
          renderer.UseCommandList(nullptr);
        });
        if (setup.captures != nullptr &&
            std::find(setup.captureFrames.begin(), setup.captureFrames.end(), frame + 1) != setup.captureFrames.end()) {
          std::vector<std::uint8_t> shot;
          EXPECT_TRUE(device.ReadImage(renderer.sceneColour, shot));
          Picture p;
          p.rgb = SceneRgb(shot, renderer.sceneColour.format);
          p.viewProjection = scene.CameraViewProjection();
          setup.captures->push_back(std::move(p));
        }
      }
      EXPECT_EQ(scene.renderedFrames, static_cast<std::uint32_t>(setup.frames));
      if (setup.afterFrames) setup.afterFrames(scene);
      std::vector<std::uint8_t> out;
      EXPECT_TRUE(device.ReadImage(renderer.sceneColour, out));
      picture.rgb = SceneRgb(out, renderer.sceneColour.format);
      picture.viewProjection = scene.CameraViewProjection();
      renderer.DestroyOutputTargets();
      scene.ReleaseMesh(*floor);
      scene.ReleaseMesh(*box);
      scene.ReleaseMesh(*wall);
      scene.ReleaseMesh(*block);
    }
    if (board) scene.ReleaseMesh(*board);
    if (cutout) scene.ReleaseMesh(*cutout);
    scene.Shutdown();
    textures.Release();
    EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
    if (infoLines != nullptr) *infoLines = log.Lines("info");
    return picture;
  }

  RtDevice* rt = nullptr;
  std::uint32_t boardMaterial = 0;
  static std::unique_ptr<RtDevice> shared_;

 public:
  Picture RenderFor(const SceneSetup& setup, std::vector<std::string>* infoLines) { return Render(setup, infoLines); }
};
std::unique_ptr<RtDevice> RtPasses::shared_;

// The box's shadow edge beyond the box along the floor lines z = -0.3 to
// 0.3 (the same edge for all: the box's top edge runs along z): where the
// mean red level of the lines turns from shadow to lit (half way between
// the two levels) and where the CPU ray cast from the spot puts it, as
// distances in pixels along the projected line z = 0; and the width of the
// half-lit band (levels 20 % to 80 % of the way), in steps of 0.01 units.
struct Edge {
  float picture = -1.0f;
  float cpu = -1.0f;
  int shadowLevel = 0;
  int litLevel = 0;
  int band = 0;
};

Edge ShadowEdge(const Picture& p) {
  Edge e;
  const std::vector<Aabb> casters{kBox, kWall, kBlock};
  std::vector<float> xs;
  std::vector<float> levels;
  for (float x = 1.15f; x <= 3.2f; x += 0.01f) {
    float sum = 0.0f;
    int n = 0;
    for (float z : {-0.3f, -0.15f, 0.0f, 0.15f, 0.3f}) {
      const int v = p.Channel({x, 0.0f, z}, 0);
      if (v < 0) continue;
      sum += static_cast<float>(v);
      ++n;
    }
    if (n == 0) continue;
    xs.push_back(x);
    levels.push_back(sum / static_cast<float>(n));
  }
  if (xs.empty()) return e;
  double shadowSum = 0, litSum = 0;
  int shadowCount = 0, litCount = 0;
  std::optional<float> cpuEdge;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const bool shadowed = CpuShadowed({xs[i], 0.0f, 0.0f}, kSpot, casters);
    if (!shadowed && !cpuEdge) cpuEdge = xs[i];
    if (shadowed && xs[i] < 1.6f) {
      shadowSum += levels[i];
      ++shadowCount;
    }
    if (!shadowed && xs[i] > 2.6f && xs[i] < 2.9f) {
      litSum += levels[i];
      ++litCount;
    }
  }
  if (shadowCount == 0 || litCount == 0 || !cpuEdge) return e;
  e.shadowLevel = static_cast<int>(shadowSum / shadowCount);
  e.litLevel = static_cast<int>(litSum / litCount);
  const float range = static_cast<float>(e.litLevel - e.shadowLevel);
  const float half = static_cast<float>(e.shadowLevel) + 0.5f * range;
  const float lo = static_cast<float>(e.shadowLevel) + 0.2f * range;
  const float hi = static_cast<float>(e.shadowLevel) + 0.8f * range;
  const glm::vec4 start = p.viewProjection * glm::vec4(xs.front(), 0.0f, 0.0f, 1.0f);
  const auto along = [&](float x) {
    const glm::vec4 clip = p.viewProjection * glm::vec4(x, 0.0f, 0.0f, 1.0f);
    const glm::vec2 d = glm::vec2(clip) / clip.w - glm::vec2(start) / start.w;
    return glm::length(d * 0.5f * glm::vec2(kWidth, kHeight));
  };
  e.cpu = along(*cpuEdge);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (e.picture < 0.0f && xs[i] > 1.3f && levels[i] >= half) e.picture = along(xs[i]);
    if (xs[i] > 1.3f && levels[i] > lo && levels[i] < hi) ++e.band;
  }
  return e;
}

constexpr const char* kTraced = "[raytracing]\nshadows = 1\n";

TEST_F(RtPasses, TracedShadowsFallWhereTheCpuRayCastPutsThem) {
  SceneSetup setup;
  setup.ini = kTraced;
  setup.point = false;
  const Picture traced = Render(setup);
  ASSERT_FALSE(traced.Empty());
  WritePicture("traced_shadows", traced);
  setup.ini = "[raytracing]\nshadows = 0\n";
  const Picture mapped = Render(setup);
  ASSERT_FALSE(mapped.Empty());
  WritePicture("shadow_map", mapped);
  setup.ini = "[raytracing]\nshadows = 2\n";
  const Picture soft = Render(setup);
  ASSERT_FALSE(soft.Empty());
  WritePicture("soft_shadows", soft);

  const Edge t = ShadowEdge(traced);
  const Edge m = ShadowEdge(mapped);
  const Edge s = ShadowEdge(soft);
  // The shadow is darker than the lit floor by a clear margin.
  EXPECT_GT(t.litLevel, t.shadowLevel + 60) << t.litLevel << " " << t.shadowLevel;
  EXPECT_LT(t.shadowLevel * 2, t.litLevel);
  // Its edge where the CPU puts it: within 3 pixels traced, within 6 with
  // the shadow map (its texels and bias).
  EXPECT_NEAR(t.picture, t.cpu, 3.0f);
  EXPECT_NEAR(m.picture, m.cpu, 6.0f);
  EXPECT_GT(m.litLevel, m.shadowLevel + 40);
  // Soft shadows widen the edge into a band of half-lit pixels.
  EXPECT_NEAR(s.picture, s.cpu, 4.0f);
  EXPECT_GE(s.band, 2 * t.band + 8) << "soft " << s.band << " hard " << t.band;
}

TEST_F(RtPasses, ContactShadowsDarkenTheFloorBesideTheBlock) {
  SceneSetup setup;
  setup.spot = false;  // the point light alone: no shadow maps for it
  setup.ini = "[raytracing]\ncontact_shadows = 0\n";
  const Picture plain = Render(setup);
  setup.ini = "[raytracing]\ncontact_shadows = 1\n";
  const Picture contact = Render(setup);
  ASSERT_FALSE(plain.Empty() || contact.Empty());
  WritePicture("contact_off", plain);
  WritePicture("contact_on", contact);
  // Behind the block seen from the light: the CPU cast says the block is
  // in the way, well within the contact reach.
  const glm::vec3 behind(-1.28f, 0.0f, 1.5f);
  ASSERT_TRUE(CpuShadowed(behind, kPoint, {kBlock}));
  const glm::vec3 open(-1.5f, 0.0f, 2.3f);
  ASSERT_FALSE(CpuShadowed(open, kPoint, {kBlock, kBox, kWall}));
  const int plainBehind = plain.Channel(behind, 0), contactBehind = contact.Channel(behind, 0);
  EXPECT_GT(plainBehind, 30);
  EXPECT_LT(contactBehind, plainBehind * 2 / 3) << plainBehind << " -> " << contactBehind;
  EXPECT_NEAR(contact.Channel(open, 0), plain.Channel(open, 0), 3);
}

TEST_F(RtPasses, TracedOcclusionDarkensTheBoxFootAndRestartsAfterAJump) {
  SceneSetup setup;
  setup.spot = false;
  setup.point = false;  // the probe's ambient alone
  setup.frames = 4;
  // The screen-space occlusion off: only the traced occlusion may darken
  // the foot, so that the picture without it shows the foot unoccluded.
  setup.tune = [](SceneRenderer& s) {
    s.renderOptions.aoFrames = 4.0f;
    s.renderOptions.toggles.occlusion = 0;
  };
  setup.ini = "[raytracing]\nambient_occlusion = 0\n";
  const Picture off = Render(setup);
  setup.ini = "[raytracing]\nambient_occlusion = 1\n";
  const Picture on = Render(setup);
  ASSERT_FALSE(off.Empty() || on.Empty());
  WritePicture("occlusion_off", off);
  WritePicture("occlusion_on", on);
  const glm::vec3 foot(0.6f, 0.0f, 0.56f);  // before the box's face to the camera
  const glm::vec3 open(2.8f, 0.0f, 2.5f);
  EXPECT_NEAR(off.Channel(foot, 1), off.Channel(open, 1), 2);
  EXPECT_GT(on.Channel(open, 1), 10);
  EXPECT_LT(on.Channel(foot, 1) * 10, on.Channel(open, 1) * 8) << on.Channel(foot, 1) << " " << on.Channel(open, 1);
  EXPECT_NEAR(on.Channel(open, 1), off.Channel(open, 1), 3);
  const glm::vec3 wallFoot(-2.05f, 0.0f, -1.0f);
  EXPECT_LT(on.Channel(wallFoot, 1) * 10, on.Channel(open, 1) * 8) << on.Channel(wallFoot, 1) << " " << off.Channel(wallFoot, 1);

  // A camera that jumps 3.5 units after four frames settles within the four
  // history frames to the picture of a camera that started there.
  SceneSetup jump = setup;
  jump.frames = 8;
  jump.eye = {3.5f, 5.0f, 7.0f};
  jump.beforeFrame = [](int frame, Camera& camera) {
    if (frame == 4) camera.position = {0.0f, 5.0f, 7.0f};
  };
  const Picture jumped = Render(jump);
  ASSERT_FALSE(jumped.Empty());
  WritePicture("occlusion_after_jump", jumped);
  double sum = 0.0;
  for (std::size_t i = 0; i < on.rgb.size(); ++i) sum += std::abs(on.rgb[i] - jumped.rgb[i]);
  EXPECT_LT(sum / static_cast<double>(on.rgb.size()), 1.0);
  EXPECT_NEAR(jumped.Channel(foot, 1), on.Channel(foot, 1), 4);
}

// The option's "Ray traced" choice turns on the screen-space switch too:
// the foot's ambient is darkened once, by the traced occlusion, as much as
// with the traced occlusion alone; the screen-space choice alone still
// darkens it.
TEST_F(RtPasses, TracedOcclusionChoiceDarkensTheAmbientOnceNotTwice) {
  SceneSetup setup;
  setup.spot = false;
  setup.point = false;  // the probe's ambient alone
  setup.frames = 4;
  setup.tune = [](SceneRenderer& s) { s.renderOptions.aoFrames = 4.0f; };
  setup.ini = "[graphics]\nambient_occlusion = 0\n[raytracing]\nambient_occlusion = 0\n";
  const Picture off = Render(setup);
  setup.ini = "[graphics]\nambient_occlusion = 1\n[raytracing]\nambient_occlusion = 0\n";
  const Picture screen = Render(setup);
  setup.ini = "[graphics]\nambient_occlusion = 0\n[raytracing]\nambient_occlusion = 1\n";
  const Picture traced = Render(setup);
  setup.ini = "[graphics]\nambient_occlusion = 1\n[raytracing]\nambient_occlusion = 1\n";
  const Picture chosen = Render(setup);
  ASSERT_FALSE(off.Empty() || screen.Empty() || traced.Empty() || chosen.Empty());
  WritePicture("occlusion_screen_space", screen);
  WritePicture("occlusion_ray_traced_choice", chosen);
  const glm::vec3 foot(0.6f, 0.0f, 0.56f);
  const glm::vec3 open(2.8f, 0.0f, 2.5f);
  ASSERT_GT(off.Channel(foot, 1), 10);
  EXPECT_LT(screen.Channel(foot, 1), off.Channel(foot, 1)) << "the screen-space choice darkens the foot";
  EXPECT_LT(traced.Channel(foot, 1) * 10, traced.Channel(open, 1) * 8);
  EXPECT_NEAR(chosen.Channel(foot, 1), traced.Channel(foot, 1), 2)
      << "traced alone " << traced.Channel(foot, 1) << ", screen-space alone " << screen.Channel(foot, 1);
  EXPECT_NEAR(chosen.Channel(open, 1), traced.Channel(open, 1), 2);
  double sum = 0.0;
  for (std::size_t i = 0; i < chosen.rgb.size(); ++i) sum += std::abs(chosen.rgb[i] - traced.rgb[i]);
  EXPECT_LT(sum / static_cast<double>(chosen.rgb.size()), 0.5);
}

// What the CPU mirror ray of each pixel of the floor meets: -1 not floor
// (or the camera ray meets a solid first), 0 nothing, 1 the box, 2 the wall
// or the block.
std::vector<int> MirrorKinds(const Picture& picture) {
  const std::vector<Aabb> solids{kBox, kWall, kBlock};
  std::vector<int> kind(std::size_t{kWidth} * kHeight, -1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      glm::vec3 o, d;
      picture.Ray(x, y, o, d);
      if (d.y >= -1e-4f) continue;
      const float t = -o.y / d.y;
      bool blocked = false;
      for (const Aabb& b : solids) blocked = blocked || RayBox(o, d, b, t - 1e-3f).has_value();
      const glm::vec3 f = o + d * t;
      if (blocked || std::fabs(f.x) > 4.9f || std::fabs(f.z) > 4.9f) continue;
      const glm::vec3 r(d.x, -d.y, d.z);
      std::optional<float> box = RayBox(f, r, kBox, 100.0f);
      std::optional<float> other;
      for (const Aabb* b : {&kWall, &kBlock}) {
        if (auto h = RayBox(f, r, *b, 100.0f); h && (!other || *h < *other)) other = h;
      }
      kind[static_cast<std::size_t>(y) * kWidth + x] = box && (!other || *box < *other) ? 1 : other ? 2 : 0;
    }
  }
  return kind;
}

// The floor pixels whose mirror rays meet the box (and the blue box shows
// in `reflecting` over `plain`: 6 levels more blue, more blue than red)
// and those whose mirror rays meet nothing (and keep `plain`'s colour
// within 2 levels); pixels near a change of what the rays meet are left
// out.
struct MirrorCount {
  int boxPixels = 0, boxSeen = 0, clearPixels = 0, clearKept = 0;
};

MirrorCount CountMirror(const Picture& plain, const Picture& reflecting) {
  const std::vector<int> kind = MirrorKinds(reflecting);
  MirrorCount c;
  for (int y = 2; y < kHeight - 2; ++y) {
    for (int x = 2; x < kWidth - 2; ++x) {
      const int k = kind[static_cast<std::size_t>(y) * kWidth + x];
      if (k != 0 && k != 1) continue;
      bool uniform = true;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) uniform = uniform && kind[static_cast<std::size_t>(y + dy) * kWidth + x + dx] == k;
      }
      if (!uniform) continue;
      const int blue = reflecting.At(x, y)[2] - plain.At(x, y)[2];
      const int red = reflecting.At(x, y)[0] - plain.At(x, y)[0];
      if (k == 1) {
        ++c.boxPixels;
        c.boxSeen += blue >= 6 && blue > red ? 1 : 0;
      } else {
        ++c.clearPixels;
        c.clearKept += std::abs(blue) <= 2 && std::abs(red) <= 2 ? 1 : 0;
      }
    }
  }
  return c;
}

TEST_F(RtPasses, TracedReflectionsShowTheBoxWhereTheMirrorRayMeetsIt) {
  SceneSetup setup;
  setup.mirrorFloor = true;
  setup.ini = "[graphics]\nreflections = 0\n";
  const Picture plain = Render(setup);
  setup.ini = "[graphics]\nreflections = 1\n[raytracing]\nreflections = 1\n";
  const Picture mirrored = Render(setup);
  ASSERT_FALSE(plain.Empty() || mirrored.Empty());
  WritePicture("reflections_off", plain);
  WritePicture("reflections_on", mirrored);
  const MirrorCount c = CountMirror(plain, mirrored);
  ASSERT_GT(c.boxPixels, 100);
  ASSERT_GT(c.clearPixels, 1000);
  EXPECT_GT(c.boxSeen * 10, c.boxPixels * 9) << c.boxSeen << " of " << c.boxPixels;
  EXPECT_GT(c.clearKept * 100, c.clearPixels * 97) << c.clearKept << " of " << c.clearPixels;
}

// The screen-space reflections, without ray tracing: the polished floor
// shows the box where its mirror ray meets it, and nothing is added where
// the mirror ray meets nothing.
TEST_F(RtPasses, LocalReflectionsShowTheBoxInThePolishedFloorWithoutRayTracing) {
  SceneSetup setup;
  setup.mirrorFloor = true;
  setup.ini = "[graphics]\nreflections = 0\n";
  const Picture plain = Render(setup);
  setup.ini = "[graphics]\nreflections = 1\n[raytracing]\nreflections = 0\n";
  const Picture mirrored = Render(setup);
  ASSERT_FALSE(plain.Empty() || mirrored.Empty());
  WritePicture("local_reflections_on", mirrored);
  const MirrorCount c = CountMirror(plain, mirrored);
  ASSERT_GT(c.boxPixels, 100);
  ASSERT_GT(c.clearPixels, 1000);
  // Screen space: a mirror ray whose hit is off the picture or hidden
  // behind the box's front finds nothing to show.
  EXPECT_GT(c.boxSeen * 4, c.boxPixels * 3) << c.boxSeen << " of " << c.boxPixels;
  EXPECT_GT(c.clearKept * 100, c.clearPixels * 97) << c.clearKept << " of " << c.clearPixels;
}

// Ray-traced reflections take the reflectivity of the floor's own material
// wherever it sits in the table: a plain floor 256 records past a polished
// material shows no reflection, a polished floor 256 records past a plain
// one shows the box.
TEST_F(RtPasses, TracedReflectionsTakeTheFloorsOwnMaterialPastIndex255) {
  SceneSetup setup;
  setup.floorPast256 = true;
  setup.ini = "[graphics]\nreflections = 0\n";
  const Picture plain = Render(setup);
  setup.ini = "[graphics]\nreflections = 1\n[raytracing]\nreflections = 1\n";
  const Picture plainTraced = Render(setup);
  setup.mirrorFloor = true;
  const Picture polishedTraced = Render(setup);
  ASSERT_FALSE(plain.Empty() || plainTraced.Empty() || polishedTraced.Empty());
  const MirrorCount p = CountMirror(plain, plainTraced);
  ASSERT_GT(p.boxPixels, 100);
  EXPECT_EQ(p.boxSeen, 0) << "of " << p.boxPixels;
  EXPECT_GT(p.clearKept * 100, p.clearPixels * 97) << p.clearKept << " of " << p.clearPixels;
  const MirrorCount m = CountMirror(plain, polishedTraced);
  ASSERT_GT(m.boxPixels, 100);
  EXPECT_GT(m.boxSeen * 10, m.boxPixels * 9) << m.boxSeen << " of " << m.boxPixels;
}

// A textured board (red left half, green right half, white vertices) in
// the polished floor: where the CPU mirror ray meets its red half the
// traced reflection adds red light and hardly any green, where it meets
// the green half the other way round, as the texture times the light. The
// light each half reflects is measured on the same board with a white
// texture: a texture channel of 1 passes that light whole, one of 0 none.
TEST_F(RtPasses, TracedReflectionsShowTheBoardsTexture) {
  SceneSetup setup;
  setup.mirrorFloor = true;
  setup.board = true;
  setup.ini = "[graphics]\nreflections = 0\n";
  const Picture plain = Render(setup);
  setup.ini = "[graphics]\nreflections = 1\n[raytracing]\nreflections = 1\n";
  const Picture mirrored = Render(setup);
  setup.whiteBoard = true;
  const Picture white = Render(setup);
  setup.ini = "[graphics]\nreflections = 0\n";
  const Picture whitePlain = Render(setup);
  ASSERT_FALSE(plain.Empty() || mirrored.Empty() || white.Empty() || whitePlain.Empty());
  WritePicture("reflections_board", mirrored);
  WritePicture("reflections_white_board", white);
  const std::vector<Aabb> solids{kBox, kWall, kBlock, kBoard};
  struct Half {
    int pixels = 0;
    double red = 0.0, green = 0.0;            // summed changes of the reflection
    double whiteRed = 0.0, whiteGreen = 0.0;  // the same of the white board
  } halves[2];
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      glm::vec3 o, d;
      mirrored.Ray(x, y, o, d);
      if (d.y >= -1e-4f) continue;
      const float t = -o.y / d.y;
      bool blocked = false;
      for (const Aabb& b : solids) blocked = blocked || RayBox(o, d, b, t - 1e-3f).has_value();
      const glm::vec3 f = o + d * t;
      const glm::vec3 r(d.x, -d.y, d.z);
      if (blocked || r.z >= -1e-4f) continue;
      // Where the mirror ray crosses the board's plane, unless a solid
      // comes first; away from its edges and from the middle line.
      const float s = (kBoard.lo.z - f.z) / r.z;
      const glm::vec3 p = f + r * s;
      bool hidden = false;
      for (const Aabb& b : {kBox, kWall, kBlock}) hidden = hidden || RayBox(f, r, b, s).has_value();
      const float u = (p.x - kBoard.lo.x) / (kBoard.hi.x - kBoard.lo.x);
      const float v = p.y / kBoard.hi.y;
      if (hidden || u < 0.08f || u > 0.92f || std::fabs(u - 0.5f) < 0.08f || v < 0.08f || v > 0.92f) continue;
      Half& h = halves[u < 0.5f ? 0 : 1];
      ++h.pixels;
      h.red += mirrored.At(x, y)[0] - plain.At(x, y)[0];
      h.green += mirrored.At(x, y)[1] - plain.At(x, y)[1];
      h.whiteRed += white.At(x, y)[0] - whitePlain.At(x, y)[0];
      h.whiteGreen += white.At(x, y)[1] - whitePlain.At(x, y)[1];
    }
  }
  ASSERT_GT(halves[0].pixels, 50);
  ASSERT_GT(halves[1].pixels, 50);
  const auto mean = [](const Half& h, double sum) { return sum / h.pixels; };
  const double redOfRed = mean(halves[0], halves[0].red), greenOfRed = mean(halves[0], halves[0].green);
  const double redOfGreen = mean(halves[1], halves[1].red), greenOfGreen = mean(halves[1], halves[1].green);
  const double lightRedOfRed = mean(halves[0], halves[0].whiteRed);
  const double lightGreenOfGreen = mean(halves[1], halves[1].whiteGreen);
  EXPECT_GT(redOfRed, 6.0) << greenOfRed;
  EXPECT_GT(greenOfGreen, 6.0) << redOfGreen;
  // The texture has no green in its red half and no red in its green half.
  EXPECT_LT(std::fabs(greenOfRed), 0.2 * redOfRed) << redOfRed;
  EXPECT_LT(std::fabs(redOfGreen), 0.2 * greenOfGreen) << greenOfGreen;
  EXPECT_GT(lightRedOfRed, 6.0);
  EXPECT_GT(lightGreenOfGreen, 6.0);
  // Each half's mean is its texture's colour times the light it reflects,
  // within a tenth of that light (and a level of rounding).
  EXPECT_NEAR(redOfRed, lightRedOfRed, 0.1 * lightRedOfRed + 1.0) << "green " << greenOfRed;
  EXPECT_NEAR(greenOfGreen, lightGreenOfGreen, 0.1 * lightGreenOfGreen + 1.0) << "red " << redOfGreen;
  EXPECT_NEAR(greenOfRed, 0.0, 0.1 * lightRedOfRed + 1.0) << redOfRed;
  EXPECT_NEAR(redOfGreen, 0.0, 0.1 * lightGreenOfGreen + 1.0) << greenOfGreen;
}

TEST_F(RtPasses, TheFullTierBouncesTheWallsColourOntoTheFloor) {
  SceneSetup setup;
  setup.frames = 6;
  setup.spotStrength = 16.0f;  // the floor's light stays below white
  const char* base = "[graphics]\nray_quality = 3\n[raytracing]\nshadows = 1\nfull_shadows = 1\nglossy_reflections = 1\n";
  setup.ini = std::string(base) + "bounce_light = 0\n";
  std::vector<std::string> lines;
  const Picture without = Render(setup, &lines);
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("ray tracing: Full tier images 320x180")));
  setup.ini = std::string(base) + "bounce_light = 1\n";
  const Picture with = Render(setup);
  ASSERT_FALSE(without.Empty() || with.Empty());
  WritePicture("full_tier_no_bounce", without);
  WritePicture("full_tier", with);
  // The floor beside the wall: redder with bounce light; open floor far
  // from the wall much less so.
  const auto redness = [](const Picture& p, const glm::vec3& w) {
    return static_cast<float>(p.Channel(w, 0)) / std::max(1.0f, static_cast<float>(p.Channel(w, 1)));
  };
  const glm::vec3 nearWall(-1.95f, 0.0f, -1.0f);
  const glm::vec3 far(2.6f, 0.0f, 2.6f);
  const float gain = redness(with, nearWall) - redness(without, nearWall);
  const float farGain = redness(with, far) - redness(without, far);
  EXPECT_GT(gain, 0.03f) << redness(without, nearWall) << " -> " << redness(with, nearWall);
  EXPECT_GT(gain, farGain + 0.01f) << farGain;
  // The light resolve adds the shadowed light: under a strong spot the
  // box's shadow lies where the CPU cast puts it.
  setup.spotStrength = 48.0f;
  const Picture strong = Render(setup);
  ASSERT_FALSE(strong.Empty());
  WritePicture("full_tier_shadows", strong);
  const Edge e = ShadowEdge(strong);
  EXPECT_GT(e.litLevel, e.shadowLevel + 40) << e.litLevel << " " << e.shadowLevel;
  EXPECT_NEAR(e.picture, e.cpu, 4.0f);
}

// The traced shadow rays of the Full tier's light pass and of the path
// traced direct light pass the clear texels of a base texture, as the
// G-buffer cuts them away: under the cut-out board's clear half the floor
// is as lit as without the board, under its solid half it lies in the
// board's shadow.
TEST_F(RtPasses, TracedShadowsPassTheClearTexelsOfATexture) {
  struct Case {
    const char* name;
    const char* ini;
    double shadowed;  // the most of the open floor's level left in the solid half's shadow
  };
  const Case cases[] = {
      {"full_tier",
       "[graphics]\nray_quality = 3\n[raytracing]\nshadows = 1\nfull_shadows = 1\nbounce_light = 0\n"
       "glossy_reflections = 0\n",
       0.6},
      // The path traced light also brings what the lit floor throws back
      // down from the white board's underside.
      {"path_traced", "[graphics]\nray_quality = 4\n", 0.8},
  };
  // Floor points whose segment to the spot crosses the board's clear half
  // (x below its middle) or its solid half, by the CPU cast.
  const float middle = 0.5f * (kCutout.lo.x + kCutout.hi.x);
  const Aabb clearHalf{{kCutout.lo.x, kCutout.lo.y - 1e-3f, kCutout.lo.z}, {middle, kCutout.hi.y + 1e-3f, kCutout.hi.z}};
  const Aabb solidHalf{{middle, kCutout.lo.y - 1e-3f, kCutout.lo.z}, {kCutout.hi.x, kCutout.hi.y + 1e-3f, kCutout.hi.z}};
  const std::vector<Aabb> others{kBox, kWall, kBlock};
  const glm::vec3 underClear(-0.85f, 0.0f, 0.0f), underSolid(-0.2f, 0.0f, 0.0f);
  ASSERT_TRUE(CpuShadowed(underClear, kSpot, {clearHalf}));
  ASSERT_FALSE(CpuShadowed(underClear, kSpot, {solidHalf}));
  ASSERT_TRUE(CpuShadowed(underSolid, kSpot, {solidHalf}));
  ASSERT_FALSE(CpuShadowed(underClear, kSpot, others));
  ASSERT_FALSE(CpuShadowed(underSolid, kSpot, others));
  const auto level = [](const Picture& p, const glm::vec3& w) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) sum += p.Channel(w, c);
    return sum / 3.0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneSetup setup;
    setup.frames = 4;
    setup.spotStrength = 16.0f;  // the floor's light stays below white
    setup.ini = c.ini;
    const Picture open = Render(setup);
    setup.cutout = true;
    const Picture cut = Render(setup);
    ASSERT_FALSE(open.Empty() || cut.Empty());
    WritePicture(std::string(c.name) + "_open", open);
    WritePicture(std::string(c.name) + "_cutout", cut);
    const double openClear = level(open, underClear), cutClear = level(cut, underClear);
    const double openSolid = level(open, underSolid), cutSolid = level(cut, underSolid);
    ASSERT_GT(openClear, 60.0);
    ASSERT_GT(openSolid, 60.0);
    EXPECT_NEAR(cutClear, openClear, 0.1 * openClear) << "the clear half casts a shadow";
    EXPECT_LT(cutSolid, c.shadowed * openSolid) << "the solid half casts none";
  }
}

// The Full tier with all three features, on a device of its own with the
// layer's synchronization validation: no dispatch of its filter chain reads
// or writes an image while an earlier one may still touch it.
TEST_F(RtPasses, TheFullTierRecordsNoHazard) {
  RtDevice sync;
  sync.context.context.rayQueriesWanted = true;
  ASSERT_TRUE(test::CreateWithSyncValidation(sync.context));
  ASSERT_TRUE(sync.context.context.rayQueriesEnabled);
  sync.device = std::make_unique<gpu::vk::Device>(sync.context.context);
  RtDevice* const shared = rt;
  rt = &sync;
  SceneSetup setup;
  setup.frames = 3;
  setup.ini = "[graphics]\nray_quality = 3\n[raytracing]\nshadows = 1\nfull_shadows = 1\nbounce_light = 1\n"
              "glossy_reflections = 1\n";
  const Picture picture = Render(setup);
  sync.device->WaitIdle();
  const std::vector<std::string> errors = sync.context.recorder.Take();
  rt = shared;
  sync.device.reset();
  sync.context.Destroy();
  EXPECT_FALSE(picture.Empty());
  EXPECT_THAT(errors, ::testing::IsEmpty());
}

TEST_F(RtPasses, TheSameSceneTwiceGivesTheSamePicture) {
  SceneSetup setup;
  setup.mirrorFloor = true;
  setup.frames = 3;
  setup.ini = "[graphics]\nreflections = 1\n[raytracing]\nshadows = 2\nambient_occlusion = 1\nreflections = 1\n";
  const Picture a = Render(setup);
  const Picture b = Render(setup);
  ASSERT_FALSE(a.Empty() || b.Empty());
  WritePicture(std::string("determinism_threads_") + (std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "default"), a);
  EXPECT_TRUE(a.rgb == b.rgb);
}

// Path-traced lighting: "[graphics] ray_quality = 4", the switches handed
// in before the renderer starts.
SceneSetup PathSetup(PathSettings s) {
  SceneSetup setup;
  setup.ini = "[graphics]\nray_quality = 4\n";
  setup.point = false;
  setup.beforeInit = [s](SceneRenderer& scene) { scene.pathSettingsOverride = s; };
  return setup;
}

double MeanDifference(const Picture& a, const Picture& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) sum += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
  return sum / static_cast<double>(std::max<std::size_t>(1, a.rgb.size()));
}

// An image of the ray-traced passes as floats (RGBA16F or RGBA32F).
std::vector<glm::vec4> ReadTexels(gpu::Device& device, const gpu::RenderTarget& image) {
  std::vector<glm::vec4> texels;
  std::vector<std::uint8_t> bytes;
  if (image.Empty() || !device.ReadImage(image, bytes)) return texels;
  const bool half = image.format == gpu::Format::R16G16B16A16_SFLOAT;
  const std::size_t stride = half ? 8 : 16;
  for (std::size_t at = 0; at + stride <= bytes.size(); at += stride) {
    glm::vec4 v;
    for (int c = 0; c < 4; ++c) {
      if (half) {
        std::uint16_t h = 0;
        std::memcpy(&h, bytes.data() + at + 2 * c, 2);
        v[c] = glm::unpackHalf1x16(h);
      } else {
        std::memcpy(&v[c], bytes.data() + at + 4 * c, 4);
      }
    }
    texels.push_back(v);
  }
  return texels;
}

// The mean colour of an image's texels and their largest channel.
struct TexelSum {
  glm::vec3 mean{0.0f};
  float largest = 0.0f;
  std::size_t count = 0;
};
TexelSum SumTexels(const std::vector<glm::vec4>& texels) {
  TexelSum t;
  glm::dvec3 sum(0.0);
  for (const glm::vec4& v : texels) {
    sum += glm::dvec3(v);
    t.largest = std::max({t.largest, v.r, v.g, v.b});
  }
  t.count = texels.size();
  if (t.count != 0) t.mean = glm::vec3(sum / static_cast<double>(t.count));
  return t;
}

// A probe of constant ambient `colour` over the axis-aligned box of centre
// `centre` and half size `half`, sharp at every face.
SceneProbe ConstantProbe(const glm::vec3& colour, int priority, const glm::vec3& centre, float half,
                         float weight = 1.0f) {
  SceneProbe p;
  p.name = "test probe";
  p.box = glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(half));
  p.worldToBox = glm::inverse(p.box);
  p.fades.fill(1000.0f);
  p.weight = weight;
  p.priority = priority;
  p.sh[0] = colour;
  return p;
}

// Traced hits without lights (the Full tier's bounce light, the ray-traced
// reflections in a polished floor) take the probes' blend at their own
// position, as the probe pass lights a surface there. A probe whose box
// holds no surface, or of weight 0, changes no pixel of the picture
// wherever it stands in the list (the passes' images cannot be read back:
// the picture stands for them); a blue probe over the whole scene drawn
// after the world probe (lower priority) leaves no red on the floor, in
// the probe pass or in the light the hits send to it.
TEST_F(RtPasses, TracedHitsTakeTheProbeBlendWhereTheyAre) {
  const glm::vec3 blue(0.0f, 0.0f, 2.0f);
  const struct {
    const char* name;
    std::optional<SceneProbe> extra;
    bool blueOnTop;
  } cases[] = {
      {"world probe alone", std::nullopt, false},
      {"far probe first", ConstantProbe(blue, 5, {100.0f, 0.0f, 100.0f}, 5.0f), false},
      {"weight 0 probe first", ConstantProbe(blue, 5, {0.0f, 0.0f, 0.0f}, 50.0f, 0.0f), false},
      {"probe over the scene last", ConstantProbe(blue, -1, {0.0f, 0.0f, 0.0f}, 50.0f), true},
  };
  const struct {
    const char* name;
    const char* ini;
    bool mirrorFloor;
  } modes[] = {
      // Without the glossy reflections, which also light the floor with probes.
      {"bounce", "[graphics]\nray_quality = 3\n[raytracing]\nshadows = 1\nfull_shadows = 1\nbounce_light = 1\n"
                 "glossy_reflections = 0\n", false},
      {"reflections", "[graphics]\nreflections = 1\n[raytracing]\nreflections = 1\n", true},
  };
  const std::array<glm::vec3, 3> floorPoints{glm::vec3(-1.95f, 0.0f, -1.0f), glm::vec3(2.6f, 0.0f, 2.6f),
                                             glm::vec3(-0.5f, 0.0f, 0.5f)};
  for (const auto& mode : modes) {
    std::optional<Picture> alone;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ", " + c.name);
      SceneSetup setup;
      setup.spot = false;
      setup.point = false;
      setup.mirrorFloor = mode.mirrorFloor;
      setup.ini = mode.ini;
      setup.lightingFor = [&](int, SceneLighting& lighting) {
        lighting.probes.resize(1);  // the world probe
        if (c.extra) lighting.probes.push_back(*c.extra);
      };
      const Picture picture = Render(setup);
      ASSERT_FALSE(picture.Empty());
      if (!alone) {
        WritePicture(std::string("probe_blend_") + mode.name, picture);
        for (const glm::vec3& w : floorPoints) EXPECT_GT(picture.Channel(w, 0), 10);
        alone = picture;
      } else if (!c.blueOnTop) {
        EXPECT_TRUE(picture.rgb == alone->rgb) << MeanDifference(picture, *alone);
      } else {
        for (const glm::vec3& w : floorPoints) {
          EXPECT_EQ(picture.Channel(w, 0), 0) << w.x << " " << w.z;
          EXPECT_GT(picture.Channel(w, 2), 10) << w.x << " " << w.z;
        }
      }
    }
  }
}

TEST_F(RtPasses, PathTracedShadowsFallWhereTheCpuRayCastPutsThem) {
  PathSettings s;
  s.bounces = 0.0f;
  SceneSetup setup = PathSetup(s);
  std::vector<std::string> info;
  const Picture direct = Render(setup, &info);
  ASSERT_FALSE(direct.Empty());
  WritePicture("path_traced_direct", direct);
  EXPECT_THAT(info, ::testing::Contains("ray tracing: path traced lighting images 320x180 (indirect light 160x90)"));
  const Edge e = ShadowEdge(direct);
  EXPECT_GT(e.litLevel, e.shadowLevel + 60) << e.litLevel << " " << e.shadowLevel;
  EXPECT_LT(e.shadowLevel * 2, e.litLevel);
  EXPECT_NEAR(e.picture, e.cpu, 4.0f);

  // Two bounces carry the red wall's light into the shadow.
  s.bounces = 2.0f;
  const Picture bounced = Render(PathSetup(s));
  ASSERT_FALSE(bounced.Empty());
  WritePicture("path_traced_two_bounces", bounced);
  const Edge b = ShadowEdge(bounced);
  EXPECT_LT(e.shadowLevel, b.shadowLevel) << e.shadowLevel << " " << b.shadowLevel;

  // The same frame again, same seed: byte for byte the same.
  const Picture again = Render(PathSetup(s));
  ASSERT_FALSE(again.Empty());
  EXPECT_TRUE(again.rgb == bounced.rgb);
}

// The mean colour difference of two pictures over the pixels where `where`
// holds, per channel.
glm::dvec3 MeanLift(const Picture& from, const Picture& to, const std::function<bool(int, int)>& where, int* count) {
  glm::dvec3 sum(0.0);
  int n = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!where(x, y)) continue;
      for (int c = 0; c < 3; ++c) sum[c] += int{to.At(x, y)[c]} - int{from.At(x, y)[c]};
      ++n;
    }
  }
  if (count != nullptr) *count = n;
  return n > 0 ? sum / static_cast<double>(n) : sum;
}

// The path-traced reflection settings of [graphics]: the floor strength
// scales the polished floor's reflection of the blue box (none at 0 %, twice
// the first tuning at 200 %) and the glass strength leaves the floor alone;
// a polished upright wall follows the glass strength instead.
TEST_F(RtPasses, PathTracedReflectionsFollowTheFloorAndGlassStrengths) {
  const auto render = [&](bool floor, const std::string& keys) {
    SceneSetup setup = PathSetup(PathSettings{});
    setup.mirrorFloor = floor;
    setup.mirrorWall = !floor;
    setup.ini += "reflections = 1\n" + keys;
    return Render(setup);
  };
  const Picture none = render(true, "hv_floor_reflection = 0\n");
  const Picture original = render(true, "hv_floor_reflection = 100\n");
  const Picture doubled = render(true, "hv_floor_reflection = 200\n");
  const Picture noGlass = render(true, "hv_glass_reflection = 0\n");
  SceneSetup plainSetup = PathSetup(PathSettings{});
  plainSetup.ini += "reflections = 0\n";
  const Picture plain = Render(plainSetup);
  ASSERT_FALSE(none.Empty() || original.Empty() || doubled.Empty() || noGlass.Empty() || plain.Empty());
  WritePicture("path_floor_reflection_0", none);
  WritePicture("path_floor_reflection_200", doubled);
  const std::vector<int> kind = MirrorKinds(original);
  const auto boxInFloor = [&](int x, int y) { return kind[static_cast<std::size_t>(y) * kWidth + x] == 1; };
  int boxPixels = 0;
  const glm::dvec3 atNone = MeanLift(plain, none, boxInFloor, &boxPixels);
  const glm::dvec3 atOriginal = MeanLift(plain, original, boxInFloor, nullptr);
  const glm::dvec3 atDoubled = MeanLift(plain, doubled, boxInFloor, nullptr);
  ASSERT_GT(boxPixels, 100);
  // The box's blue shows in the floor at 100 %, more at 200 %, not at 0 %.
  // The picture is tone-mapped: twice the light lifts the level by less
  // than twice.
  EXPECT_GT(atOriginal.b, 6.0) << atOriginal.b;
  EXPECT_GT(atDoubled.b, atOriginal.b * 1.25) << atOriginal.b << " " << atDoubled.b;
  EXPECT_LT(std::abs(atNone.b), 1.0) << atNone.b;
  // The floor faces up: the glass strength does not reach it.
  EXPECT_TRUE(noGlass.rgb == original.rgb);

  const Picture wallOriginal = render(false, "");
  const Picture wallNoGlass = render(false, "hv_glass_reflection = 0\n");
  const Picture wallDoubled = render(false, "hv_glass_reflection = 200\n");
  ASSERT_FALSE(wallOriginal.Empty() || wallNoGlass.Empty() || wallDoubled.Empty());
  WritePicture("path_glass_reflection_200", wallDoubled);
  // The wall's face towards the box, below its top.
  const auto wallFace = [&](int x, int y) {
    glm::vec3 o, d;
    wallOriginal.Ray(x, y, o, d);
    const std::optional<float> t = RayBox(o, d, kWall, 100.0f);
    if (!t) return false;
    const glm::vec3 at = o + d * *t;
    return at.x > kWall.hi.x - 1e-3f && at.y < kWall.hi.y - 0.05f;
  };
  int wallPixels = 0;
  const glm::dvec3 wallLift = MeanLift(wallNoGlass, wallDoubled, wallFace, &wallPixels);
  ASSERT_GT(wallPixels, 100);
  EXPECT_GT(wallLift.r + wallLift.g + wallLift.b, 3.0) << wallLift.r << " " << wallLift.g << " " << wallLift.b;
}

// The reflection softness: 0 keeps the floor's reflection of the box sharp,
// 100 spreads it, so that its edges blur and the colour steps between
// neighbouring floor pixels are smaller.
TEST_F(RtPasses, PathTracedReflectionSoftnessSpreadsTheFloorsReflection) {
  const auto render = [&](const std::string& keys) {
    SceneSetup setup = PathSetup(PathSettings{});
    setup.mirrorFloor = true;
    setup.ini += "reflections = 1\nhv_floor_reflection = 200\n" + keys;
    return Render(setup);
  };
  const Picture sharp = render("hv_reflection_softness = 0\n");
  const Picture soft = render("hv_reflection_softness = 100\n");
  ASSERT_FALSE(sharp.Empty() || soft.Empty());
  WritePicture("path_reflection_sharp", sharp);
  WritePicture("path_reflection_soft", soft);
  EXPECT_FALSE(sharp.rgb == soft.rgb);
  // The blue steps across the edge of the box's reflection: floor pixels
  // whose mirror ray meets the box next to ones whose ray meets nothing.
  const std::vector<int> kind = MirrorKinds(sharp);
  const auto at = [&](int x, int y) { return kind[static_cast<std::size_t>(y) * kWidth + x]; };
  double sharpStep = 0.0, softStep = 0.0;
  int edges = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x + 1 < kWidth; ++x) {
      if (at(x, y) < 0 || at(x + 1, y) < 0 || at(x, y) == at(x + 1, y)) continue;
      sharpStep += std::abs(int{sharp.At(x, y)[2]} - int{sharp.At(x + 1, y)[2]});
      softStep += std::abs(int{soft.At(x, y)[2]} - int{soft.At(x + 1, y)[2]});
      ++edges;
    }
  }
  ASSERT_GT(edges, 20);
  EXPECT_LT(softStep, sharpStep * 0.8) << sharpStep / edges << " " << softStep / edges;
}

// The path-traced sky layer (second image 9) without lights: the frame's
// probe blend at each surface times its open share. A frame whose lighting
// has no probes has no sky light, also in the frame slot whose records an
// earlier frame with a probe filled; a far probe before the one over the
// scene changes nothing.
TEST_F(RtPasses, PathTracedSkyLightTakesTheFramesProbes) {
  const SceneProbe over = ConstantProbe({1.0f, 0.0f, 0.0f}, 0, {0.0f, 0.0f, 0.0f}, 50.0f);
  const SceneProbe farBlue = ConstantProbe({0.0f, 0.0f, 2.0f}, 5, {100.0f, 0.0f, 100.0f}, 5.0f);
  const struct {
    const char* name;
    std::vector<SceneProbe> first;  // the first frame's probes
    std::vector<SceneProbe> later;  // the next two frames' (the second in the first one's slot)
    bool lit;
  } cases[] = {
      {"a probe over the scene", {over}, {over}, true},
      {"no probe after one", {over}, {}, false},
      {"a far probe first", {farBlue, over}, {farBlue, over}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneSetup setup = PathSetup(PathSettings{});
    setup.spot = false;
    setup.frames = 3;
    setup.lightingFor = [&](int frame, SceneLighting& lighting) { lighting.probes = frame == 0 ? c.first : c.later; };
    TexelSum sky;
    setup.afterFrames = [&](SceneRenderer& scene) {
      sky = SumTexels(ReadTexels(*rt->device, scene.RayTraced().pathSecond[9]));
    };
    ASSERT_FALSE(Render(setup).Empty());
    ASSERT_GT(sky.count, 0u);
    if (c.lit) {
      EXPECT_GT(sky.mean.r, 0.1f);
      EXPECT_EQ(sky.mean.g, 0.0f);
      EXPECT_EQ(sky.mean.b, 0.0f);
    } else {
      EXPECT_EQ(sky.largest, 0.0f) << sky.mean.r << " " << sky.mean.g << " " << sky.mean.b;
    }
  }
}

// Path-traced lighting leaves out a light the mode excludes (hidden from
// the camera view, or of one of the REFLECT tags) everywhere, as the direct
// light (first image 0) does: the indirect light (second image 1), the
// mirror layer of the polished floor (second image 7) and the reference
// (first image 2) show none of it either. A plain light lights all four.
TEST_F(RtPasses, PathTracedLightLeavesOutExcludedLights) {
  const struct {
    const char* name;
    std::uint8_t viewExclusion;
    std::uint64_t tag;
    bool lit;
  } cases[] = {
      {"a plain light", 0, 0, true},
      {"hidden from the camera view", 1, 0, false},
      {"tagged REFLECT0", 0, kReflectLightTag, false},
      {"tagged REFLECT3", 0, kReflectLightTag + 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathSettings s;
    s.bounces = 1.0f;
    s.reference = 1;
    s.referenceSpp = 1.0f;
    s.referenceBounces = 1.0f;
    SceneSetup setup = PathSetup(s);
    setup.mirrorFloor = true;
    setup.lightingFor = [&](int, SceneLighting& lighting) {
      ASSERT_EQ(lighting.lights.size(), 1u);  // the spot
      lighting.lights[0].viewExclusion = c.viewExclusion;
      lighting.lights[0].tag = c.tag;
      lighting.probes.clear();  // no sky light
    };
    std::array<TexelSum, 4> images;
    setup.afterFrames = [&](SceneRenderer& scene) {
      const RtPassState& rt = scene.RayTraced();
      images = {SumTexels(ReadTexels(*this->rt->device, rt.pathFirst[0])),
                SumTexels(ReadTexels(*this->rt->device, rt.pathSecond[1])),
                SumTexels(ReadTexels(*this->rt->device, rt.pathSecond[7])),
                SumTexels(ReadTexels(*this->rt->device, rt.pathFirst[2]))};
    };
    ASSERT_FALSE(Render(setup).Empty());
    const char* names[] = {"direct", "indirect", "mirror layer", "reference"};
    for (std::size_t i = 0; i < images.size(); ++i) {
      ASSERT_GT(images[i].count, 0u) << names[i];
      if (c.lit) {
        EXPECT_GT(images[i].largest, 0.01f) << names[i];
      } else {
        EXPECT_EQ(images[i].largest, 0.0f) << names[i];
      }
    }
  }
}

TEST_F(RtPasses, PathImagesAreMadeClearedAndNamed) {
  SceneSetup setup = PathSetup(PathSettings{});
  setup.frames = 1;
  bool checked = false;
  setup.tune = [&](SceneRenderer& scene) {
    ASSERT_TRUE(scene.EnsureTargets({1921, 1081}, {1921, 1081}, false));
    // The images' log line is read from the render's own capture: a second
    // capture here would close the log under it for the rest of the frame.
    ASSERT_TRUE(scene.EnsurePathTargets());
    const RtPassState& rt = scene.RayTraced();
    for (const gpu::RenderTarget& image : rt.pathFirst) {
      ASSERT_EQ(image.width, 1921u);
      std::vector<std::uint8_t> texels;
      ASSERT_TRUE(this->rt->device->ReadImage(image, texels));
      ASSERT_EQ(texels.size(), std::size_t{1921} * 1081 * 16);
      for (std::size_t at : {std::size_t{0}, texels.size() / 2 / 16 * 16, texels.size() - 16}) {
        float v[4];
        std::memcpy(v, texels.data() + at, 16);
        EXPECT_EQ(v[0], -1.0f);
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_EQ(v[3], 0.0f);
      }
    }
    for (std::size_t i = 0; i < rt.pathSecond.size(); ++i) {
      const gpu::RenderTarget& image = rt.pathSecond[i];
      const bool half = i >= 1 && i <= 6;
      EXPECT_EQ(image.width, half ? 961u : 1921u);
      EXPECT_EQ(image.height, half ? 541u : 1081u);
      std::vector<std::uint8_t> texels;
      ASSERT_TRUE(this->rt->device->ReadImage(image, texels));
      EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](std::uint8_t b) { return b == 0; })) << i;
    }
    checked = true;
    ASSERT_TRUE(scene.EnsureTargets({kWidth, kHeight}, {kWidth, kHeight}, false));
  };
  std::vector<std::string> info;
  (void)Render(setup, &info);
  EXPECT_TRUE(checked);
  EXPECT_THAT(info, ::testing::Contains("ray tracing: path traced lighting images 1921x1081 (indirect light 961x541)"));
}

TEST_F(RtPasses, TheReferenceSettlesAsItAccumulates) {
  PathSettings s;
  s.reference = 1;
  s.referenceSpp = 1.0f;
  s.referenceBounces = 1.0f;
  SceneSetup setup = PathSetup(s);
  setup.frames = 128;
  std::vector<Picture> shots;
  setup.captureFrames = {8, 16, 64, 128};
  setup.captures = &shots;
  std::vector<std::string> info;
  (void)Render(setup, &info);
  ASSERT_EQ(shots.size(), 4u);
  WritePicture("path_reference_8", shots[0]);
  WritePicture("path_reference_128", shots[3]);
  EXPECT_THAT(info, ::testing::Contains("ray tracing: path traced reference: 64 frames, 64 samples per pixel"));
  const double early = MeanDifference(shots[0], shots[1]);
  const double late = MeanDifference(shots[2], shots[3]);
  EXPECT_LT(late, early) << early << " " << late;
  EXPECT_GT(early, 0.0);
}

// The box's own light in each traced tier and in the path-traced reference
// view: its front face is brighter with a level than without, in red where
// its colour (0.25) times the level and 90 lifts a face the lights leave
// dim. With path-traced lighting its light also reaches the floor beside it
// (the paths that hit it take its own light).
TEST_F(RtPasses, AGlowingBoxIsBrighterInEachTracedTier) {
  const glm::vec3 front(0.6f, 0.5f, 0.5f);
  const struct {
    const char* name;
    SceneSetup setup;
    bool pathTraced;
  } tiers[] = {
      {"traced shadows", [] {
         SceneSetup s;
         s.ini = kTraced;
         return s;
       }(), false},
      {"full tier", [] {
         SceneSetup s;
         s.ini = "[graphics]\nray_quality = 3\n[raytracing]\nshadows = 1\nfull_shadows = 1\nbounce_light = 1\n";
         return s;
       }(), false},
      {"path traced", PathSetup(PathSettings{}), true},
      {"path traced reference", [] {
         PathSettings s;
         s.reference = 1;
         return PathSetup(s);
       }(), true},
  };
  for (const auto& tier : tiers) {
    SCOPED_TRACE(tier.name);
    const Picture plain = Render(tier.setup);
    SceneSetup glowing = tier.setup;
    glowing.boxEmissive = 0.5f;
    const Picture lit = Render(glowing);
    ASSERT_FALSE(plain.Empty() || lit.Empty());
    WritePicture(std::string("glowing_box_") + tier.name, lit);
    const int before = plain.Channel(front, 0);
    const int after = lit.Channel(front, 0);
    ASSERT_GE(before, 0);
    EXPECT_GT(after, before + 40) << before << " " << after;
    // The wall beside it keeps its light.
    EXPECT_NEAR(lit.Channel({-2.1f, 1.5f, 1.0f}, 0), plain.Channel({-2.1f, 1.5f, 1.0f}, 0), 6);
    // The floor beside its +x face, in the spot's shadow of the box, in
    // blue (the box's strongest colour): the paths that reach the glowing
    // face carry its light there.
    const glm::vec3 floorBeside(1.3f, 0.0f, 0.0f);
    const int floorBefore = plain.Channel(floorBeside, 2);
    const int floorAfter = lit.Channel(floorBeside, 2);
    ASSERT_GE(floorBefore, 0);
    if (tier.pathTraced) {
      EXPECT_GT(floorAfter, floorBefore + 40) << floorBefore << " " << floorAfter;
    } else {
      // The other tiers' bounce light does not take the hits' own light.
      EXPECT_NEAR(floorAfter, floorBefore, 2);
    }
  }
}

// --- ray-reconstruction guides ---

// A DLSS backend of ours: it runs, says its denoiser is supported and keeps
// every frame it is handed (the picture itself is not upscaled).
class GuideReadingBackend final : public UpscaleBackend {
 public:
  explicit GuideReadingBackend(std::vector<UpscaleFrame>& frames) : frames_(frames) {}
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig& c) override {
    rayReconstruction = c.rayReconstruction;
    return true;
  }
  bool Evaluate(const UpscaleFrame& f) override {
    frames_.push_back(f);
    return true;
  }
  void Release() override {}
  bool DenoiserSupported(std::string&) override { return true; }
  bool rayReconstruction = false;

 private:
  std::vector<UpscaleFrame>& frames_;
};

struct GuideReadback {
  std::array<std::vector<std::uint8_t>, 4> guides;
  std::vector<std::uint8_t> albedo, normal;
  std::uint32_t width = 0, height = 0;
  glm::mat4 viewProjection{1.0f};
  int indirectLit = -1;  // texels of the full-size indirect light above 0 (-1: no path images)
  bool Empty() const { return width == 0 || albedo.empty() || normal.empty(); }
  float Half(int guide, int x, int y, int c) const {
    const std::size_t texel = guide == 3 ? 2 : 8;
    const std::uint8_t* p = guides[static_cast<std::size_t>(guide)].data() +
                            (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * texel + 2 * c;
    return glm::unpackHalf1x16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  }
  // The G-buffer's normal target is RGBA16F.
  float NormalTexel(int x, int y, int c) const {
    const std::uint8_t* p = normal.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 8 + 2 * c;
    return glm::unpackHalf1x16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  }
  float Byte(const std::vector<std::uint8_t>& image, int x, int y, int c) const {
    return image[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(c)] /
           255.0f;
  }
};

// Renders the path-traced (or ray-traced) scene with our DLSS at the
// output size, ray reconstruction on, and reads the guides of the last frame.
GuideReadback RenderGuides(RtPasses& suite, gpu::vk::Device& device, vk::Context& context, const char* ini,
                           std::vector<UpscaleFrame>& frames, std::vector<std::string>* info) {
  UpscaleHost host;
  host.makers.streamlineLoaded = [] { return false; };
  host.makers.ngxFrameGenerationSupport = [](VkInstance, VkPhysicalDevice, std::uint32_t&, std::string&) {
    return false;
  };
  GuideReadingBackend* made = nullptr;
  host.makers.dlss = [&](vk::Context&) {
    auto b = std::make_unique<GuideReadingBackend>(frames);
    made = b.get();
    return b;
  };
  host.DeviceCreated(context);
  SceneSetup setup;
  setup.ini = ini;
  setup.point = false;
  setup.frames = 2;
  setup.tune = [&](SceneRenderer& scene) {
    scene.upscaleHost = &host;
    scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    scene.upscaleSelection.quality = UpscaleQuality::Custom;
    scene.upscaleSelection.scale = 1.0f;
    scene.upscaleSelection.rayReconstruction = true;
  };
  GuideReadback out;
  setup.afterFrames = [&](SceneRenderer& scene) {
    const RtPassState& rt = scene.RayTraced();
    if (rt.guides[0].Empty()) return;
    out.width = rt.guides[0].width;
    out.height = rt.guides[0].height;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(device.ReadImage(rt.guides[i], out.guides[i])) << i;
    EXPECT_TRUE(device.ReadImage(scene.Target(TargetId::Albedo), out.albedo));
    EXPECT_TRUE(device.ReadImage(scene.Target(TargetId::Normal), out.normal));
    out.viewProjection = scene.CameraViewProjection();
    if (!rt.pathSecond[0].Empty()) {
      std::vector<std::uint8_t> indirect;
      EXPECT_TRUE(device.ReadImage(rt.pathSecond[0], indirect));
      out.indirectLit = 0;
      for (std::size_t i = 0; i + 8 <= indirect.size(); i += 8) {
        const float r = glm::unpackHalf1x16(static_cast<std::uint16_t>(indirect[i] | (indirect[i + 1] << 8)));
        out.indirectLit += r > 0.0f ? 1 : 0;
      }
    }
  };
  (void)suite.RenderFor(setup, info);
  EXPECT_NE(made, nullptr);
  if (made != nullptr) {
    EXPECT_TRUE(made->rayReconstruction);
  }
  return out;
}

// The distance along the floor's mirror ray from the surface under pixel
// (x, y) to the nearest solid; 0 when it meets none, -1 when the pixel does
// not show the floor.
float CpuFloorHitDistance(const GuideReadback& g, int x, int y) {
  const glm::mat4 inverse = glm::inverse(g.viewProjection);
  const glm::vec2 ndc((static_cast<float>(x) + 0.5f) / static_cast<float>(g.width) * 2.0f - 1.0f,
                      (static_cast<float>(y) + 0.5f) / static_cast<float>(g.height) * 2.0f - 1.0f);
  const glm::vec4 a = inverse * glm::vec4(ndc, 1.0f, 1.0f);
  const glm::vec4 b = inverse * glm::vec4(ndc, 0.01f, 1.0f);
  const glm::vec3 o = glm::vec3(a) / a.w;
  const glm::vec3 d = glm::normalize(glm::vec3(b) / b.w - o);
  if (d.y >= 0.0f) return -1.0f;
  const float tFloor = -o.y / d.y;
  const glm::vec3 p = o + d * tFloor;
  if (std::fabs(p.x) > 4.9f || std::fabs(p.z) > 4.9f) return -1.0f;
  for (const Aabb& box : {kBox, kWall, kBlock}) {
    if (const auto t = RayBox(o, d, box, tFloor); t && *t < tFloor - 1e-3f) return -1.0f;
  }
  const glm::vec3 r(d.x, -d.y, d.z);
  float nearest = 0.0f;
  for (const Aabb& box : {kBox, kWall, kBlock}) {
    if (const auto t = RayBox(p, r, box, 1000.0f); t && (nearest == 0.0f || *t < nearest)) nearest = *t;
  }
  return nearest;
}

void CheckGuides(const GuideReadback& g, const char* what) {
  ASSERT_FALSE(g.Empty()) << what;
  ASSERT_EQ(g.albedo.size(), std::size_t{g.width} * g.height * 4) << what;
  int surfaces = 0, albedoOff = 0, normalOff = 0;
  int hits = 0, hitsClose = 0, misses = 0, missesZero = 0;
  for (int y = 0; y < static_cast<int>(g.height); ++y) {
    for (int x = 0; x < static_cast<int>(g.width); ++x) {
      if (g.Half(0, x, y, 3) < 0.5f) continue;  // no surface: the guides hold zeros
      ++surfaces;
      bool albedoSame = true, normalSame = true;
      glm::vec3 n;
      for (int c = 0; c < 3; ++c) n[c] = g.NormalTexel(x, y, c) * 2.0f - 1.0f;
      n = glm::normalize(n);
      for (int c = 0; c < 3; ++c) {
        albedoSame = albedoSame && std::fabs(g.Half(0, x, y, c) - g.Byte(g.albedo, x, y, c)) <= 1.0f / 255.0f;
        normalSame = normalSame && std::fabs(g.Half(2, x, y, c) - n[c]) <= 1.0f / 255.0f;
      }
      albedoOff += albedoSame ? 0 : 1;
      normalOff += normalSame ? 0 : 1;

      const float cpu = CpuFloorHitDistance(g, x, y);
      if (cpu < 0.0f) continue;
      const float gpu = g.Half(3, x, y, 0);
      if (cpu > 0.0f) {
        ++hits;
        // A few percent, or the two centimetres the ray is lifted off the
        // floor (its depth's precision) where the box stands close.
        hitsClose += std::fabs(gpu - cpu) <= std::max(0.03f * cpu, 0.02f) ? 1 : 0;
      } else {
        ++misses;
        missesZero += gpu == 0.0f ? 1 : 0;
      }
    }
  }
  EXPECT_GT(surfaces, static_cast<int>(g.width * g.height / 3)) << what;
  EXPECT_EQ(albedoOff, 0) << what;
  EXPECT_EQ(normalOff, 0) << what;
  // The mirror rays of the floor meet the box, the wall or the block at the
  // distance the CPU finds, but for pixels on the silhouettes' edges.
  EXPECT_GT(hits, 500) << what;
  EXPECT_GE(hitsClose, hits * 95 / 100) << what << " " << hitsClose << " of " << hits;
  EXPECT_GT(misses, 500) << what;
  EXPECT_GE(missesZero, misses * 95 / 100) << what << " " << missesZero << " of " << misses;
}

TEST_F(RtPasses, TheGuidesHoldTheGbufferAndTheMirrorRaysHitDistance) {
  std::vector<UpscaleFrame> frames;
  std::vector<std::string> info;
  const GuideReadback path =
      RenderGuides(*this, *rt->device, rt->context.context, "[graphics]\nray_quality = 4\n", frames, &info);
  EXPECT_THAT(info, ::testing::Contains("ray tracing: DLSS Ray Reconstruction guides 320x180"));
  EXPECT_THAT(info, ::testing::Contains(::testing::HasSubstr("upscale: NVIDIA DLSS Ray Reconstruction")));
  CheckGuides(path, "path traced");
  // The denoiser-fed indirect pass left its full-size light for the
  // denoiser: noisy (a path a pixel), but lit wherever a path met the spot's
  // light.
  EXPECT_GT(path.indirectLit, 1000);
  // The upscaler was handed the four guides each frame.
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().diffuseAlbedo.Present());
  EXPECT_TRUE(frames.back().specularHitDistance.Present());
  EXPECT_EQ(frames.back().normalsRoughness.format, static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT));

  // The ray-traced mode draws its own guides before the upscaler runs.
  frames.clear();
  const GuideReadback traced =
      RenderGuides(*this, *rt->device, rt->context.context, "[raytracing]\nshadows = 1\n", frames, nullptr);
  CheckGuides(traced, "ray traced");
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().diffuseAlbedo.Present());
}

}  // namespace
}  // namespace hv
