#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "app/armory/armory_studio.h"
#include "app/armory/armory_showcase.h"
#include "game/session/game.h"
#include "game/ui/armory_page_layout.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/textures/texture_manager.h"
#include "ui/canvas/ui_canvas.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The game's night and the armory's records as fields; texture changes recorded.
class RecordingArmory final : public ArmoryServices {
 public:
  game::SurvivalNight* EnsureSurvivalNight() override { return hasNight ? &night : nullptr; }
  game::survival_armory::SkinRecord Skin(int id) override {
    game::survival_armory::SkinRecord r;
    r.id = id;
    namespace armory = game::survival_armory;
    r.rarity = id == animatedSkin ? armory::SkinRarity::Mythic : armory::SkinRarity::Factory;
    r.reload_style = id == style3Skin ? armory::ReloadStyle::Telekinetic : armory::ReloadStyle::Standard;
    return r;
  }
  glm::vec3 TorchColour(int) override { return {1.0f, 0.5f, 0.25f}; }
  void ApplySkin(const game::GunRig&, int skin) override { calls.push_back("skin " + std::to_string(skin)); }
  void AnimateSkin(const game::GunRig&, int skin, double time) override {
    calls.push_back("animated " + std::to_string(skin));
    animatedAt.push_back(time);
  }
  void ApplyTorchColour(const game::ArmoryModels&, int colour, float value) override {
    calls.push_back("torch " + std::to_string(colour) + " " + std::to_string(value).substr(0, 3));
  }
  void AddMythicMotes(const game::ArmoryModels& armory, const game::GunRig&, const glm::mat4&, int skin, double,
                      std::uint8_t flag0, std::uint8_t flag1, std::uint8_t flag2, float value,
                      std::vector<DrawItem>& draws) override {
    EXPECT_EQ(&armory, &night.armory);
    // The preview's motes carry no view-mode flags.
    calls.push_back("effects " + std::to_string(skin) + " " + std::to_string(value).substr(0, 3) + " " +
                    std::to_string(flag0) + std::to_string(flag1) + std::to_string(flag2));
    draws.push_back(DrawItem{});
  }
  glm::vec3 SkinGlowAt(int, double) override { return {0.0f, 1.0f, 0.0f}; }

  bool hasNight = true;
  Vfs vfs;
  game::Game session{vfs, nullptr};
  game::SurvivalNight night{session};
  int animatedSkin = 54;
  int style3Skin = 7;
  std::vector<std::string> calls;
  std::vector<double> animatedAt;  // the times handed to AnimateSkin
};

GpuMesh Box(glm::vec3 lo, glm::vec3 hi) {
  GpuMesh m;
  m.boundsMin = lo;
  m.boundsMax = hi;
  return m;
}

const SceneLight* Named(const SceneLighting& lighting, const std::string& name) {
  for (const SceneLight& l : lighting.lights)
    if (l.name == name) return &l;
  return nullptr;
}

class ArmoryShowcaseTest : public ::testing::Test {
 protected:
  ArmoryShowcaseTest() {
    for (std::size_t i = 0; i < 5; ++i) night().armory.guns[i + 1].body = &bodies[i];
  }
  game::SurvivalNight& night() { return services.night; }
  void Build(float seconds = 0.0f) {
    BuildArmoryShowcase(pc.armory, pageSkins, services, seconds, aspect, camera, draws, lighting);
  }

  std::array<GpuMesh, 5> bodies{Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}), Box({0, 0, 0}, {1, 1, 1}),
                                Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}),
                                Box({-0.3f, 0, 0}, {0.3f, 0.2f, 0.1f})};
  RecordingArmory services;
  std::vector<int> pageSkins;  // the list the page browses
  // The showcase works over the PC settings model's own selection.
  test::FakePcApp app;
  test::FakePcGame game;
  test::FakePcPads pads;
  PcSettings pc{app, game, pads};
  float aspect = 16.0f / 9.0f;  // the output's width over its height
  Camera camera;
  std::vector<DrawItem> draws;
  SceneLighting lighting;
};

TEST_F(ArmoryShowcaseTest, ShownItemsMapToSlotsOneToFive) {
  const struct {
    int item;
    int slot;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
  for (const auto& c : cases) {
    pc.armory.weapon = c.item;
    Build();
    ASSERT_FALSE(draws.empty()) << c.item;
    EXPECT_EQ(draws[0].mesh, &bodies[static_cast<std::size_t>(c.slot - 1)]) << c.item;
    EXPECT_EQ(draws[0].tint, glm::vec4(1.0f));
    EXPECT_EQ(draws[0].materialOverride, -1);
    EXPECT_EQ(draws[0].bones, nullptr);
  }
}

TEST_F(ArmoryShowcaseTest, TheFirstPreviewOfASlotBuildsItOnce) {
  test::FakeDevice device;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.SetDevice(&device);
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);
  night().models = &cache;
  night().survivalFolder = [] { return game::survival_files::SurvivalFolder{"none", nullptr}; };
  test::LogCapture log;
  for (int item : {3, 3, 5, 3, 9, 6, 0}) {
    pc.armory.weapon = item;
    for (int frame = 0; frame < 3; ++frame) Build(0.016f);
  }
  EXPECT_EQ(log.LinesStartingWith("survival: armory slot 3 ready in ").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("survival: armory slot 5 ready in ").size(), 1u);  // 9 shows slot 5
  EXPECT_EQ(log.LinesStartingWith("survival: armory slot 6 ready in ").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("survival: armory slot 1 ready in ").size(), 1u);  // 0 shows slot 1
  EXPECT_TRUE(log.LinesStartingWith("survival: armory models ready").empty());
  EXPECT_EQ(night().armoryBuilds, (std::vector<int>{3, 5, 6, 1}));
  night().models = nullptr;
}

TEST_F(ArmoryShowcaseTest, NoSurvivalNightNoItems) {
  services.hasNight = false;
  draws.resize(3);
  camera.position = glm::vec3(5.0f);
  const float turn = pc.armory.turn;
  Build(0.02f);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(camera.position, glm::vec3(5.0f));  // the camera and lighting stay as given
  EXPECT_TRUE(lighting.lights.empty());
  EXPECT_NEAR(pc.armory.turn - turn, 0.45f * 0.02f, 1e-6f);  // the state still advances
}

TEST_F(ArmoryShowcaseTest, SetsTheFixedCameraAndTheStudioRig) {
  Build();
  EXPECT_EQ(camera.position, glm::vec3(0.0f));
  EXPECT_FLOAT_EQ(camera.fieldOfView, 0.6632251f);
  EXPECT_FLOAT_EQ(camera.nearPlane, 0.02f);
  EXPECT_FLOAT_EQ(camera.farPlane, 20.0f);
  // Slot 1's body: half-diagonal 0.1732 -> s, centre at 2.85 s ahead.
  const float s = 0.5f * std::sqrt(0.12f);
  const glm::vec3 centre(0.22f * 2.85f * s, -0.02f * s, -2.85f * s);
  ASSERT_EQ(lighting.lights.size(), 4u);
  EXPECT_NEAR(glm::length(lighting.lights[0].position - centre), ArmoryStudioScale(s), 1e-4f);
  EXPECT_EQ(Named(lighting, "ArmoryAura"), nullptr);
}

// The shown item's centre, through the camera's projection, lands at the same
// place of the fitted UI canvas, inside the page's preview area, on every
// window shape; on 16:9 and wider the field of view stays 38 degrees.
TEST_F(ArmoryShowcaseTest, TheItemStaysInThePreviewAreaOnEveryWindowShape) {
  GpuMesh torch = Box({-0.05f, -0.05f, -0.2f}, {0.05f, 0.05f, 0.2f});
  night().armory.flashlight.mesh = &torch;
  const struct {
    std::uint32_t w, h;
  } windows[] = {{1280, 720}, {1920, 1080}, {2520, 1080}, {1600, 1200}, {1080, 1920}};
  for (const auto& window : windows) {
    for (int item : {1, 5, 6}) {
      SCOPED_TRACE(testing::Message() << window.w << "x" << window.h << " item " << item);
      aspect = static_cast<float>(window.w) / static_cast<float>(window.h);
      pc.armory.weapon = item;
      pc.armory.holdTime = 1000.0f;
      Build();
      ASSERT_FALSE(draws.empty());
      if (aspect >= 16.0f / 9.0f) {
        EXPECT_EQ(camera.fieldOfView, 0.6632251f);
      }
      // The mesh's middle is the item's centre.
      const GpuMesh& mesh = *draws[0].mesh;
      const glm::vec4 world = draws[0].world * glm::vec4(0.5f * (mesh.boundsMin + mesh.boundsMax), 1.0f);
      const glm::vec4 clip = CameraProjection(camera.fieldOfView, aspect, camera.nearPlane) * camera.ViewMatrix() * world;
      const float pixel = (0.5f + 0.5f * clip.x / clip.w) * static_cast<float>(window.w);
      const ui::UiCanvas canvas = game::FitUiCanvas(window.w, window.h);
      const float x = (pixel - canvas.offset.x) / canvas.scale;
      EXPECT_NEAR(x, 870.0f, 1.0f);
      EXPECT_GT(x, game::armory_layout::kPreviewArea.x);
      EXPECT_LT(x, game::armory_layout::kPreviewArea.z);
    }
  }
  night().armory.flashlight.mesh = nullptr;
}

TEST_F(ArmoryShowcaseTest, SecondsAreClampedAndHoldStopsTheTurntable) {
  const float turn = pc.armory.turn;
  Build(1.0f);
  EXPECT_NEAR(pc.armory.turn - turn, 0.45f * 0.05f, 1e-6f);
  EXPECT_NEAR(pc.armory.runningTime, 0.05f, 1e-6f);
  const glm::mat4 before = draws[0].world;
  Build(0.0f);  // the same picture again
  EXPECT_EQ(draws[0].world, before);
  pc.armory.holdTime = 0.03f;
  const float angle = pc.armory.turn;
  Build(0.05f);
  EXPECT_EQ(pc.armory.turn, angle);
  EXPECT_EQ(pc.armory.holdTime, 0.0f);
}

// Shown for days, the model keeps turning at its rate and its animated skin
// keeps its clock: a frame's step still moves both.
TEST_F(ArmoryShowcaseTest, TheTurntableAndTheSkinKeepMovingAfterDaysShown) {
  pc.armory.tab = 1;  // the reload view: the equipped, animated skin
  night().game.survivalProfile.wskins[1] = 54;
  night().game.survivalProfile.skins = 1ull << 54;
  constexpr float kStep = 1.0f / 60.0f;
  for (const double days : {524288.0, 8388608.0}) {
    SCOPED_TRACE(days);
    pc.armory.turn = 131072.0f;
    pc.armory.runningTime = days;
    services.animatedAt.clear();
    Build(kStep);
    const glm::mat4 first = draws[0].world;
    const float turn = pc.armory.turn;
    Build(kStep);
    ASSERT_EQ(services.animatedAt.size(), 2u);
    EXPECT_NEAR(services.animatedAt[0] - days, kStep, 1e-6);
    EXPECT_NEAR(services.animatedAt[1] - services.animatedAt[0], kStep, 1e-6);
    // The angle moves on by 0.45 rad a second, whatever it has come to.
    EXPECT_NEAR(std::remainder(pc.armory.turn - turn, 2.0 * std::numbers::pi), 0.45f * kStep, 1e-5f);
    EXPECT_NE(draws[0].world, first) << "the turntable stands still";
  }
}

TEST_F(ArmoryShowcaseTest, SkinIsAppliedOncePerChangeAndBrowsingFallsBackToThePageFirst) {
  // The reload view shows the equipped skin.
  pc.armory.tab = 1;
  night().game.survivalProfile.wskins[1] = 5;
  night().game.survivalProfile.skins = 1ull << 5;
  Build();
  Build();
  EXPECT_EQ(services.calls, (std::vector<std::string>{"skin 5"}));
  EXPECT_EQ(pc.armory.texturesChanged, 1);

  // The skins view browses the selected skin inside the page's list.
  services.calls.clear();
  pc.armory.tab = 0;
  pc.armory.skin = 9;
  pageSkins = {12, 13};
  Build();
  EXPECT_EQ(pc.armory.skin, 12);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"skin 12"}));
  pageSkins.clear();  // an empty list keeps the browsed skin
  pc.armory.skin = 40;
  Build();
  EXPECT_EQ(pc.armory.skin, 40);
}

// A night between two visits to the armory puts its loaded looks back on
// the rig materials the view dressed: the view dresses them again on its
// first frame after the page opens, the weapon's skin and the torch alike.
TEST_F(ArmoryShowcaseTest, ReopeningTheArmoryAppliesTheLooksAgain) {
  game.survivalAvailable = true;
  game.progress.skins = 1ull << 5;
  game.progress.wskins = {0, 5, 0, 0, 0, 0};
  GpuMesh torchBody = Box({0, 0, 0}, {0.02f, 0.02f, 0.2f});
  night().armory.flashlight.mesh = &torchBody;
  night().armory.lens_glow_mesh = std::make_unique<GpuMesh>(Box({0, 0, 0}, {0.02f, 0.02f, 0.001f}));
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit == 0 ? "first visit" : "after a night");
    services.calls.clear();
    pc.currentPage = 20;
    pc.ActivateRow(91);
    ASSERT_EQ(pc.currentPage, 23);
    Build();
    Build();
    pc.armory.weapon = 6;  // the flashlight tab
    Build();
    Build();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"skin 5", "torch 0 3.4"}));
    pc.armory.weapon = 1;  // left on the pistol
    pc.GoBack();
  }
}

// The view dresses the night's own gun and torch, which the street and the
// menu's showcase show as well: leaving the armory, by any way out, puts
// the worn looks back once after the view put another look on them, and
// redresses nothing when the view dressed nothing.
TEST_F(ArmoryShowcaseTest, LeavingTheArmoryPutsTheWornLooksBackAfterAPreview) {
  game.survivalAvailable = true;
  game.progress.skins = (1ull << 5) | (1ull << 12);
  game.progress.wskins = {0, 5, 0, 0, 0, 0};
  game.wornSkins[0] = 5;
  game.torchColour = 2;
  game.showsLooks = true;  // a night runs with its looks on
  GpuMesh torchBody = Box({0, 0, 0}, {0.02f, 0.02f, 0.2f});
  night().armory.flashlight.mesh = &torchBody;
  const std::vector<std::string> worn{"ensure night", "skin 1 5", "skin 2 0", "skin 3 0", "skin 4 0",
                                      "skin 5 0",     "torch 2",  "looks"};
  enum class Shown { Skin, Torch, NoFrame, NoNight };
  enum class Way { Back, Close, BackThenClose };
  const struct {
    const char* name;
    Shown shown;
    Way way;
    std::vector<std::string> viewCalls;
    bool redressed;
  } cases[] = {
      {"a browsed skin, back", Shown::Skin, Way::Back, {"skin 12"}, true},
      {"a browsed skin, the menu closed", Shown::Skin, Way::Close, {"skin 12"}, true},
      {"a browsed skin, back and then the menu closed", Shown::Skin, Way::BackThenClose, {"skin 12"}, true},
      {"a torch colour, the menu closed", Shown::Torch, Way::Close, {"skin 5", "torch 3 3.4"}, true},
      {"no frame drawn, back", Shown::NoFrame, Way::Back, {}, false},
      {"no night to draw, the menu closed", Shown::NoNight, Way::Close, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.hasNight = c.shown != Shown::NoNight;
    pc.currentPage = 20;
    pc.ActivateRow(91);
    ASSERT_EQ(pc.currentPage, 23);
    services.calls.clear();
    game.calls.clear();
    if (c.shown == Shown::Skin) {
      pc.SelectArmoryItem(12);  // not the worn skin 5
      Build();
    } else if (c.shown == Shown::Torch) {
      Build();  // the gun first, in its worn skin
      pc.SelectArmoryWeapon(6);
      pc.SelectArmoryItem(3);
      Build();
    } else if (c.shown == Shown::NoNight) {
      Build();
    }
    EXPECT_EQ(services.calls, c.viewCalls);
    if (c.way != Way::Close) {
      EXPECT_TRUE(pc.GoBack());
      EXPECT_EQ(pc.currentPage, 20);
    }
    if (c.way != Way::Back) pc.OnMenuClosed();
    std::vector<std::string> redress;
    for (const std::string& call : game.calls)
      if (call == "ensure night" || call == "looks" || call.starts_with("skin ") || call.starts_with("torch "))
        redress.push_back(call);
    EXPECT_EQ(redress, c.redressed ? worn : std::vector<std::string>{});
    EXPECT_FALSE(pc.armory.previewShown);
  }
  night().armory.flashlight.mesh = nullptr;
}

TEST_F(ArmoryShowcaseTest, OwnershipOfTheEquippedSkin) {
  EXPECT_EQ(OwnedSkin(5, 1ull << 5), 5);
  EXPECT_EQ(OwnedSkin(5, 0), 0);
  EXPECT_EQ(OwnedSkin(70, 1ull << 63), 63);
  EXPECT_EQ(OwnedSkin(70, ~0ull >> 1), 0);
  EXPECT_EQ(OwnedSkin(-2, ~0ull), 0);
}

TEST_F(ArmoryShowcaseTest, AuraOnlyDuringAStyleThreePreviewOrForAnAnimatedSkin) {
  // On the reload view, reload choice 4 is style 3; no preview running: no aura.
  pc.armory.tab = 1;
  pc.armory.reload = 4;
  Build();
  EXPECT_EQ(Named(lighting, "ArmoryAura"), nullptr);
  // The preview running at its middle.
  pc.armory.previewLength = 1.0f;
  pc.armory.previewRemaining = 0.5f;
  Build();
  const SceneLight* aura = Named(lighting, "ArmoryAura");
  ASSERT_NE(aura, nullptr);
  EXPECT_EQ(aura->tag, ArmoryLightTag(9));
  EXPECT_NEAR(aura->colour.y / aura->colour.x, 0.22f / 0.96f, 1e-4f);
  // Style 2 never lights the aura.
  pc.armory.reload = 3;
  pc.armory.previewRemaining = 0.5f;
  Build();
  EXPECT_EQ(Named(lighting, "ArmoryAura"), nullptr);
  // A duration of 0.05 s or less plays nothing.
  pc.armory.reload = 4;
  pc.armory.previewLength = 0.05f;
  pc.armory.previewRemaining = 0.02f;
  Build();
  EXPECT_EQ(Named(lighting, "ArmoryAura"), nullptr);

  // An animated skin: textures every frame, its effects, the aura in its glow.
  pc.armory.reload = 0;
  night().game.survivalProfile.wskins[1] = 54;
  night().game.survivalProfile.skins = 1ull << 54;
  services.calls.clear();
  Build(0.01f);
  Build(0.01f);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"animated 54", "effects 54 4.2 000", "animated 54",
                                                       "effects 54 4.2 000"}));
  aura = Named(lighting, "ArmoryAura");
  ASSERT_NE(aura, nullptr);
  EXPECT_EQ(aura->colour.x, 0.0f);
  EXPECT_GT(aura->colour.y, 0.0f);  // SkinGlowAt's green
}

TEST_F(ArmoryShowcaseTest, ReloadPreviewCurves) {
  EXPECT_EQ(ReloadPreview(3, 0.0f, 1.0f).style3, 0.0f);
  EXPECT_EQ(ReloadPreview(3, 0.5f, 0.05f).style3, 0.0f);
  const ReloadPreviewPose mid = ReloadPreview(3, 0.5f, 1.0f);
  EXPECT_NEAR(mid.style3, 1.0f, 1e-6f);
  EXPECT_NEAR(mid.lift, 0.22f, 1e-5f);           // sin(2 pi) = 0
  EXPECT_NEAR(mid.magazine, 1.0f, 1e-6f);         // smooth((0.82 - 0.5) / 0.3) = 1
  EXPECT_EQ(mid.bump, 0.0f);
  const ReloadPreviewPose late = ReloadPreview(1, 0.17f, 1.0f);  // p = 0.83
  EXPECT_NEAR(late.bump, std::sin(3.14159265f * 0.11f / 0.22f), 1e-5f);
  EXPECT_EQ(late.style3, 0.0f);
}

TEST_F(ArmoryShowcaseTest, TorchWithItsBeam) {
  GpuMesh torchBody = Box({0, 0, 0}, {0.02f, 0.02f, 0.2f});
  night().armory.flashlight.mesh = &torchBody;
  night().armory.flashlight.lens = glm::vec3(0.01f, 0.01f, 0.2f);
  night().armory.lens_glow_mesh = std::make_unique<GpuMesh>(Box({0, 0, 0}, {0.02f, 0.02f, 0.001f}));
  const GpuMesh* lens = night().armory.lens_glow_mesh.get();
  pc.armory.weapon = 6;
  pc.armory.torch = 2;
  Build();
  Build();
  EXPECT_EQ(services.calls, (std::vector<std::string>{"torch 2 3.4"}));
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].mesh, &torchBody);
  EXPECT_EQ(draws[1].mesh, lens);
  const SceneLight* beam = Named(lighting, "ArmoryTorchBeam");
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->tag, ArmoryLightTag(0x10));
  const float s = 0.5f * glm::length(glm::vec3(0.02f, 0.02f, 0.2f));
  EXPECT_NEAR(beam->colour.x, 4.2f * s, 1e-5f);
  EXPECT_NEAR(beam->outerRange, 14.0f * s, 1e-5f);
  const glm::vec3 lensWorld(draws[0].world * glm::vec4(0.01f, 0.01f, 0.2f, 1.0f));
  EXPECT_NEAR(glm::length(beam->position - lensWorld), 0.55f * s, 1e-5f);
  EXPECT_EQ(lighting.lights.size(), 5u);

  night().armory.flashlight.mesh = nullptr;  // no torch model: nothing drawn
  Build();
  EXPECT_TRUE(draws.empty());
}

}  // namespace
}  // namespace hv
