// Effects in a rendered picture: `hv --headless --validation` on the
// synthetic game writes its last frame with --screenshot, once with the
// effects off (HV_VFX=0) and once with a synthetic test effect placed by
// HV_VFX_TEST 3 units ahead of the camera of that frame (read from the
// HV_RENDER_TRACE line of the first run). The additive white sprite makes
// its rectangle, projected on the CPU through MakeEffectView, brighter and
// leaves the picture far from it as it was; a point-light effect over the
// floor lights the floor below it; a sprite whose texture is missing draws
// with the white texture and says so once; the synthetic lens flare lights
// its place against the frame of a game without the flare's file. Eye adaptation, bloom, grain,
// depth of field and screen-space reflections are off so that each pixel
// shows what lies in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "game/effects/vfx_scene.h"
#include "render/scene/camera.h"
#include "support/common/scratch.h"
#include "support/effect/lens_flare_writer.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The camera of the last traced frame: "render trace N: ... camera (x y z)
// yaw .. pitch .. roll .. vfov <degrees>".
std::optional<Camera> TracedCamera(const std::string& log) {
  static const std::regex trace(
      R"(render trace \d+: ticks \d+ t \S+ camera \((\S+) (\S+) (\S+)\) yaw (\S+) pitch (\S+) roll (\S+) vfov (\S+))");
  std::optional<Camera> camera;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), trace); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    Camera c;
    c.position = {std::stof(m[1]), std::stof(m[2]), std::stof(m[3])};
    c.yaw = std::stof(m[4]);
    c.pitch = std::stof(m[5]);
    c.roll = std::stof(m[6]);
    c.fieldOfView = std::stof(m[7]) * 3.1415927f / 180.0f;
    camera = c;
  }
  return camera;
}

glm::vec3 Forward(const Camera& c) {
  return glm::normalize(glm::vec3(-std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch),
                                  -std::cos(c.yaw) * std::cos(c.pitch)));
}

// Where a world point lands in the picture, in pixels (y down).
glm::vec2 Project(const vfx::EffectView& view, const glm::vec3& p) {
  const glm::vec4 clip = view.viewProjection * glm::vec4(p, 1.0f);
  return {(clip.x / clip.w * 0.5f + 0.5f) * kWidth, (clip.y / clip.w * 0.5f + 0.5f) * kHeight};
}

class EffectsInPicture : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), game_, &error)) << error;
    WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n30 squit\n");
  }

  struct Shot {
    std::string log;
    std::optional<ScreenshotPicture> picture;
  };
  // One validated headless run of 300 frames writing its last frame.
  Shot Run(const std::string& name, const std::map<std::string, std::string>& env) { return Run(name, env, game_); }
  Shot Run(const std::string& name, const std::map<std::string, std::string>& env, const std::filesystem::path& game) {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_RENDER_TRACE"] = "1";
    options.env["HV_RENDER_OFF"] = "adaptation bloom grain dof reflections motionblur";
    // Only the synthetic test effects, not the hallway's glow.
    options.env["HV_VFX_ONLY"] = "synthetic_";
    for (const auto& [key, value] : env) options.env[key] = value;
    options.timeLimitMs = 300000;
    std::filesystem::remove(dir_ / "hv.log");
    const std::filesystem::path png = dir_ / (name + ".png");
    const RunResult r = RunProgram({"--game", game.string(), "--headless", "--validation", "--start-floor", "f000",
                                    "--frames", "300", "--input-script", (dir_ / "start.txt").string(), "--width",
                                    std::to_string(kWidth), "--height", std::to_string(kHeight), "--screenshot",
                                    png.string()},
                                   options);
    Shot shot{ReadFileText(dir_ / "hv.log"), ReadScreenshot(png)};
    EXPECT_EQ(r.exitCode, 0) << r.err << shot.log;
    EXPECT_NE(shot.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << shot.log;
    EXPECT_EQ(Count(shot.log, "] error "), 0) << shot.log;
    EXPECT_TRUE(shot.picture.has_value()) << name << ".png does not decode\n" << shot.log;
    return shot;
  }

  static std::string TestEffect(const char* path, const glm::vec3& at) {
    return fmt::format("{}|{} {} {}", path, at.x, at.y, at.z);
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(EffectsInPicture, ASpriteALampAndAMissingTextureShowInTheFrame) {
  const Shot off = Run("off", {{"HV_VFX", "0"}});
  ASSERT_TRUE(off.picture);
  const std::optional<Camera> camera = TracedCamera(off.log);
  ASSERT_TRUE(camera) << off.log;
  const vfx::EffectView view = game::MakeEffectView(*camera, static_cast<float>(kWidth) / kHeight);

  // The sprite's rectangle: its centre 3 ahead, 0.25 to each side.
  const glm::vec3 at = camera->position + 3.0f * Forward(*camera);
  glm::vec2 lo(1e9f), hi(-1e9f);
  for (const float sx : {-0.25f, 0.25f})
    for (const float sy : {-0.25f, 0.25f}) {
      const glm::vec2 p = Project(view, at + sx * view.right + sy * view.up);
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
  ASSERT_GT(lo.x, 0.0f);
  ASSERT_GT(lo.y, 0.0f);
  ASSERT_LT(hi.x, static_cast<float>(kWidth));
  ASSERT_LT(hi.y, static_cast<float>(kHeight));
  // The inner half of the rectangle, and two bands at the picture's sides
  // well away from it.
  const glm::ivec2 inner0(glm::mix(lo, hi, 0.25f)), inner1(glm::mix(lo, hi, 0.75f));
  const int farLeft = static_cast<int>(lo.x) - 40;
  const int farRight = static_cast<int>(hi.x) + 40;

  const Shot sprite = Run("sprite", {{"HV_VFX_TEST", TestEffect(kWhiteSpriteEffectPath, at)}});
  ASSERT_TRUE(sprite.picture);
  EXPECT_NE(sprite.log.find("vfx: test effect"), std::string::npos) << sprite.log;
  const double before = off.picture->Mean(inner0.x, inner0.y, inner1.x, inner1.y);
  const double with = sprite.picture->Mean(inner0.x, inner0.y, inner1.x, inner1.y);
  EXPECT_GT(with, before + 60.0) << "the sprite brightens its rectangle";
  int farDiff = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x >= farLeft && x < farRight) continue;
      farDiff = std::max(farDiff, std::abs(sprite.picture->Level(x, y) - off.picture->Level(x, y)));
    }
  EXPECT_LE(farDiff, 6) << "far from the sprite the picture is unchanged (three channels of rounding)";

  // A sprite whose texture is missing draws with the white texture.
  const Shot untextured = Run("untextured", {{"HV_VFX_TEST", TestEffect(kUntexturedSpriteEffectPath, at)}});
  ASSERT_TRUE(untextured.picture);
  EXPECT_EQ(Count(untextured.log, std::string("vfx: texture ") + kMissingEffectTexture + " not found"), 1)
      << untextured.log;
  EXPECT_NEAR(untextured.picture->Mean(inner0.x, inner0.y, inner1.x, inner1.y), with, 3.0);

  // A point light half a unit over the floor, 5 ahead: the floor below it
  // brightens.
  glm::vec3 ahead = Forward(*camera);
  ahead.y = 0.0f;
  ahead = glm::normalize(ahead);
  const glm::vec3 floor = glm::vec3(camera->position.x, 0.0f, camera->position.z) + 5.0f * ahead;
  const glm::vec2 below = Project(view, floor);
  ASSERT_GT(below.y, 0.0f);
  ASSERT_LT(below.y, static_cast<float>(kHeight) - 4.0f);
  const Shot lamp = Run("lamp", {{"HV_VFX_TEST", TestEffect(kPointLampEffectPath, floor + glm::vec3(0, 0.5f, 0))}});
  ASSERT_TRUE(lamp.picture);
  const int bx = static_cast<int>(below.x), by = static_cast<int>(below.y);
  EXPECT_GT(lamp.picture->Mean(bx - 4, by - 4, bx + 5, by + 5), off.picture->Mean(bx - 4, by - 4, bx + 5, by + 5) + 10.0)
      << "the floor below the lamp at (" << bx << ", " << by << ")";
}

// The synthetic lens flare: its effect placed by HV_VFX_TEST so that the
// flare's light (10 units along the effect's -z) stands 3 units ahead of the
// camera. The flare shines along the effect's +z, so the player first turns
// to look down -z, into the light. Against the same frame of a game without
// the flare's file, the flare's shape brightens pixels about the light's
// place in the picture and leaves the rest of the picture as it was.
TEST_F(EffectsInPicture, TheLensFlareShowsAtItsLight) {
  WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n1 sface 0 0.06 -20\n30 squit\n");
  // The game without the lens-flare file: the effect stays, its flare is
  // not found.
  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kSyntheticFlareFile; });
  const std::filesystem::path noFlareGame = dir_ / "game without flare";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, noFlareGame, &error)) << error;

  const Shot off = Run("off", {{"HV_VFX", "0"}});
  ASSERT_TRUE(off.picture);
  const std::optional<Camera> camera = TracedCamera(off.log);
  ASSERT_TRUE(camera) << off.log;
  const vfx::EffectView view = game::MakeEffectView(*camera, static_cast<float>(kWidth) / kHeight);
  const glm::vec3 light = camera->position + 3.0f * Forward(*camera);
  const glm::vec2 p = Project(view, light);
  ASSERT_GT(p.x, 40.0f);
  ASSERT_GT(p.y, 40.0f);
  ASSERT_LT(p.x, kWidth - 40.0f);
  ASSERT_LT(p.y, kHeight - 40.0f);
  const std::map<std::string, std::string> env = {
      {"HV_VFX_TEST", TestEffect(kSyntheticFlareEffect, light + glm::vec3(0.0f, 0.0f, 10.0f))}};

  const Shot without = Run("without", env, noFlareGame);
  const Shot with = Run("with", env);
  ASSERT_TRUE(without.picture && with.picture);
  EXPECT_NE(with.log.find("vfx: test effect"), std::string::npos) << with.log;
  ASSERT_EQ(with.picture->width, without.picture->width);
  ASSERT_EQ(with.picture->height, without.picture->height);

  // The shape (half a unit wide: about 32 pixels high here) draws the label
  // texture, whose glyph lights a few dozen pixels by more than rounding.
  // Every changed pixel lies within 40 pixels of the light's place, none is
  // darker (the flare adds light), and far from it the pictures agree.
  int brighter = 0, darkest = 0, farDiff = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int d = with.picture->Level(x, y) - without.picture->Level(x, y);
      const bool near = std::abs(static_cast<float>(x) - p.x) <= 40.0f && std::abs(static_cast<float>(y) - p.y) <= 40.0f;
      if (d > 12) ++brighter;
      if (!near) farDiff = std::max(farDiff, std::abs(d));
      darkest = std::min(darkest, d);
    }
  EXPECT_GE(brighter, 40) << "the flare's shape brightens its place at (" << p.x << ", " << p.y << ")";
  EXPECT_LE(farDiff, 6) << "far from the light the picture is unchanged (three channels of rounding)";
  EXPECT_GE(darkest, -6) << "the flare only adds light";
  EXPECT_NE(without.log.find(std::string("vfx: test effect ") + kSyntheticFlareEffect), std::string::npos)
      << "the effect without its flare still runs\n" << without.log;
}

}  // namespace
}  // namespace hv::test
