// A whole frame from the game through the scene renderer on lavapipe with
// the validation layer: a corridor with a mirror on its end wall, the player
// standing before it with the flashlight lit, the floor's mirror capture and
// a viewport bit on. The game's view camera and draw collection feed Render;
// the player's body is drawn only into the mirror's capture, and, shown to
// the camera, where the player stands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "game/animation/animator_test_util.h"
#include "game/session/game.h"
#include "render/models/model_cache.h"
#include "render/output/renderer.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/session_files.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_model.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

// One quad of a mesh: corners counter-clockwise seen from its front.
void Quad(MeshData& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec4 colour) {
  const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const glm::vec3& p : {a, b, c, d}) {
    Vertex v;
    v.position = p;
    v.normal = n;
    v.color = colour;
    mesh.vertices.push_back(v);
  }
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
}

MeshData Finish(MeshData mesh, glm::vec3 lo, glm::vec3 hi) {
  SubMesh sub;
  sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = lo;
  mesh.boundsMax = hi;
  return mesh;
}

// A corridor 3 wide, 3 high, from z = 0 (its end wall) to z = 8, faces inward.
MeshData Corridor() {
  MeshData m;
  m.name = "corridor";
  const glm::vec4 grey(0.6f, 0.6f, 0.6f, 1.0f);
  Quad(m, {-1.5f, 0, 0}, {-1.5f, 0, 8}, {1.5f, 0, 8}, {1.5f, 0, 0}, grey);      // floor
  Quad(m, {-1.5f, 3, 0}, {1.5f, 3, 0}, {1.5f, 3, 8}, {-1.5f, 3, 8}, grey);      // ceiling
  Quad(m, {-1.5f, 0, 0}, {-1.5f, 3, 0}, {-1.5f, 3, 8}, {-1.5f, 0, 8}, grey);    // left
  Quad(m, {1.5f, 0, 0}, {1.5f, 0, 8}, {1.5f, 3, 8}, {1.5f, 3, 0}, grey);        // right
  Quad(m, {-1.5f, 0, 0}, {1.5f, 0, 0}, {1.5f, 3, 0}, {-1.5f, 3, 0}, grey);      // end wall
  return Finish(std::move(m), {-1.5f, 0, 0}, {1.5f, 3, 8});
}

// The mirror's glass: 1.2 x 1.4 m, facing +z, a hair in front of the end wall.
MeshData Glass() {
  MeshData m;
  m.name = "glass";
  Quad(m, {-0.6f, 0.6f, 0}, {0.6f, 0.6f, 0}, {0.6f, 2.0f, 0}, {-0.6f, 2.0f, 0}, glm::vec4(0.9f, 0.9f, 0.95f, 1.0f));
  return Finish(std::move(m), {-0.6f, 0.6f, 0}, {0.6f, 2.0f, 0});
}

class GameFrame : public VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (device == nullptr) return;
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    scene.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(kWidth, kHeight);
    ASSERT_TRUE(renderer.EnsureOutputTargets());

    overrides = std::make_shared<FakeOverrides>();
    overrides->Set(kSyntheticModelPath, SyntheticSkinnedModel());
    ASSERT_TRUE(WriteSessionGame(DefaultSessionFiles(), dir.path()));
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    vfs.SetOverrides(overrides);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    game = std::make_unique<game::Game>(vfs, cache.get());
    ASSERT_TRUE(game->Init({}));
    ASSERT_TRUE(player::LoadBody(player::BodyFiles{}));
    game->demos->playerModelFile = kSyntheticModelPath;

    corridor = scene.UploadMesh(Corridor());
    glass = scene.UploadMesh(Glass());
    ASSERT_TRUE(corridor && glass);
    game->scriptModels = {{corridor.get(), glm::mat4(1.0f)}, {glass.get(), glassWorld}};
    // The player stands 2.2 m before the mirror, the flashlight lit, looking
    // at it; the synthetic body's one-sided faces, which front the model's
    // -z, turn to the glass.
    game->player->Spawn(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 2.2f)));
    game->player->viewYaw = game->player->targetYaw = 0.0f;
    game->player->eye = game->ThirdPersonPivot();
    game->flashlightOn = true;
    game->mirrorCapture = true;
    game->SetMirrorViewportBit(0, true);
    game->mirrorBody.switches = game::MirrorSwitches{};

    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    lighting.keyValue = 0.18f;
    lighting.maxExposure = 8.0f;
    lighting.mirrorCapture = 1;
    lighting.mirrors.push_back({glass.get(), glassWorld, glm::mat4(1.0f), 0});
    SceneLight lamp;
    lamp.name = "lamp";
    lamp.position = {0.0f, 2.6f, 1.5f};
    lamp.colour = glm::vec3(12.0f);
    lamp.outerRange = 8.0f;
    lighting.lights.push_back(lamp);
  }
  void TearDown() override {
    if (device != nullptr) {
      device->WaitIdle();
      game.reset();
      if (corridor) scene.ReleaseMesh(*corridor);
      if (glass) scene.ReleaseMesh(*glass);
      if (cache) cache->ReleaseGpu();
      cache.reset();
      renderer.DestroyOutputTargets();
      scene.Shutdown();
      textures.Release();
    }
    ::hv::anim::PlayerMotionSet::Shared().Clear();
    VulkanContextTest::TearDown();
  }

  struct Frame {
    std::vector<float> mirror, hdr;
    std::size_t draws = 0;
    glm::mat4 viewProjection{1.0f};
  };
  // Renders `count` frames from the game's camera (or `fixed`) and draws;
  // reads the last.
  Frame Render(int count, const Camera* fixed = nullptr) {
    Frame out;
    for (int i = 0; i < count; ++i) {
      Camera camera;
      if (fixed != nullptr)
        camera = *fixed;
      else
        game->ViewCamera(camera, true);
      std::vector<DrawItem> draws;
      game->CollectDraws(draws);
      out.draws = draws.size();
      renderer.slotIndex = static_cast<std::uint32_t>(frame++) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, draws, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    device->WaitIdle();
    out.viewProjection = scene.CameraViewProjection();
    out.mirror = ReadHalf(TargetId::Mirror);
    out.hdr = ReadHalf(TargetId::Hdr);
    return out;
  }
  std::vector<float> ReadHalf(TargetId id) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(device->ReadImage(scene.Target(id), bytes));
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint16_t h;
      std::memcpy(&h, &bytes[2 * i], 2);
      out[i] = glm::unpackHalf1x16(h);
    }
    return out;
  }

  const glm::mat4 glassWorld = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.01f));
  ScratchDir dir;
  Vfs vfs;
  std::shared_ptr<FakeOverrides> overrides;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<game::Game> game;
  std::unique_ptr<GpuMesh> corridor, glass;
  SceneLighting lighting;
  std::uint32_t frame = 0;
};

TEST_F(GameFrame, BodyShowsOnlyInTheMirrorCapture) {
  LogCapture log;
  const Frame with = Render(4);
  EXPECT_EQ(with.draws, 3u);  // corridor, glass, body
  game->mirrorBody.switches.bodyOff = true;
  const Frame without = Render(4);
  EXPECT_EQ(without.draws, 2u);
  ASSERT_EQ(with.mirror.size(), without.mirror.size());
  ASSERT_FALSE(with.mirror.empty());
  ASSERT_EQ(with.hdr.size(), std::size_t{kWidth} * kHeight * 4);

  // The mirror's capture holds the body.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < with.mirror.size(); ++i)
    if (std::abs(with.mirror[i] - without.mirror[i]) > 1e-3f) ++changed;
  EXPECT_GT(changed, 100u);

  // The camera view outside the glass's projected rectangle does not.
  glm::vec2 lo(1e9f), hi(-1e9f);
  for (const glm::vec3 corner : {glm::vec3(-0.6f, 0.6f, 0.01f), glm::vec3(0.6f, 0.6f, 0.01f),
                                 glm::vec3(0.6f, 2.0f, 0.01f), glm::vec3(-0.6f, 2.0f, 0.01f)}) {
    const glm::vec4 clip = with.viewProjection * glm::vec4(corner, 1.0f);
    const glm::vec2 pixel((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (clip.y / clip.w * 0.5f + 0.5f) * kHeight);
    lo = glm::min(lo, pixel);
    hi = glm::max(hi, pixel);
  }
  ASSERT_GT(hi.x - lo.x, 10.0f);  // the glass is in view
  std::size_t outside = 0, differs = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // One pixel of margin for the rasteriser's edge rule.
      if (x + 1 >= lo.x && x <= hi.x + 1 && y + 1 >= lo.y && y <= hi.y + 1) continue;
      ++outside;
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      for (int c = 0; c < 3; ++c)
        if (std::abs(with.hdr[i + c] - without.hdr[i + c]) > 1e-3f * std::max(1.0f, std::abs(with.hdr[i + c]))) {
          ++differs;
          break;
        }
    }
  }
  EXPECT_GT(outside, std::size_t{kWidth} * kHeight / 2);
  EXPECT_EQ(differs, 0u);
  EXPECT_TRUE(log.Lines("error").empty());
}

// The body shown to a camera down the corridor: it is skinned where the
// player stands (off the corridor's middle, 4 m from the end wall), not at
// the world's origin at the foot of the end wall.
TEST_F(GameFrame, TheShownBodyStandsWhereThePlayerStands) {
  LogCapture log;
  const glm::vec3 stand(0.8f, 0.0f, 4.0f);
  // Turned to the camera: the synthetic body's one-sided faces front the
  // model's -z.
  game->player->Spawn(glm::translate(glm::mat4(1.0f), stand) *
                      glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0, 1, 0)));
  game->showBody = true;
  // No mirror: its reflection of the body would stand at the end wall.
  game->mirrorCapture = false;
  lighting.mirrorCapture = 0;
  lighting.mirrors.clear();
  Camera camera;
  camera.position = glm::vec3(0.0f, 1.2f, 7.8f);  // yaw 0: looking along -z, at the end wall
  const Frame with = Render(4, &camera);
  EXPECT_EQ(with.draws, 3u);  // corridor, glass, body
  game->mirrorBody.switches.bodyOff = true;
  const Frame without = Render(4, &camera);
  ASSERT_EQ(with.hdr.size(), std::size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(with.hdr.size(), without.hdr.size());

  const auto pixel = [&](const glm::vec3& p) {
    const glm::vec4 clip = with.viewProjection * glm::vec4(p, 1.0f);
    return glm::vec2((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (clip.y / clip.w * 0.5f + 0.5f) * kHeight);
  };
  const glm::vec2 player = pixel(stand + glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::vec2 origin = pixel(glm::vec3(0.0f, 1.0f, 0.0f));
  ASSERT_GT(glm::distance(player, origin), 30.0f);
  ASSERT_TRUE(player.x > 0.0f && player.x < kWidth && player.y > 0.0f && player.y < kHeight);

  // Where the body changed the picture: many pixels, centred on the player.
  std::size_t changed = 0;
  glm::dvec2 sum(0.0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
      bool differs = false;
      for (int c = 0; c < 3; ++c)
        differs = differs ||
                  std::abs(with.hdr[i + c] - without.hdr[i + c]) > 1e-3f * std::max(1.0f, std::abs(with.hdr[i + c]));
      if (!differs) continue;
      ++changed;
      sum += glm::dvec2(x + 0.5, y + 0.5);
    }
  }
  ASSERT_GT(changed, 200u);
  const glm::vec2 centre(sum / static_cast<double>(changed));
  EXPECT_LT(glm::distance(centre, player), 0.5f * glm::distance(centre, origin))
      << "changed pixels centred at (" << centre.x << ", " << centre.y << "), the player at (" << player.x << ", "
      << player.y << "), the origin at (" << origin.x << ", " << origin.y << ")";
  EXPECT_TRUE(log.Lines("error").empty());
}

}  // namespace
}  // namespace hv::test
