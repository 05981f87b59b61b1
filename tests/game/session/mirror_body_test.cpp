// The mirror body and the flashlight prop on the fake device: the player
// model (a skinned box) through the model cache, the walk animator posed
// from the synthetic body.
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/animator_test_util.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/player_body.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_model.h"
#include "view_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

// Drives the session's AddMirrorBody and checks the draw items it appends: whether the body is
// drawn at all, its palette, masks and flags, the models a running survival night puts in its
// place, and the flashlight prop with its lens. A fixture test starts from a freshly built
// session, sets public session state by hand and then collects one list through Draws(). Setup
// order matters, because the session keeps a raw pointer to the model cache and the body files
// must be loaded after Init. The last two tests need no session and check the lens mesh, its
// material and the text parsers.
constexpr char kProp[] = "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght005/scenes/qorvsb_lght005.fmdl";

class MirrorBodyTest : public ViewTest {
 protected:
  // The gate test runs this again by hand, so it has to work on a fixture already in use: the
  // overrides, cache and session are made anew, while the device, texture manager and scene stay.
  void SetUp() override {
    overrides = std::make_shared<FakeOverrides>();
    overrides->Set(kSyntheticModelPath, SyntheticSkinnedModel());
    vfs_.SetOverrides(overrides);
    // Set before textures.Init receives the device, so the raised limits are already in place when
    // it starts.
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs_, scene, textures);
    Mount();
    session = std::make_unique<game::Game>(vfs_, cache.get());
    ASSERT_TRUE(session->Init({}));
    ASSERT_TRUE(player::LoadBody(player::BodyFiles{}));  // after Init, which reads the game's own
    session->player->Spawn(glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f)));
    Look(0.0f, 0.0f);
    // Leads the player model to the path that the overrides serve from memory.
    session->demos->playerModelFile = kSyntheticModelPath;
    session->mirrorBody.switches = game::MirrorSwitches{};
  }
  // The session goes first because it holds the raw cache pointer. The motion set is reached
  // through Shared() and not owned by the fixture, so it is cleared by hand to keep one test's
  // motions out of the next.
  void TearDown() override {
    session.reset();
    cache.reset();
    ::hv::anim::PlayerMotionSet::Shared().Clear();
  }
  // AddMirrorBody appends, so each call starts with an empty list. The items' bone pointers lead
  // into session->mirrorBody.drawPalette; read them before drawing again.
  std::vector<DrawItem> Draws() {
    std::vector<DrawItem> out;
    session->AddMirrorBody(out);
    return out;
  }
  // Sets the finished third-person state directly, with no ticks for a blend. The beam starts at
  // (0, 1.5, 0) and runs along -z, which is where the expected prop and lens positions come from.
  void LightThirdPerson() {
    session->flashlightOn = true;
    session->third.on = session->third.shown = true;
    session->third.weight = 1.0f;
    session->handyAim.point = glm::vec3(0.0f, 1.6f, -10.0f);
    session->reflection.flashPoint = glm::vec3(0.0f, 1.5f, 0.0f);
    session->reflection.beam = glm::vec3(0.0f, 0.0f, -1.0f);
  }
  void AddProp() { overrides->Set(kProp, SyntheticSkinnedModel()); }

  std::shared_ptr<FakeOverrides> overrides;
  FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(MirrorBodyTest, GateDecidesWhenTheBodyIsDrawn) {
  struct Case {
    const char* name;
    // A plain function pointer: the setters cannot capture, so whatever they change must be
    // reachable from the Game they are handed.
    void (*set)(game::Game&);
    std::size_t draws;
  };
  const Case cases[] = {
      {"first person", [](game::Game&) {}, 0},
      {"capture without viewport bits", [](game::Game& g) { g.mirrorCapture = true; }, 0},
      {"capture with a viewport bit",
       [](game::Game& g) {
         g.mirrorCapture = true;
         g.mirrorViewportBits = 1;
       },
       1},
      {"path traced under a demo",
       [](game::Game& g) {
         // The same running demo hides the body when path tracing is what asks for it, but not
         // when showBody does, as the next case shows.
         g.pathTraced = true;
         test::AddRunningDemo(*g.demos, test::StartedDemo("d")).holdsPlayer = true;
       },
       0},
      {"show body under a demo",
       [](game::Game& g) {
         g.showBody = true;
         test::AddRunningDemo(*g.demos, test::StartedDemo("d")).holdsPlayer = true;
       },
       1},
      {"ending off the street",
       [](game::Game& g) {
         g.showBody = true;
         // Renames the current entry of the floor list, which puts the player on the ending floor
         // without travelling there.
         g.floors->floors[static_cast<std::size_t>(g.floors->index)] = "ending";
       },
       0},
      {"switched off",
       [](game::Game& g) {
         g.showBody = true;
         g.mirrorBody.switches.bodyOff = true;
       },
       0},
  };
  for (const Case& c : cases) {
    // gtest has already run SetUp once, so every case first tears down. Without the rebuild a
    // running demo or the renamed floor would carry over into the cases after it.
    TearDown();
    SetUp();
    c.set(*session);
    EXPECT_EQ(Draws().size(), c.draws) << c.name;
  }
}

TEST_F(MirrorBodyTest, TraceReportsTheSkipButNotOnTheEndingFloor) {
  session->mirrorBody.switches.trace = true;
  {
    // Scoped so that this capture ends before the second one begins; the first skip line then
    // cannot spoil the check that the ending floor logs nothing.
    LogCapture log;
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(log.Contains("mirror trace: body skipped spawned true capture false bits 0x0 demo_controls false "
                             "peephole false"));
  }
  session->floors->floors[static_cast<std::size_t>(session->floors->index)] = "ending";
  LogCapture log;
  EXPECT_TRUE(Draws().empty());
  EXPECT_FALSE(log.Contains("mirror trace"));
}

TEST_F(MirrorBodyTest, BodyDrawCarriesThePaletteHideMaskAndHandyFlags) {
  game::Game& g = *session;
  g.mirrorCapture = true;
  g.mirrorViewportBits = 2;
  std::vector<DrawItem> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  const DrawItem& body = draws[0];
  EXPECT_NE(body.mesh, nullptr);
  EXPECT_EQ(body.hideMask, 1);  // mirrors only
  EXPECT_EQ(body.flags, 0u);
  EXPECT_EQ(body.handy, 0);
  // The item points at the session's palette and holds no copy, so drawPalette must not be resized
  // or freed while the draw list is in use.
  EXPECT_EQ(body.bones, g.mirrorBody.drawPalette.data());
  EXPECT_GT(body.boneCount, 0u);
  glm::mat4 world;
  EXPECT_EQ(body.world, game::PlayerBodyMatrix(*g.player, world));

  // Third person shown under a camera override: mirrors only.
  g.third.on = g.third.shown = true;
  // The capture from above is still on. The mask is 1 while the override camera is on and showBody
  // is off; turning the override off, or showBody on, makes it 0.
  g.overrideCameraOn = true;
  draws = Draws();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].hideMask, 1);
  g.overrideCameraOn = false;
  EXPECT_EQ(Draws()[0].hideMask, 0);
  g.showBody = true;
  g.overrideCameraOn = true;
  EXPECT_EQ(Draws()[0].hideMask, 0);
}

// The renderer skins in the world: the body's palette is the animator's
// skin matrices under the body's world matrix, so a player away from the
// origin is drawn where she stands.
TEST_F(MirrorBodyTest, TheBodyPaletteStandsWhereThePlayerStands) {
  game::Game& g = *session;
  // About 10.8 m from the origin, so a palette that left out the body's world matrix would miss by
  // metres.
  const glm::vec3 spot(6.0f, 0.5f, -9.0f);
  g.player->Spawn(glm::translate(glm::mat4(1.0f), spot) *
                  glm::rotate(glm::mat4(1.0f), 1.2f, glm::vec3(0.0f, 1.0f, 0.0f)));
  g.showBody = true;
  // Both views are tried because third person brings its own weight into the pose, and the palette
  // rule must hold either way.
  for (const bool thirdPerson : {false, true}) {
    g.third.on = g.third.shown = thirdPerson;
    g.third.weight = thirdPerson ? 1.0f : 0.0f;
    const std::vector<DrawItem> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << thirdPerson;
    const DrawItem& body = draws[0];
    const game::MirrorBody& m = g.mirrorBody;
    ASSERT_GT(m.palette.size(), 1u);
    ASSERT_EQ(body.boneCount, m.palette.size());
    EXPECT_EQ(body.bones, m.drawPalette.data());
    // Guards the test itself: with the body near the origin, model-space and world-space bones
    // would hardly differ and the loop below would prove little.
    ASSERT_GT(glm::distance(glm::vec3(body.world[3]), glm::vec3(0.0f)), 5.0f);
    EXPECT_NEAR(body.world[3].x, spot.x, 0.5f);
    EXPECT_NEAR(body.world[3].z, spot.z, 0.5f);
    for (std::size_t b = 0; b < m.palette.size(); ++b) {
      // m.palette holds the animator's matrices in the body's frame and drawPalette the same ones
      // in the world. The product is compared column by column, so rotation is covered as well as
      // position.
      const glm::mat4 wanted = body.world * m.palette[b];
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(glm::distance(body.bones[b][c], wanted[c]), 0.0f, 1e-4f)
            << "third person " << thirdPerson << " bone " << b << " column " << c;
    }
    // The root bone's skinned origin is near the player, not the world's origin.
    EXPECT_LT(glm::distance(glm::vec3(body.bones[0][3]), glm::vec3(body.world[3])), 2.0f);
  }
}

TEST_F(MirrorBodyTest, ARunningNightDrawsItsFittedBodyAndShirt) {
  // Replaced before the first draw, so the cache has not yet read the plain box under this path.
  overrides->Set(kSyntheticModelPath, player::ClothedBodyFmdl());
  game::Game& g = *session;
  g.showBody = true;
  game::SurvivalNight& night = *g.EnsureSurvivalNight();
  std::vector<DrawItem> draws = Draws();
  ASSERT_EQ(draws.size(), 1u) << "an idle night: the player's own body";
  EXPECT_EQ(draws[0].mesh, cache->Get(kSyntheticModelPath)->mesh.get());
  // An idle night must not have built its fitted models merely because a body was drawn.
  EXPECT_FALSE(night.armsMade);

  night.active = true;
  draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_NE(night.bodyModel, nullptr);
  ASSERT_NE(night.shirtModel, nullptr);
  EXPECT_EQ(draws[0].mesh, night.bodyModel);
  EXPECT_EQ(draws[1].mesh, night.shirtModel);
  // The shirt uses the body's own bone array and world matrix, which keeps the two meshes together
  // in every pose.
  EXPECT_EQ(draws[1].bones, draws[0].bones);
  EXPECT_EQ(draws[1].world, draws[0].world);
  EXPECT_EQ(draws[1].hideMask, draws[0].hideMask);
  night.active = false;
}

TEST_F(MirrorBodyTest, LitFlashlightInThirdPersonMarksTheBodyAndDrawsPropAndLens) {
  game::Game& g = *session;
  // A hold that leaves the hand alone: the prop is placed from the beam.
  g.holdPose = [](const glm::mat4&, glm::mat4&, glm::mat4&, glm::mat4&) { return false; };
  LightThirdPerson();
  std::vector<DrawItem> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);  // no prop file: the body alone
  // 63 sets the six lowest flag bits; an unlit body has 0.
  EXPECT_EQ(draws[0].flags, 63u);
  EXPECT_EQ(draws[0].handy, 1);

  // The missing prop is looked for again 30 ticks later.
  AddProp();
  // The first draw recorded the failed lookup, so at 29 ticks the file is there but not yet looked
  // for, and the 30th tick brings prop and lens together.
  g.tickCount += 29;
  EXPECT_EQ(Draws().size(), 1u);
  g.tickCount += 1;
  draws = Draws();
  ASSERT_EQ(draws.size(), 3u);
  const DrawItem& prop = draws[1];
  const DrawItem& lens = draws[2];
  EXPECT_EQ(prop.flags, 63u);
  EXPECT_EQ(prop.handy, 1);
  EXPECT_EQ(prop.hideMask, draws[0].hideMask);
  // Placed from the beam: (-0.105, 0.02, -0.045) along right, up, forward.
  const glm::vec3 at(prop.world[3]);
  // With the beam along -z and up along +y, right is -x. From (0, 1.5, 0) that gives x = -0.105 *
  // -1 = 0.105, y = 1.5 + 0.02 = 1.52 and z = -0.045 * -1 = 0.045.
  EXPECT_NEAR(glm::length(at - glm::vec3(0.105f, 1.52f, 0.045f)), 0.0f, 1e-5f);
  EXPECT_EQ(lens.materialOverride, g.mirrorBody.lensMaterial);
  EXPECT_GT(g.mirrorBody.lensMaterial, 0);
  EXPECT_EQ(lens.mesh, g.mirrorBodyMesh.get());
  const glm::vec3 lensAt(lens.world[3]);
  // The lens sits 0.0012 above the prop's origin and 0.1159 along the beam, here at (0.105,
  // 1.5212, -0.0709).
  EXPECT_NEAR(glm::length(lensAt - (at + glm::vec3(0.0f, 0.0012f, 0.0f) + 0.1159f * glm::vec3(0.0f, 0.0f, -1.0f))), 0.0f,
              1e-5f);

  g.flashlightOn = false;
  draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].flags, 0u);
  EXPECT_EQ(draws[0].handy, 0);
}

TEST_F(MirrorBodyTest, LensMaterialIsAddedOnceEvenWhenTheUploadFails) {
  game::Game& g = *session;
  LightThirdPerson();
  AddProp();
  // Loaded while buffers can still be created; otherwise the failures set below would hit the two
  // models too, not just the lens.
  ASSERT_NE(cache->Get(kSyntheticModelPath), nullptr);  // both models in the cache first
  ASSERT_NE(cache->Get(kProp), nullptr);
  const std::size_t before = textures.Materials().size();
  device.failBufferCreates = 1000;  // every lens upload fails
  for (int i = 0; i < 5; ++i) {
    const std::vector<DrawItem> draws = Draws();
    EXPECT_EQ(draws.size(), 2u);  // body and prop, no lens
  }
  // Five draws make five upload attempts, yet the material table grows by one. Adding the material
  // on each retry would fill the table for as long as uploads fail.
  EXPECT_EQ(g.mirrorBody.lensUploads, 5u);
  EXPECT_EQ(textures.Materials().size(), before + 1);
  device.failBufferCreates = 0;
  EXPECT_EQ(Draws().size(), 3u);
  EXPECT_EQ(textures.Materials().size(), before + 1);
}

TEST_F(MirrorBodyTest, LensRadianceFollowsTheBeamWithinItsTolerance) {
  game::Game& g = *session;
  LightThirdPerson();
  AddProp();
  g.beamIntensity = glm::vec3(1000.0f, 500.0f, 250.0f);
  {
    LogCapture log;
    Draws();
    EXPECT_TRUE(log.Contains("handy lens: radiance (1000 500 250) from the beam's intensity"));
  }
  const std::uint32_t index = static_cast<std::uint32_t>(g.mirrorBody.lensMaterial);
  // The largest channel becomes the intensity and the colour is divided by it: (1000, 500, 250)
  // gives 1000 and (1, 0.5, 0.25).
  EXPECT_EQ(textures.Materials()[index].selfIntensity, 1000.0f);
  EXPECT_EQ(textures.Materials()[index].color, glm::vec4(1.0f, 0.5f, 0.25f, 1.0f));
  // A 0.05 % change is not written.
  g.beamIntensity *= 1.0005f;
  Draws();
  EXPECT_EQ(textures.Materials()[index].selfIntensity, 1000.0f);
  // No beam: the last radiance stays.
  g.beamIntensity = glm::vec3(0.0f);
  Draws();
  EXPECT_EQ(textures.Materials()[index].selfIntensity, 1000.0f);
  // Gain 0: intensity 0, written once.
  g.mirrorBody.switches.lensGain = 0.0f;
  g.beamIntensity = glm::vec3(5.0f);
  Draws();
  EXPECT_EQ(textures.Materials()[index].selfIntensity, 0.0f);
  // The session's own record must agree with the table, since it is what later radiances are
  // compared with.
  EXPECT_EQ(g.mirrorBody.lensRecord.selfIntensity, 0.0f);
}

TEST(HandyLens, MeshIsAFanDisc) {
  const MeshData mesh = game::HandyLensMesh();
  EXPECT_EQ(mesh.name, "handy_lens");
  // A centre, then 17 rim points of which the last repeats the first: 18 vertices. The 16
  // triangles between them take 48 indices, ending with 0, 16, 17.
  ASSERT_EQ(mesh.vertices.size(), 18u);
  ASSERT_EQ(mesh.indices.size(), 48u);
  ASSERT_EQ(mesh.submeshes.size(), 1u);
  EXPECT_EQ(mesh.submeshes[0].indexCount, 48u);
  EXPECT_EQ(mesh.boundsMin, glm::vec3(-0.02f, -0.02f, 0.0f));
  EXPECT_EQ(mesh.boundsMax, glm::vec3(0.02f, 0.02f, 0.0f));
  EXPECT_EQ(mesh.vertices[0].uv0, glm::vec2(0.5f));
  EXPECT_NEAR(glm::length(mesh.vertices[17].position - mesh.vertices[1].position), 0.0f, 1e-6f);
  EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.end() - 3, mesh.indices.end())),
            (std::vector<std::uint32_t>{0, 16, 17}));
  const MaterialRecord m = game::HandyLensMaterial();
  EXPECT_EQ(m.shadingKind, 1u);
  EXPECT_EQ(m.selfIntensity, 4.0f);
  EXPECT_EQ(m.color, glm::vec4(1.0f, 0.96f, 0.88f, 1.0f));
}

TEST(HandySwitches, TextsParseAsDocumented) {
  EXPECT_EQ(game::ReadHandyModelPos("0.1"), glm::vec3(0.1f, 0.02f, -0.045f));
  // Position components are read one by one: an unreadable or empty one keeps its default and does
  // not stop those after it.
  EXPECT_EQ(game::ReadHandyModelPos("x,0.5,"), glm::vec3(-0.105f, 0.5f, -0.045f));
  EXPECT_EQ(game::ReadHandyModelPos(nullptr), glm::vec3(-0.105f, 0.02f, -0.045f));
  // The turn is given in degrees and returned in radians.
  EXPECT_NEAR(game::ReadHandyModelTurn("90,0,0").x, 1.5707963f, 1e-6f);
  EXPECT_EQ(game::ReadHandyModelTurn("a,b"), glm::vec3(0.0f));
  EXPECT_EQ(game::ReadHandyLensGain(nullptr), 1.0f);
  EXPECT_EQ(game::ReadHandyLensGain("2.5"), 2.5f);
  // Unset and unreadable differ here: no text gives gain 1, text that is no number gives 0, which
  // darkens the lens.
  EXPECT_EQ(game::ReadHandyLensGain("bright"), 0.0f);
}

}  // namespace
}  // namespace hv::test
