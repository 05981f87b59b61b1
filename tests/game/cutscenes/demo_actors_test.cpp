// Demo actors: creation from "CreateModel" nodes with their tracks, models,
// skeletons and bone channels; deletion, visibility and hidden meshes; the
// simulation's suspend sections; the per-tick poses, locators, lights and
// effects; draws, matrices by model, bones of the player's body and the
// effects' sound stops. Streams are written with the key runs of
// tests/support; models with the synthetic game's two-bone model.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/sim/sim_rig.h"
#include "game/audio_interface/game_audio.h"
#include "game/cutscenes/demo_player.h"
#include "game/sim/sim_rigid.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/common/log_capture.h"
#include "support/formats/demo_data_writer.h"
#include "support/formats/sim_writer.h"
#include "support/game/running_demos.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

using anim::ChannelSpec;
using anim::GroupSpec;
using anim::NodeSpec;
using anim::PropertySpec;
using anim::WriteKeyRun;
using game::DemoActor;
using game::DemoPlayer;
using game::RunningDemo;

constexpr char kHero[] = "/Assets/qorv/chara/hero/Scenes/hero.fmdl";
constexpr char kCup[] = "/Assets/qorv/prop/cup/Scenes/cup.fmdl";
constexpr char kOther[] = "/Assets/qorv/chara/other/Scenes/other.fmdl";
constexpr char kHeroSim[] = "/Assets/qorv/chara/hero/Zelk_Files/hero_s00.sim";
constexpr float kPi = 3.14159265f;

PropertySpec Target(const std::string& name) {
  return PropertySpec{1, kDemoTargetNameCode, "targetName", 0, 0.0f, name};
}

NodeSpec Track(const std::string& cls, const std::string& target, std::vector<GroupSpec> groups) {
  NodeSpec n(cls);
  n.hasLayout = true;
  n.groups = std::move(groups);
  n.properties = {Target(target)};
  return n;
}

glm::vec4 Vec4(const glm::quat& q) { return glm::vec4(q.x, q.y, q.z, q.w); }

const glm::quat kQuarter = glm::angleAxis(kPi / 2.0f, glm::vec3(0.0f, 1.0f, 0.0f));

// Slots: 0, 1 Hero's root (rotation, translation); 2, 3 its bone "root", 4, 5
// "arm", 6 a bone no skeleton has; 7, 8 the locator "Lamp"; 9, 10 the static
// "Cup". Hero walks from the origin to (0, 0, 10) over frames 0 to 100, its
// arm turns a quarter about +Y; the lamp stands at (1, 2, 3). `hiddenSkel`
// marks the bone track inactive over the whole packet; `armMoves` are keys
// after the arm's first translation key (0, 0.5, 0) at frame 0.
std::shared_ptr<DemoStream> Stream(bool hiddenSkel = false, const std::vector<anim::RunKey>& armMoves = {}) {
  NodeSpec motion("MOTION");
  motion.properties = {Target("Hero")};
  motion.children = {
      Track("MOVE", "Hero", {GroupSpec{1, 0, {ChannelSpec{0, 0, 16}, ChannelSpec{1, 3, 32}}}}),
      Track("SKEL", "Hero",
            {GroupSpec{HashName32("root"), 0, {ChannelSpec{2, 0, 16}, ChannelSpec{3, 3, 32}}},
             GroupSpec{HashName32("arm"), 0, {ChannelSpec{4, 0, 16}, ChannelSpec{5, 3, 32}}},
             GroupSpec{HashName32("tail"), 0, {ChannelSpec{6, 0, 16}}}})};
  NodeSpec locator("LOCATOR");
  locator.children = {Track("MOVE", "Lamp", {GroupSpec{1, 0, {ChannelSpec{7, 0, 16}, ChannelSpec{8, 3, 32}}}}),
                      Track("MOVE", "Cup", {GroupSpec{1, 0, {ChannelSpec{9, 0, 16}, ChannelSpec{10, 3, 32}}}})};
  NodeSpec root("ROOT");
  root.children = {motion, locator};
  anim::DemoStreamWriter w;
  w.Header({root});
  anim::KeyPacketSpec keys{0.0, 0, 200};
  const glm::vec4 identity(0.0f, 0.0f, 0.0f, 1.0f);
  keys.runs = {WriteKeyRun(0, 16, identity, {}),
               WriteKeyRun(3, 32, glm::vec4(0.0f), {{100, glm::vec4(0.0f, 0.0f, 10.0f, 0.0f)}}),
               WriteKeyRun(0, 16, identity, {}),
               WriteKeyRun(3, 32, glm::vec4(0.0f), {}),
               WriteKeyRun(0, 16, identity, {{100, Vec4(kQuarter)}}),
               WriteKeyRun(3, 32, glm::vec4(0.0f, 0.5f, 0.0f, 0.0f), armMoves),
               WriteKeyRun(0, 16, identity, {}),
               WriteKeyRun(0, 16, identity, {}),
               WriteKeyRun(3, 32, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f), {}),
               WriteKeyRun(0, 16, identity, {}),
               WriteKeyRun(3, 32, glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f), {})};
  if (hiddenSkel) keys.slotFlags = std::vector<std::uint16_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  w.Keys(keys);
  anim::EventSpec end;
  end.type = kEventDemoEnd;
  end.sections = {{200, 201}};
  w.Events(0.0, 1, {end});
  w.End(200.0 / game::kDemoFrameRate);
  auto stream = std::make_shared<DemoStream>();
  std::string error;
  EXPECT_TRUE(stream->Load(w.Take(), &error)) << error;
  return stream;
}

// A rig of a keyframed "root" and a dynamic "arm".
std::vector<std::uint8_t> Rig() {
  SimWriter w;
  const std::uint64_t waist = w.AddBody(SimBodyProps{0});
  w.AddShape(5, {0.1f, 0.2f, 0, 0});
  const std::uint64_t tail = w.AddBody(SimBodyProps{2});
  w.AddShape(0, {0.05f, 0, 0, 0});
  const std::uint64_t c = w.AddConstraint(1, 0, SimConstraintProps{});
  w.AddUnit("simRootBones", "waist", waist, "root");
  w.AddUnit("simBones", "tail", tail, "arm", c);
  return w.Bytes();
}

DemoEvent ModelNode(std::uint32_t type, const std::string& actor, std::vector<std::int32_t> ints = {},
                    std::uint64_t second = 0) {
  DemoEvent e;
  e.type = type;
  e.sections = {{0, 0, false, false}};
  e.strings = {HashName48(actor)};
  if (second != 0) e.strings.push_back(second);
  e.ints = std::move(ints);
  e.rawIntCount = static_cast<std::uint32_t>(e.ints.size());
  return e;
}

DemoEvent CreateNode(const std::string& actor, bool skinned) {
  return ModelNode(kEventCreateModel, actor, {0, skinned ? 1 : 0});
}

class DemoActorsTest : public testing::Test {
 protected:
  DemoActorsTest() {
    vfs.SetOverrides(files);
    files->Set(kHero, SyntheticSkinnedModel());
    files->Set(kOther, SyntheticSkinnedModel());
    files->Set(kHeroSim, Rig());
    files->Set(game::kPlayerPartsFile, WritePartsFile({.modelFile = kHero}));
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    EXPECT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    player = std::make_unique<DemoPlayer>(nullptr, &vfs, cache.get());
    for (const char* name : {"Hero", "Cup", "Player1", "Lamp"}) player->demoNames[HashName48(name)] = name;
  }

  RunningDemo& Demo(const std::string& name = "d", double frame = 0.0) {
    RunningDemo& d = AddRunningDemo(*player, StartedDemo(name, frame));
    auto info = std::make_shared<game::DemoInfo>();
    info->modelFiles = {{"Hero", kHero}, {"Cup", kCup}, {"Player1", kOther}};
    d.info = info;
    d.stream = stream;
    d.playerCharacterId = "Player1";
    return d;
  }

  std::shared_ptr<FakeOverrides> files = std::make_shared<FakeOverrides>();
  Vfs vfs;
  FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<DemoPlayer> player;
  std::shared_ptr<DemoStream> stream = Stream();
};

// An actor draws the cache entry it fetched once: releases on later frames
// leave it until its demo ends and leaves the player's list.
TEST_F(DemoActorsTest, AnActorsModelOutlivesReleasesUntilItsDemoEnds) {
  RunningDemo& d = Demo();
  player->RunEvent(d, CreateNode("Hero", true));
  ASSERT_EQ(d.actors.size(), 1u);
  const ModelEntry* hero = d.actors[0].modelEntry;
  ASSERT_NE(hero, nullptr);
  for (int frame = 0; frame < 100; ++frame) cache->NextFrame();
  EXPECT_EQ(cache->ReleaseUnused().models, 0);
  ASSERT_TRUE(cache->Holds(hero));
  d.finished = true;
  player->Update(1.0f / 60.0f);
  ASSERT_TRUE(player->demos.empty());
  EXPECT_EQ(cache->ReleaseUnused().models, 1);
  EXPECT_FALSE(cache->Holds(hero));
}

TEST_F(DemoActorsTest, CreateModelMakesActorsWithTheirTracksModelsAndChannels) {
  LogCapture log;
  RunningDemo& d = Demo();
  player->RunEvent(d, ModelNode(kEventCreateModel, "Nobody", {0, 1}));  // no table or track knows it
  EXPECT_TRUE(d.actors.empty());
  player->RunEvent(d, CreateNode("Hero", true));
  player->RunEvent(d, CreateNode("Hero", false));  // exists: nothing
  player->RunEvent(d, CreateNode("Cup", false));
  player->RunEvent(d, CreateNode("Player1", true));
  ASSERT_EQ(d.actors.size(), 3u);

  const DemoActor& hero = d.actors[0];
  EXPECT_TRUE(hero.skinned);
  EXPECT_EQ(hero.rootTrack, stream->file.FindTrack(kTrackMotionMove, "Hero"));
  EXPECT_EQ(hero.boneTrack, stream->file.FindTrack(kTrackSkel, "Hero"));
  ASSERT_NE(hero.skeleton, nullptr);
  EXPECT_EQ(hero.boneOfChannel, (std::vector<std::int32_t>{0, 1, -1}));
  EXPECT_EQ(hero.pose.rotations.size(), 2u);
  EXPECT_EQ(hero.pose.rotations[1], glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(hero.drawn);
  EXPECT_NE(hero.model, nullptr);
  EXPECT_EQ(hero.modelKey, game::DemoActorTag("d", "Hero"));
  EXPECT_TRUE(log.Contains("demo: d model Hero: 1 bone channels unresolved"));
  EXPECT_TRUE(log.Contains(std::string("demo: d creates skinned model Hero ") + kHero));

  const DemoActor& cup = d.actors[1];
  EXPECT_FALSE(cup.skinned);
  EXPECT_EQ(cup.rootTrack, stream->file.FindTrack(kTrackLocatorMove, "Cup"));
  EXPECT_EQ(cup.model, nullptr);
  EXPECT_TRUE(log.Contains(std::string("demo: d creates static model Cup ") + kCup + " (mesh missing)"));

  // The player character wears the player's own model, not the listed one.
  const DemoActor& body = d.actors[2];
  EXPECT_TRUE(body.playerBody);
  EXPECT_EQ(body.modelPath, kHero);
  EXPECT_TRUE(log.Contains(std::string("demo: d creates skinned model Player1 (player's own body) ") + kHero));
}

TEST_F(DemoActorsTest, APlayerBodyWithoutAPartsModelIsNotDrawn) {
  files->Set(game::kPlayerPartsFile, WritePartsFile({}));
  LogCapture log;
  RunningDemo& d = Demo();
  player->RunEvent(d, CreateNode("Player1", true));
  ASSERT_EQ(d.actors.size(), 1u);
  EXPECT_FALSE(d.actors[0].drawn);
  EXPECT_FALSE(d.actors[0].playerBody);
  EXPECT_TRUE(log.Contains("demo: d creates skinned model Player1 (player's own) (not drawn)"));
}

TEST_F(DemoActorsTest, DeleteVisibleAndHiddenMeshes) {
  LogCapture log;
  RunningDemo& d = Demo();
  player->RunEvent(d, CreateNode("Hero", true));
  player->RunEvent(d, CreateNode("Cup", false));
  player->RunEvent(d, ModelNode(kEventVisibleModel, "Hero", {0}));
  EXPECT_FALSE(d.actors[0].visible);
  player->RunEvent(d, ModelNode(kEventVisibleModel, "Hero"));  // no integer: shown
  EXPECT_TRUE(d.actors[0].visible);
  const std::uint64_t mesh = HashName48("arm");
  player->RunEvent(d, ModelNode(kEventVisibleMesh, "Hero", {0}, mesh));
  player->RunEvent(d, ModelNode(kEventVisibleMesh, "Hero", {0}, mesh));
  EXPECT_EQ(d.actors[0].hiddenMeshes, std::set<std::uint64_t>{mesh});
  player->RunEvent(d, ModelNode(kEventVisibleMesh, "Hero", {1}, HashName48("root")));  // not hidden: "shown"
  EXPECT_EQ(log.LinesStartingWith(fmt::format("demo: d mesh {:#x} of Hero hidden", mesh)).size(), 2u);
  EXPECT_TRUE(log.Contains(fmt::format("demo: d mesh {:#x} of Hero shown", HashName48("root"))));
  // On the player character: the player's mesh set, not an actor's.
  player->RunEvent(d, ModelNode(kEventVisibleMesh, "Player1", {0}, mesh));
  EXPECT_EQ(player->hiddenMeshes.count(mesh), 1u);
  player->RunEvent(d, ModelNode(kEventDeleteModel, "Hero"));
  ASSERT_EQ(d.actors.size(), 1u);
  EXPECT_EQ(d.actors[0].name, "Cup");
}

TEST_F(DemoActorsTest, PosesFollowTheTracksAndStayWhileHidden) {
  RunningDemo& d = Demo("d", 50.0);
  d.placement.rotation = kQuarter;
  d.placement.position = glm::vec3(0.0f, 1.0f, 0.0f);
  player->RunEvent(d, CreateNode("Hero", true));
  player->RunEvent(d, CreateNode("Cup", false));
  player->UpdatePoses(d);
  const DemoActor& hero = d.actors[0];
  // world = placement x TRS of the root sample: (0, 0, 5) turned a quarter.
  EXPECT_NEAR(glm::distance(glm::vec3(hero.world[3]), glm::vec3(5.0f, 1.0f, 0.0f)), 0.0f, 1e-4f);
  ASSERT_EQ(hero.skinMatrices.size(), 2u);
  EXPECT_NEAR(glm::distance(glm::vec3(hero.boneMatrices[1][3]), glm::vec3(0.0f, 1.5f, 0.0f)), 0.0f, 1e-4f);
  const glm::quat arm = hero.pose.rotations[1];
  EXPECT_NEAR(std::abs(glm::dot(arm, glm::slerp(glm::quat(1, 0, 0, 0), kQuarter, 0.5f))), 1.0f, 1e-3f);
  const std::uint64_t stamp = hero.boneStamp;
  EXPECT_NE(stamp, 0u);
  const glm::mat4* storage = hero.skinMatrices.data();
  player->RunEvent(d, CreateNode("Player1", true));  // the actor list grows
  player->UpdatePoses(d);
  EXPECT_NE(d.actors[0].boneStamp, stamp);
  EXPECT_EQ(d.actors[0].skinMatrices.data(), storage);
  EXPECT_NEAR(glm::distance(glm::vec3(d.actors[1].world[3]), glm::vec3(0.0f, 1.0f, 1.0f)), 0.0f, 1e-4f);

  // Hidden by its track from the first frame: one pose, then kept; the
  // root still walks on, and the draw palette (the skin matrices in the
  // world) with it under a new stamp. Nothing moved: the stamp stays.
  stream = Stream(true);
  RunningDemo& hidden = Demo("hidden", 10.0);
  player->RunEvent(hidden, CreateNode("Hero", true));
  player->UpdatePoses(hidden);
  const DemoActor& kept = hidden.actors[0];
  ASSERT_EQ(kept.skinMatrices.size(), 2u);
  const glm::quat first = kept.pose.rotations[1];
  const std::vector<glm::mat4> firstSkin = kept.skinMatrices;
  const std::uint64_t hiddenStamp = kept.boneStamp;
  hidden.frame = 90.0;
  player->UpdatePoses(hidden);
  EXPECT_EQ(kept.pose.rotations[1], first);
  EXPECT_EQ(kept.skinMatrices, firstSkin);
  EXPECT_NEAR(glm::distance(glm::vec3(kept.world[3]), glm::vec3(0.0f, 0.0f, 9.0f)), 0.0f, 1e-3f);
  ASSERT_EQ(kept.drawPalette.size(), 2u);
  EXPECT_NEAR(glm::distance(glm::vec3(kept.drawPalette[1][3]), glm::vec3((kept.world * firstSkin[1])[3])), 0.0f, 1e-5f);
  EXPECT_NE(kept.boneStamp, hiddenStamp);
  const std::uint64_t movedStamp = kept.boneStamp;
  player->UpdatePoses(hidden);
  EXPECT_EQ(kept.boneStamp, movedStamp);
}

// A NaN or infinite bone key, or keys so far apart that their interpolation
// overflows, gives no sample: the bone keeps its previous pose, so its
// matrices (and the wake-up camera and flashlight that hang from them) stay
// finite.
TEST_F(DemoActorsTest, ANonFiniteBoneSampleKeepsThePreviousPose) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<anim::RunKey> keys;
    double frame;
  };
  const auto finite = [](const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        if (!std::isfinite(m[c][r])) return false;
    return true;
  };
  // The arm stands still over frames 0 to 10; the bad keys come after.
  const anim::RunKey still{10, glm::vec4(0.0f, 0.5f, 0.0f, 0.0f)};
  for (const Case& c :
       {Case{"NaN key", {still, {10, glm::vec4(0.0f, kNaN, 0.0f, 0.0f)}}, 20.0},
        Case{"infinite key interpolated", {still, {10, glm::vec4(0.0f, kInf, 0.0f, 0.0f)}}, 15.0},
        Case{"overflowing keys between",
             {still, {10, glm::vec4(3e38f, 0.0f, 0.0f, 0.0f)}, {10, glm::vec4(-3e38f, 0.0f, 0.0f, 0.0f)}}, 25.0}}) {
    stream = Stream(false, c.keys);
    RunningDemo& d = Demo(c.what, 0.0);
    d.playerCharacterId = "Hero";
    player->RunEvent(d, CreateNode("Hero", true));
    player->UpdatePoses(d);
    const DemoActor& hero = d.actors[0];
    ASSERT_EQ(hero.boneMatrices.size(), 2u) << c.what;
    const glm::vec3 armAt0 = hero.pose.translations[1];
    const glm::vec3 armOrigin = glm::vec3(hero.boneMatrices[1][3]);
    ASSERT_EQ(armAt0, glm::vec3(0.0f, 0.5f, 0.0f)) << c.what;

    d.frame = c.frame;
    player->UpdatePoses(d);
    EXPECT_EQ(hero.pose.translations[1], armAt0) << c.what;
    for (const glm::mat4& m : hero.boneMatrices) EXPECT_TRUE(finite(m)) << c.what;
    for (const glm::mat4& m : hero.skinMatrices) EXPECT_TRUE(finite(m)) << c.what;
    glm::mat4 arm;
    ASSERT_TRUE(player->ActorBoneMatrix(c.what, "arm", arm)) << c.what;
    EXPECT_TRUE(finite(arm)) << c.what;
    EXPECT_NEAR(glm::distance(glm::vec3(arm[3]), glm::vec3(hero.world * glm::vec4(armOrigin, 1.0f))), 0.0f, 1e-4f)
        << c.what;
  }
}

TEST_F(DemoActorsTest, LightsHangFromTheirTargetElseThePlacement) {
  RunningDemo& d = Demo("d", 5.0);
  d.placement.position = glm::vec3(10.0f, 0.0f, 0.0f);
  game::DemoLight constrained;
  constrained.constraintTarget = "Lamp";
  constrained.attachName = "Nothing";
  constrained.constraintOffset = glm::vec3(0.0f, 0.5f, 0.0f);
  game::DemoLight attached;
  attached.attachName = "Lamp";
  game::DemoLight loose;
  loose.attachName = "Gone";  // not sampled: placement x its own transform
  loose.translation = glm::vec3(0.0f, 3.0f, 0.0f);
  d.lights = {constrained, attached, loose};
  player->UpdatePoses(d);
  EXPECT_NEAR(glm::distance(glm::vec3(d.lights[0].world[3]), glm::vec3(11.0f, 2.5f, 3.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(glm::vec3(d.lights[1].world[3]), glm::vec3(11.0f, 2.0f, 3.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(glm::vec3(d.lights[2].world[3]), glm::vec3(10.0f, 3.0f, 0.0f)), 0.0f, 1e-4f);
}

// A player that records the effect sounds it is asked to start.
class SoundPlayer : public DemoPlayer {
 public:
  using DemoPlayer::DemoPlayer;
  void StartEffectSound(RunningDemo& demo, game::DemoEffect& effect) override {
    starts.push_back(fmt::format("{} at {:.0f}", effect.soundEvent, demo.frame));
  }
  std::vector<std::string> starts;
};

TEST_F(DemoActorsTest, EffectsFollowLocatorsStartTheirSoundsAndEndAtTheirFrame) {
  SoundPlayer sounds(nullptr);
  RunningDemo& d = AddRunningDemo(sounds, StartedDemo("d", 10.0));
  d.stream = stream;
  game::DemoEffect free;
  free.soundEvent = "free";
  free.soundPending = true;
  free.startFrame = 10;
  free.position = glm::vec3(0.0f, 0.0f, 2.0f);
  game::DemoEffect following = free;
  following.soundEvent = "following";
  following.followName = "Lamp";
  following.followOffset = glm::vec3(0.0f, 1.0f, 0.0f);
  game::DemoEffect ending = free;
  ending.soundEvent = "ending";
  ending.soundPending = false;
  ending.endFrame = 11;
  d.effects = {free, following, ending};
  sounds.UpdatePoses(d);
  EXPECT_EQ(sounds.starts, std::vector<std::string>{"following at 10"});
  EXPECT_NEAR(glm::distance(glm::vec3(d.effects[1].world[3]), glm::vec3(1.0f, 3.0f, 3.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(glm::vec3(d.effects[0].world[3]), glm::vec3(0.0f, 0.0f, 2.0f)), 0.0f, 1e-4f);
  ASSERT_EQ(d.effects.size(), 3u);
  d.frame = 11.0;
  sounds.UpdatePoses(d);
  EXPECT_EQ(sounds.starts, (std::vector<std::string>{"following at 10", "free at 11"}));
  ASSERT_EQ(d.effects.size(), 2u);  // the one ending at 11 is gone
  sounds.GatherLightsAndEffects();
  EXPECT_EQ(sounds.currentEffects.size(), 2u);
}

// Game audio that tells which sounds still play and records the stops.
class StopAudio : public game::GameAudio {
 public:
  using PlayingId = game::PlayingId;
  using GameObject = game::GameObject;
  using Vec3 = game::Vec3;
  PlayingId PostEvent(std::string_view, GameObject) override { return 0; }
  PlayingId PostEventId(std::uint32_t, GameObject) override { return 0; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(PlayingId id) override { return id == 7; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override {}
  void Update(double) override {}
  void StopPlaying(PlayingId id, float fade) override { stops.push_back(fmt::format("{} {:.1f}", id, fade)); }
  std::vector<std::string> stops;
};

TEST_F(DemoActorsTest, EffectSoundsMoveEndAndStop) {
  StopAudio audio;
  player->hooks.audio = [&audio]() -> game::GameAudio* { return &audio; };
  std::vector<std::string> moves;
  player->hooks.moveSoundObject = [&moves](std::uint64_t object, const glm::vec3& p, const glm::vec3& front) {
    moves.push_back(fmt::format("{:#x} ({:.1f} {:.1f} {:.1f}) front ({:.1f} {:.1f} {:.1f})", object, p.x, p.y, p.z,
                                front.x, front.y, front.z));
  };
  RunningDemo& d = Demo("d", 5.0);
  game::DemoEffect playing;
  playing.soundEvent = "hum";
  playing.soundObject = 0x7d000001;
  playing.playingId = 7;
  playing.position = glm::vec3(1.0f, 0.0f, 0.0f);
  game::DemoEffect ended = playing;
  ended.soundEvent = "click";
  ended.playingId = 8;
  d.effects = {playing, ended};
  LogCapture log;
  player->UpdatePoses(d);
  player->UpdatePoses(d);
  EXPECT_EQ(moves, (std::vector<std::string>{"0x7d000001 (1.0 0.0 0.0) front (0.0 0.0 1.0)",
                                             "0x7d000001 (1.0 0.0 0.0) front (0.0 0.0 1.0)"}));
  EXPECT_EQ(log.LinesStartingWith("sound: click ended at (1.00 0.00 0.00)").size(), 1u);
  EXPECT_EQ(d.effects[1].soundObject, 0u);

  player->StopEffectSound(d.effects[0], 0.0f);
  EXPECT_EQ(audio.stops, std::vector<std::string>{"7 0.0"});
  EXPECT_TRUE(log.Contains("sound: hum stopped at (1.00 0.00 0.00)"));
  EXPECT_EQ(d.effects[0].soundObject, 0u);
  d.effects[0].soundObject = 0x7d000002;
  d.effects[0].playingId = 7;
  player->StopEffectSound(d.effects[0], -1.0f);
  EXPECT_EQ(audio.stops.size(), 1u);  // left to finish
  EXPECT_TRUE(log.Contains("sound: hum left to finish at (1.00 0.00 0.00)"));
  EXPECT_EQ(d.effects[0].playingId, 0u);
}

TEST_F(DemoActorsTest, SimulationSuspendsInItsSectionsAndRestartsAfter) {
  player->simulationEnabled = true;
  RunningDemo& d = Demo("d", 90.0);
  DemoEvent off;
  off.type = kEventExecCommand;
  off.functor = true;
  off.functorCode = 0x116e2d91cdaeull;
  off.sections = {{100, 160, false, false}};
  DemoEventParam& p = off.params.emplace_back();
  p.code = 0x0c8d2f3d;
  p.paramType = kParamCode;
  off.strings = {HashName48("Hero")};
  DemoEvent always = off;
  always.sections.clear();
  auto withOff = std::make_shared<DemoStream>(std::move(*Stream()));
  withOff->orderedEvents = {&off, &always};
  d.stream = withOff;
  LogCapture log;
  player->RunEvent(d, CreateNode("Hero", true));
  ASSERT_EQ(d.actors.size(), 1u);
  DemoActor& hero = d.actors[0];
  ASSERT_NE(hero.simRig, nullptr);
  ASSERT_EQ(hero.suspendSections.size(), 2u);
  EXPECT_EQ(hero.suspendSections[1], std::make_pair(0, -1));
  EXPECT_TRUE(log.Contains(std::string("demo: d simulates model Hero with ") + kHeroSim +
                           " (1 dynamic bodies, 2 suspend sections)"));
  for (const double frame : {90.0, 99.0, 100.0, 130.0, 159.0, 160.0, 161.0}) {
    d.frame = frame;
    player->UpdatePoses(d);
    EXPECT_EQ(hero.simSuspended, frame >= 100.0 && frame < 160.0) << frame;
    EXPECT_EQ(hero.lastSimFrame, frame);
  }
  ASSERT_NE(hero.simState, nullptr);
  EXPECT_EQ(hero.simState->delay, ::hv::anim::kSimTwoFrameDelay);
  EXPECT_EQ(log.LinesStartingWith("demo: d Hero simulation suspended at frame 100.0").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("demo: d Hero simulation resumed at frame 160.0").size(), 1u);
  // A jump back restarts the simulation at its next step.
  d.frame = 50.0;
  hero.simState->resetPending = false;
  player->StepActorSimulation(d, hero);
  EXPECT_EQ(hero.lastSimFrame, 50.0);
}

TEST_F(DemoActorsTest, DrawsTagsMasksAndTheBody) {
  RunningDemo& d = Demo("d", 20.0);
  player->RunEvent(d, CreateNode("Hero", true));
  player->RunEvent(d, CreateNode("Player1", true));
  player->UpdatePoses(d);
  std::vector<DrawItem> draws;
  player->CollectDraws(draws);
  ASSERT_EQ(draws.size(), 1u);  // the body only while a demo shows it
  EXPECT_EQ(draws[0].tag, game::DemoActorTag("d", "Hero"));
  EXPECT_EQ(draws[0].modelKey, draws[0].tag);
  EXPECT_EQ(draws[0].bones, d.actors[0].drawPalette.data());
  ASSERT_EQ(draws[0].boneCount, 2u);
  EXPECT_EQ(draws[0].boneStamp, d.actors[0].boneStamp);
  EXPECT_EQ(draws[0].world, d.actors[0].world);
  // The renderer skins in the world: the palette is the skin matrices under
  // the actor's world matrix, which stands away from the origin here.
  ASSERT_GT(glm::length(glm::vec3(d.actors[0].world[3])), 1.0f);
  for (std::size_t b = 0; b < 2; ++b) {
    const glm::mat4 wanted = d.actors[0].world * d.actors[0].skinMatrices[b];
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(glm::distance(draws[0].bones[b][c], wanted[c]), 0.0f, 1e-5f) << "bone " << b << " column " << c;
  }
  d.bodyVisible = true;
  draws.clear();
  player->CollectDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  // Held as scenery: the skinned actors are not drawn.
  d.holdFrame = 20.0;
  draws.clear();
  player->CollectDraws(draws);
  EXPECT_TRUE(draws.empty());
}

// The draw tag F(actor) ^ (F(demo) * 31) ^ 0x44454d4f, F the 64-bit FNV-1a;
// the values were worked out apart from the program (F("") is the offset
// basis 0xcbf29ce484222325).
TEST(DemoActorTags, NamesAndTags) {
  struct Case {
    const char* demo;
    const char* actor;
    std::uint64_t tag;
  };
  const Case cases[] = {
      {"", "", 0x79926348c0452f11ull},
      {"d", "", 0xf6e5cca0fa5c6887ull},
      {"d", "Hero", 0x09ccac9c1eac8a7bull},
      {"syn_demo_010", "SynBox", 0xf86a42ac9097ea24ull},
      {"s01_demo_0010", "Player1", 0x1a5b591e1b20d7c1ull},
  };
  for (const Case& c : cases) EXPECT_EQ(game::DemoActorTag(c.demo, c.actor), c.tag) << c.demo << " " << c.actor;
}

// While a night runs, the body that keeps the player's meshes is drawn in
// the night's first-person body model, followed by its arm model tinted
// grey; without a night, or for a body shown only by the demo, the actor's
// own model.
TEST_F(DemoActorsTest, ANightWearsTheKeptBodyInItsOwnModels) {
  RunningDemo& d = Demo("d", 20.0);
  player->RunEvent(d, CreateNode("Player1", true));
  player->UpdatePoses(d);
  ASSERT_EQ(d.actors.size(), 1u);
  const DemoActor& body = d.actors[0];
  ASSERT_TRUE(body.playerBody);
  ModelEntry nightBody, nightArms;
  nightBody.mesh = std::make_unique<GpuMesh>();
  nightArms.mesh = std::make_unique<GpuMesh>();
  game::DemoNightModels night;
  player->hooks.nightModels = [&night] { return night; };
  const auto draws = [&] {
    std::vector<DrawItem> out;
    player->CollectDraws(out);
    return out;
  };

  d.keepPlayerMeshes = true;
  std::vector<DrawItem> items = draws();  // no night runs
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mesh, body.model);

  night = {&nightBody, &nightArms};
  items = draws();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mesh, nightBody.mesh.get());
  EXPECT_EQ(items[0].tint, glm::vec4(1.0f));
  EXPECT_EQ(items[1].mesh, nightArms.mesh.get());
  EXPECT_EQ(items[1].tint, glm::vec4(0.62f, 0.62f, 0.63f, 1.0f));
  EXPECT_EQ(items[1].world, items[0].world);
  EXPECT_EQ(items[1].tag, items[0].tag);
  EXPECT_EQ(items[1].bones, body.drawPalette.data());

  // A night that has made only its arms keeps the actor's body model.
  night = {nullptr, &nightArms};
  items = draws();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mesh, body.model);
  EXPECT_EQ(items[1].mesh, nightArms.mesh.get());

  // Shown by the demo, not kept: the night's models are not worn.
  night = {&nightBody, &nightArms};
  d.keepPlayerMeshes = false;
  d.bodyVisible = true;
  items = draws();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mesh, body.model);
}

TEST_F(DemoActorsTest, MatricesByModelAndBonesOfTheBody) {
  RunningDemo& d = Demo("d", 20.0);
  d.playerCharacterId = "Hero";  // the player's body, posed by the Hero tracks
  player->RunEvent(d, CreateNode("Hero", true));
  player->RunEvent(d, CreateNode("Cup", false));  // not loaded: not matched
  glm::mat4 bone;
  EXPECT_FALSE(player->ActorBoneMatrix("d", "arm", bone));  // not posed yet
  player->UpdatePoses(d);
  ASSERT_TRUE(d.actors[0].playerBody);
  EXPECT_EQ(player->ActorMatricesByModel("hero/Scenes").size(), 1u);
  EXPECT_EQ(player->ActorMatricesByModel("").size(), 1u);
  EXPECT_TRUE(player->ActorMatricesByModel("cup").empty());
  ASSERT_TRUE(player->ActorBoneMatrix("d", "arm", bone));
  EXPECT_EQ(bone, d.actors[0].world * d.actors[0].boneMatrices[1]);
  EXPECT_FALSE(player->ActorBoneMatrix("d", "SKL_004_HEAD", bone));
  EXPECT_FALSE(player->ActorBoneMatrix("other", "arm", bone));
  // By the model's name, in any started demo, while the model shows.
  glm::mat4 byModel(2.0f);
  ASSERT_TRUE(player->ModelBoneMatrix("Hero", "arm", byModel));
  EXPECT_EQ(byModel, bone);
  EXPECT_FALSE(player->ModelBoneMatrix("Hero", "SKL_004_HEAD", byModel));
  EXPECT_FALSE(player->ModelBoneMatrix("Cup", "arm", byModel));
  d.actors[0].visible = false;
  byModel = glm::mat4(2.0f);
  EXPECT_FALSE(player->ModelBoneMatrix("Hero", "arm", byModel));
  EXPECT_EQ(byModel, glm::mat4(2.0f));
  d.actors[0].visible = true;
  d.finished = true;
  EXPECT_FALSE(player->ModelBoneMatrix("Hero", "arm", byModel));
}

}  // namespace
}  // namespace hv::test
