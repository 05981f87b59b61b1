// The part effects of the ceiling lamp (slot 2) and the freezer (slot 3):
// entity files from the zelk2 writer, a skeleton from the fmdl writer,
// connect points from the connect-point writer, and scripted slot records.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "display/scoped_env.h"
#include "formats/entity/zelk2.h"
#include "game/effects/vfx_scene.h"
#include "game/scripts/game_objects.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "support/audio/package_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/effect/vfx_effects.h"
#include "support/effect/vfx_writer.h"
#include "support/formats/connect_point_writer.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hv::test::LogCapture;

constexpr char kGlow[] = "/Assets/qorv/effect/vfx_data/fx/part_glow.vfx";
constexpr char kBurst[] = "/Assets/qorv/effect/vfx_data/fx/part_burst.vfx";
constexpr char kHum[] = "/Assets/qorv/effect/vfx_data/fx/part_hum.vfx";
constexpr char kLampParts[] = "/Assets/qorv/level/gimmick/ceil_lamp_effects.zelk2";
constexpr char kOtherParts[] = "/Assets/qorv/level/gimmick/ceil_lamp_other.zelk2";
constexpr char kFreezerParts[] = "/Assets/qorv/level/gimmick/freezer_effects.zelk2";
constexpr char kManyParts[] = "/Assets/qorv/level/gimmick/ceil_lamp_many.zelk2";
constexpr char kModel[] = "/Assets/qorv/level/gimmick/ceil_lamp.fmdl";
constexpr char kPoints[] = "/Assets/qorv/level/gimmick/ceil_lamp.cnp";
// Effect instances are keyed by owner and slot key; the owner is the base plus the gimmick's slot,
// so two gimmicks never share a key.
constexpr std::uint64_t kLampOwner = kGimmickEffectOwnerBase + 2;
constexpr std::uint64_t kFreezerOwner = kGimmickEffectOwnerBase + 3;

// Endless particles, emitted every frame (`lifeFrames` 0) or one particle
// of 4 frames at the start.
Bytes Effect(bool burst) {
  // The endless form suits parts that stay on until their byte changes. The burst has to end by
  // itself, as the freezer test waits for it to play out.
  if (!burst) return hv::test::SimpleEffect();
  hv::test::VfxWriter w;
  const auto graph = hv::test::AddGraph(w, 4, 0);
  hv::test::AddSprite(w, graph, 0, hv::test::AddInterval(w, 1, 1000, 100.0f, 1), 4);
  return w.Build();
}

// The glow with a sound call.
Bytes HummingEffect() {
  // Only the two event names are set and no fade, so switching the part off has to go through the
  // stop event.
  hv::test::VfxWriter w;
  const auto graph = hv::test::AddGraph(w);
  hv::test::AddSprite(w, graph, 0, hv::test::AddInterval(w, 1));
  const auto sound = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(sound, "soundEvent", "Play_lamp_hum").String(sound, "soundStop", "Stop_lamp_hum");
  w.Connect(sound, graph, 1);
  return w.Build();
}

// Bone positions are in model space, not relative to the parent: the arm is expected at the
// gimmick plus (0, 2, 0.5), without the root's height of 1 added.
Bytes Model() {
  hv::test::FmdlWriter w;
  w.AddBone("SKL_000_ROOT", 0xFFFF, {0, 1, 0});
  w.AddBone("SKL_001_ARM", 0, {0, 2, 0.5f});
  return w.Write().bytes;
}

// The lamp's effects: glass on the root bone and two more connections
// (seed 5), the flare from the loader property on the bone-less gimmick
// matrix, a description for a part the table lacks, and a second one for
// the glass that takes over its effect and adds a connect point.
Bytes LampParts() {
  hv::test::Zelk2Writer w;
  auto& model = w.AddEntity("ModelDescription", 0x100);
  model.staticProperties.push_back(w.Strings("modelFile", {kModel}, 12));
  model.staticProperties.push_back(w.Strings("connectPointFile", {kPoints}, 12));
  auto& glass = w.AddEntity("EffectDescription", 0x110);
  glass.staticProperties.push_back(w.Strings("partName", {"CeilLampGlass"}));
  // Both file properties are set, and the file pointer wins over the loader: the first log line
  // for the glass names the burst effect.
  glass.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kBurst}, 12));
  glass.staticProperties.push_back(w.Strings("effectFileFromVfxFileLoader", {kGlow}, 12));
  glass.staticProperties.push_back(w.Values<std::uint32_t>("effectRandomSeed", zelk2::kU32, {5}));
  // Names and offsets pair up by index, and the empty name in the middle stands for the gimmick's
  // own matrix. The offsets have four components, of which the first three are used as the
  // position.
  glass.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {"SKL_000_ROOT", "", "SKL_001_ARM"}));
  glass.staticProperties.push_back(w.Vectors("offsetSkelPositions", {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));
  auto& flare = w.AddEntity("EffectDescription", 0x120);
  flare.staticProperties.push_back(w.Strings("partName", {"CeilLampFlareLight"}));
  // Without a file pointer the loader's name is used.
  flare.staticProperties.push_back(w.Strings("effectFileFromVfxFileLoader", {kHum}, 12));
  flare.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {""}));
  // Third part of the slot, governed by effectFlags[2] and keyed from 32 on.
  auto& red = w.AddEntity("EffectDescription", 0x130);
  red.staticProperties.push_back(w.Strings("partName", {"CeilLampFlareLightRed"}));
  red.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kGlow}, 12));
  red.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {""}));
  auto& stray = w.AddEntity("EffectDescription", 0x140);
  stray.staticProperties.push_back(w.Strings("partName", {"NoSuchPart"}));
  stray.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kGlow}, 12));
  auto& again = w.AddEntity("EffectDescription", 0x150);
  again.staticProperties.push_back(w.Strings("partName", {"CeilLampGlass"}));
  again.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kGlow}, 12));
  again.staticProperties.push_back(w.Values<std::uint32_t>("effectRandomSeed", zelk2::kU32, {5}));
  // Only a connect point is named here, and it becomes connection 3 behind the three bone
  // connections of the first description. Connections add up across descriptions while the effect
  // file is replaced.
  again.staticProperties.push_back(w.Strings("connectDestinationCnpNames", {"CNP_TIP"}));
  return w.Write().bytes;
}

// Serves two purposes: the freezer's own file, and under kOtherParts a readable file in which the
// lamp finds none of its part names.
Bytes FreezerParts() {
  hv::test::Zelk2Writer w;
  auto& top = w.AddEntity("EffectDescription", 0x110);
  top.staticProperties.push_back(w.Strings("partName", {"FreezerBloodTop"}));
  top.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kBurst}, 12));
  top.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {""}));
  return w.Write().bytes;
}

// The glass on 17 connections: one more than its keys can tell apart.
Bytes ManyConnections() {
  hv::test::Zelk2Writer w;
  auto& glass = w.AddEntity("EffectDescription", 0x110);
  glass.staticProperties.push_back(w.Strings("partName", {"CeilLampGlass"}));
  glass.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kGlow}, 12));
  glass.staticProperties.push_back(
      w.Strings("connectDestinationSkelNames", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}));
  return w.Write().bytes;
}

// Runs a VfxScene against a real Game mounted from a synthetic archive. A test writes the
// gimmick's record through Live or Record, advances with Tick, and then looks at the scene's
// parts, the runtime's instances and the log. The scene notices changes only during Tick, so
// writing a record has no effect before the next one.
class GimmickPartEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::test::SyntheticGame content = hv::test::DefaultSyntheticGame();
    content.archiveFiles.push_back({kGlow, Effect(false)});
    content.archiveFiles.push_back({kBurst, Effect(true)});
    content.archiveFiles.push_back({kHum, HummingEffect()});
    content.archiveFiles.push_back({kLampParts, LampParts()});
    content.archiveFiles.push_back({kOtherParts, FreezerParts()});
    content.archiveFiles.push_back({kFreezerParts, FreezerParts()});
    content.archiveFiles.push_back({kManyParts, ManyConnections()});
    content.archiveFiles.push_back({kModel, Model()});
    content.archiveFiles.push_back(
        {kPoints, hv::test::WriteConnectPoints({{"CNP_TIP", "SKL_001_ARM", {0, -1, 0}, {0, 0, 0, 2}}}).bytes});
    std::string error;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use game
    // without checking it for null.
    ASSERT_TRUE(hv::test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    game->stages->stages.clear();
    game->paused = false;
  }

  // Returns a reference into the game's own records, so writes through it are what the scene reads
  // on its next update.
  GimmickRecord& Record(int slot) { return game->objects->records[static_cast<std::size_t>(slot)]; }
  // Puts the gimmick at (10, 0, 0), which makes a position that lost the gimmick's matrix stand
  // out. Callers pass bools, which become the bytes 0 and 1; motionTime and strong are left as
  // they were.
  void Live(int slot, const std::string& path, std::array<std::uint8_t, 3> parts) {
    GimmickRecord& r = Record(slot);
    r.partsPath = path;
    r.enabled = r.shown = r.active = true;
    r.world = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
    r.effectFlags = parts;
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++game->tickCount;
      // Must come before Update, which writes the new transforms; afterwards the previous and
      // current ones would be the same.
      scene.runtime.KeepPreviousTransforms();
      scene.Update(*game, 1.0f / 60.0f);
    }
  }
  // The key is the part's index x 16 plus the connection's index: 0 to 15 for the first part, 16
  // for the second part's first connection, 32 for the third's. The result is null while there is
  // no such instance, so tests look it up again after every Tick.
  const vfx::EffectInstance* Find(std::uint64_t owner, std::uint64_t slot) const {
    return scene.runtime.FindInstance({owner, slot});
  }

  // Members are destroyed in reverse order: scene, game, vfs, dir. The game is built on vfs and
  // vfs is mounted from dir, so each has to outlive the ones below it.
  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  VfxScene scene{std::string()};
};

TEST_F(GimmickPartEffectsTest, TheEntityFileNamesEachPartsEffectAndConnections) {
  LogCapture log;
  // All parts are off, which shows that the entity file is read for a live gimmick whether or not
  // a part is on.
  Live(2, kLampParts, {false, false, false});
  Tick();
  const VfxScene::GimmickEffects& g = scene.Gimmick(2);
  EXPECT_EQ(g.entityFile, kLampParts);
  EXPECT_FALSE(g.finishesParts);
  // The number of parts comes from the slot's table, not from the file, which holds four distinct
  // part names.
  ASSERT_EQ(g.parts.size(), 3u);
  const VfxScene::GimmickPartEffect& glass = g.parts[0];
  EXPECT_EQ(glass.name, "CeilLampGlass");
  EXPECT_EQ(glass.effectFile, kGlow) << "the second description takes over";
  EXPECT_EQ(glass.seed, 5u);
  ASSERT_EQ(glass.connections.size(), 4u) << "three bones, then one connect point appended";
  EXPECT_EQ(glass.connections[0].destination, "SKL_000_ROOT");
  EXPECT_EQ(glass.connections[0].offset, glm::vec3(0, 0, 1));
  // Kind 1 names a connect point, kind 0 a bone or, with an empty name, the gimmick itself.
  EXPECT_EQ(glass.connections[3].kind, 1);
  EXPECT_EQ(glass.connections[3].destination, "CNP_TIP");
  EXPECT_EQ(g.parts[1].effectFile, kHum) << "the loader's name when the file pointer is empty";
  ASSERT_TRUE(g.parts[1].soundEvents.has_value());
  EXPECT_EQ(g.parts[1].soundEvents->soundStop, "Stop_lamp_hum");
  EXPECT_EQ(g.skeleton.names.size(), 2u);
  ASSERT_EQ(g.connectPoints.size(), 1u);
  const auto lines = log.LinesStartingWith("vfx: gimmick part ");
  // One line per accepted description in file order: glass, flare, red flare, glass again.
  ASSERT_EQ(lines.size(), 4u) << "the stray part's description is ignored";
  // The log records the state after each description, so the first glass line still shows the
  // burst effect and 3 connections, and the last one the glow and 4.
  EXPECT_EQ(lines[0], std::string("vfx: gimmick part CeilLampGlass effect ") + kBurst + " (3 connections)");
  EXPECT_EQ(lines[1], std::string("vfx: gimmick part CeilLampFlareLight effect ") + kHum +
                          " (1 connections) sound Play_lamp_hum");
  EXPECT_EQ(lines[3], std::string("vfx: gimmick part CeilLampGlass effect ") + kGlow + " (4 connections)");
}

TEST_F(GimmickPartEffectsTest, PartsFollowTheirEnableBytesWithSeedsPerConnection) {
  LogCapture log;
  Live(2, kLampParts, {true, true, false});
  Tick();
  // The flare's sound starts at its connection's place (the gimmick's).
  EXPECT_EQ(log.LinesStartingWith("sound: Play_lamp_hum").size(), 1u);
  EXPECT_TRUE(log.Contains("sound: Play_lamp_hum at (10.00 0.00 0.00)"));
  // Gimmick (10, 0, 0) plus root bone (0, 1, 0) plus offset (0, 0, 1). There is one line for the
  // part, placed at its first connection, although four instances start.
  EXPECT_EQ(log.LinesStartingWith("vfx: gimmick CeilLamp part CeilLampGlass on at (10.00 1.00 1.00)").size(), 1u)
      << log.Text();
  for (std::uint64_t j = 0; j < 4; ++j) ASSERT_NE(Find(kLampOwner, j), nullptr) << j;
  // The seed is the description's 5 plus the connection's index, so copies of one effect do not
  // run in step.
  EXPECT_EQ(Find(kLampOwner, 0)->seed, 5u);
  EXPECT_EQ(Find(kLampOwner, 1)->seed, 6u);
  EXPECT_EQ(Find(kLampOwner, 2)->seed, 7u);
  ASSERT_NE(Find(kLampOwner, 16), nullptr) << "CeilLampFlareLight";
  EXPECT_EQ(Find(kLampOwner, 32), nullptr) << "CeilLampFlareLightRed until its byte is set";
  // Values with a low bit of 0, with only the high bit set and with all bits set: a test for
  // nonzero or for a single bit would let one of them through.
  for (const std::uint8_t notOne : {2, 0x80, 0xFF}) {
    Record(2).effectFlags[2] = notOne;
    Tick();
    EXPECT_EQ(Find(kLampOwner, 32), nullptr) << "a part is on at a byte of 1, not " << int{notOne};
  }
  Record(2).effectFlags[2] = 1;
  Tick();
  ASSERT_NE(Find(kLampOwner, 32), nullptr);
  // The same rule holds for a running part: a byte that is nonzero but not 1 ends it.
  Record(2).effectFlags[2] = 2;
  Tick();
  EXPECT_EQ(Find(kLampOwner, 32), nullptr) << "a byte of 2 switches it off";
  Record(2).effectFlags[0] = 0;
  Tick();
  // A single Tick is enough even though the glow is endless, so the instances are removed and not
  // left to fade.
  EXPECT_EQ(Find(kLampOwner, 0), nullptr) << "going off removes the instances at once";
  EXPECT_EQ(Find(kLampOwner, 3), nullptr);
}

TEST_F(GimmickPartEffectsTest, ConnectionsHangOnBonesConnectPointsAndTheGimmick) {
  Live(2, kLampParts, {false, false, false});
  // One update loads the entity file, the skeleton and the connect points, which ConnectionMatrix
  // looks names up in.
  Tick();
  using C = VfxScene::PartConnection;
  // The expected positions below are relative to the gimmick standing at (10, 0, 0).
  const glm::vec3 origin(Record(2).world[3]);
  ASSERT_NEAR(glm::distance(origin, glm::vec3(10, 0, 0)), 0.0f, 1e-5f);
  struct Case {
    C connection;
    // Empty where a named bone or connect point does not exist: such a connection gets no matrix
    // and does not fall back to the gimmick's place.
    std::optional<glm::vec3> at;
  };
  const glm::quat turn = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
  // Fields in order: kind, destination, offset, parameters, effectKind. The connect point lands at
  // arm (0, 2, 0.5) plus its own (0, -1, 0). With effectKind 1 the parameters' first three values
  // are added as a translation, and with effectKind 2 they turn the matrix and leave the position
  // alone.
  const Case cases[] = {
      {{0, "SKL_001_ARM", {0, 0, 1}, {}, 0}, glm::vec3(10, 2, 1.5f)},  // no bone matrices: the bind translation
      {{0, "", {0, 0, 1}, {}, 0}, glm::vec3(10, 0, 1)},
      {{0, "SKL_MISSING", {}, {}, 0}, std::nullopt},
      {{1, "CNP_TIP", {}, {}, 0}, glm::vec3(10, 1, 0.5f)},
      {{1, "CNP_MISSING", {}, {}, 0}, std::nullopt},
      {{0, "", {}, {1, 2, 3, 0}, 1}, glm::vec3(11, 2, 3)},
      {{0, "", {0, 0, 0}, {turn.x, turn.y, turn.z, turn.w}, 2}, glm::vec3(10, 0, 0)},
  };
  for (const Case& c : cases) {
    const std::optional<glm::mat4> m = scene.ConnectionMatrix(*game, 2, c.connection);
    // Stops the test on a mismatch, so past the check below both m and the expected position hold
    // a value.
    ASSERT_EQ(m.has_value(), c.at.has_value()) << c.connection.destination;
    if (!m) continue;
    EXPECT_NEAR((*m)[3].x, c.at->x, 1e-5f) << c.connection.destination;
    EXPECT_NEAR((*m)[3].y, c.at->y, 1e-5f) << c.connection.destination;
    EXPECT_NEAR((*m)[3].z, c.at->z, 1e-5f) << c.connection.destination;
  }
  // The connect point's quaternion (0, 0, 0, 2) is normalised: no scale.
  const auto tip = scene.ConnectionMatrix(*game, 2, {1, "CNP_TIP", {}, {}, 0});
  EXPECT_NEAR(glm::length(glm::vec3((*tip)[0])), 1.0f, 1e-5f);
  // effectKind 2 turns by the parameters' quaternion.
  const auto turned = scene.ConnectionMatrix(*game, 2, {0, "", {}, {turn.x, turn.y, turn.z, turn.w}, 2});
  // A quarter turn about y takes the x axis to -z, so the first column's z is -1; a turn in the
  // opposite direction would give 1.
  EXPECT_NEAR((*turned)[0].z, -1.0f, 1e-5f);
}

TEST_F(GimmickPartEffectsTest, AChangedPathRebuildsAndAMissingFileLeavesNoParts) {
  Live(2, kLampParts, {true, true, false});
  Tick();
  ASSERT_NE(Find(kLampOwner, 0), nullptr);
  // The part bytes stay at 1, so it is the changed path alone that has to remove the running
  // instances.
  Record(2).partsPath = "/Assets/qorv/level/gimmick/none.zelk2";
  Tick();
  EXPECT_EQ(Find(kLampOwner, 0), nullptr);
  EXPECT_EQ(Find(kLampOwner, 16), nullptr);
  EXPECT_TRUE(scene.Gimmick(2).parts.empty());
  // The path is recorded even though nothing could be read from it.
  EXPECT_EQ(scene.Gimmick(2).entityFile, "/Assets/qorv/level/gimmick/none.zelk2");
  // A file without any of the slot's part names gives parts without effects.
  Record(2).partsPath = kOtherParts;
  Tick();
  // A readable file gives the slot's full table of parts, with unmatched ones left empty, whereas
  // a missing file gives no parts at all. Code that indexes parts has to allow for both.
  ASSERT_EQ(scene.Gimmick(2).parts.size(), 3u);
  EXPECT_TRUE(scene.Gimmick(2).parts[0].connections.empty());
}

// Follows one part through its life: on, restarted when motionTime drops, held, played out, and
// switched on again.
TEST_F(GimmickPartEffectsTest, TheFreezerPartGoesOffWhenItsEffectHasPlayedOutAndRestartsWithItsMotion) {
  Live(3, kFreezerParts, {true, false, false});
  Record(3).motionTime = 1.0f;
  Tick();
  ASSERT_TRUE(scene.Gimmick(3).finishesParts);
  ASSERT_NE(Find(kFreezerOwner, 0), nullptr);
  // The motion starts again while the part is on: a fresh instance.
  Record(3).motionTime = 0.5f;
  // Taken right before the Tick, so the difference counts just the instances made by the restart:
  // one, for the part's single connection.
  const std::uint32_t created = scene.runtime.CreationCounter();
  Tick();
  EXPECT_EQ(scene.runtime.CreationCounter(), created + 1);
  // Held: no restart.
  Record(3).strong = true;
  Record(3).motionTime = 0.25f;
  Tick();
  EXPECT_EQ(scene.runtime.CreationCounter(), created + 1);

  // Capturing begins only now, so the line of the first switch-on is not counted.
  LogCapture log;
  // Ends as soon as the scene clears the byte; 120 ticks are two seconds and only keep a burst
  // that never ends from hanging the test.
  for (int i = 0; i < 120 && Record(3).effectFlags[0]; ++i) Tick();
  EXPECT_FALSE(Record(3).effectFlags[0]) << "switched off in the game once played out";
  // Cleared together with the byte, otherwise setting the byte again would not look like a
  // switch-on.
  EXPECT_FALSE(scene.Gimmick(3).parts[0].wasOn);
  EXPECT_TRUE(log.LinesStartingWith("vfx: gimmick ").empty()) << "no line for a part that finished";
  Record(3).effectFlags[0] = true;
  Tick();
  EXPECT_EQ(log.LinesStartingWith("vfx: gimmick ").size(), 1u) << "the next switch-on plays it again";
}

TEST_F(GimmickPartEffectsTest, APartKeepsItsFirst16ConnectionsSoItsKeysStayItsOwn) {
  LogCapture log;
  // The second part is on as well but has no description in this file, so an instance under key 16
  // could only come from the glass.
  Live(2, kManyParts, {true, true, false});
  Tick();
  // The 17th connection would get key 0 x 16 + 16 = 16, which is the second part's first key, so
  // it is dropped with a log line.
  ASSERT_EQ(scene.Gimmick(2).parts[0].connections.size(), 16u);
  EXPECT_EQ(log.LinesStartingWith("vfx: gimmick part CeilLampGlass has more than 16 connections").size(), 1u);
  EXPECT_NE(Find(kLampOwner, 15), nullptr);
  EXPECT_EQ(Find(kLampOwner, 16), nullptr) << "the next part's first key stays free";
}

// ---- Part sounds on the real game sound -------------------------------------------

constexpr char kFadedHum[] = "/Assets/qorv/effect/vfx_data/fx/part_hum_faded.vfx";
constexpr char kFadedParts[] = "/Assets/qorv/level/gimmick/ceil_lamp_faded.zelk2";
// Both events play this one media id, though only the first bank carries its samples.
constexpr std::uint32_t kHumMedia = 0x611;

// "Play_lamp_hum" and "Stop_lamp_hum", each a two-second tone on the master
// bus (the stop event is a sound of its own, so that its post can be seen).
Bytes HumPackage() {
  const std::uint32_t master = audio::HashName32("Master Audio Bus");
  std::vector<hv::test::audio::PackageFileEntry> entries;
  std::uint32_t n = 0;
  for (const char* name : {"Play_lamp_hum", "Stop_lamp_hum"}) {
    // Adding n gives each bank its own bank, action and sound ids; with equal ids the second bank
    // would clash with the first.
    hv::test::audio::EventBankSpec bank{.bankId = 0x190 + n, .eventId = audio::HashName32(name),
                                        .actionId = 0x290 + n, .soundId = 0x390 + n, .busId = master,
                                        .mediaId = kHumMedia, .withMasterBus = false};
    // 96000 frames are two seconds at 48000 per second, far longer than the fades and renders in
    // the tests, so a sound that has stopped did not simply run out.
    if (n == 0) bank.media = {{kHumMedia, hv::test::audio::SineWave({.frequency = 440.0, .frames = 96000})}};
    entries.push_back({"bnk", hv::test::audio::WriteEventBank(bank)});
    ++n;
  }
  return hv::test::audio::WritePackage(entries);
}

// The hum whose sound call stops it by a fade of 0.05 s over the stored
// curve -3 (a signed value in the file, which is curve 0).
Bytes FadedHumEffect() {
  hv::test::VfxWriter w;
  const auto graph = hv::test::AddGraph(w);
  hv::test::AddSprite(w, graph, 0, hv::test::AddInterval(w, 1));
  const auto sound = w.AddNode("FxSoundCallProgramEffectNode");
  w.String(sound, "soundEvent", "Play_lamp_hum").String(sound, "soundStop", "Stop_lamp_hum");
  // The three values are the fade flag, the fade time in seconds and the curve; as a signed 32-bit
  // number the last one is -3.
  w.Int(sound, 0x37CD447Cu, 1).Float(sound, 0xD2ECAC68u, 0.05f).Int(sound, 0xE3A9CADAu, 0xFFFFFFFDu);
  w.Connect(sound, graph, 1);
  return w.Build();
}

// Describes the second part only. The table still yields three parts, so the flare keeps index 1
// and effectFlags[1].
Bytes FadedParts() {
  hv::test::Zelk2Writer w;
  auto& flare = w.AddEntity("EffectDescription", 0x120);
  flare.staticProperties.push_back(w.Strings("partName", {"CeilLampFlareLight"}));
  flare.staticProperties.push_back(w.Strings("effectFileFromVfxFileLoader", {kFadedHum}, 12));
  flare.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {""}));
  return w.Write().bytes;
}

// Adds a real GameSound to the scene tests. SetUp replaces the base version and does not call it,
// as the archive needs the hum package before it is written and mounted.
class GimmickPartSoundsTest : public GimmickPartEffectsTest {
 protected:
  void SetUp() override {
    // The dummy driver lets SDL open audio on a machine without a sound device; the two variables
    // are cleared so that settings from the developer's shell do not reach the tests.
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Set("SDL_AUDIODRIVER", "dummy");
    hv::test::SyntheticGame content = hv::test::DefaultSyntheticGame();
    content.archiveFiles.push_back({kHum, HummingEffect()});
    content.archiveFiles.push_back({kLampParts, LampParts()});
    content.archiveFiles.push_back({kGlow, Effect(false)});
    content.archiveFiles.push_back({kBurst, Effect(true)});
    content.archiveFiles.push_back({kFadedHum, FadedHumEffect()});
    content.archiveFiles.push_back({kFadedParts, FadedParts()});
    // Swaps the data of the second resident package for the two hum banks while keeping its path,
    // so they are loaded as part of the usual start-up. It has to happen before
    // WriteSyntheticGame.
    for (auto& file : content.archiveFiles)
      if (file.path == audio::ResidentPackages()[1]) file.data = HumPackage();
    std::string error;
    ASSERT_TRUE(hv::test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    game->stages->stages.clear();
    game->paused = false;
    // Built on the game, so the game has to exist first; the game in turn gets only a plain
    // pointer to it below.
    sound = std::make_unique<GameSound>(*game);
    ASSERT_TRUE(sound->Init(false, "Eng", false));
    game->SetAudio(sound.get());
  }
  void TearDown() override {
    // The derived fixture's members, sound among them, are destroyed before the base's game, so
    // the game must let go of the pointer here. The check is needed because TearDown also runs
    // when SetUp failed before game was made.
    if (game) game->SetAudio(nullptr);
  }
  // The at() call throws while there are no parts, so this can be used only after a Tick has
  // loaded the entity file.
  const VfxScene::GimmickPartEffect& Flare() const { return scene.Gimmick(2).parts.at(1); }
  void Render(std::uint32_t frames) {
    // Two floats per frame, one for each channel. The samples are thrown away; the call serves to
    // move playback on by that many frames.
    std::vector<float> out(std::size_t{frames} * 2);
    sound->System().RenderOffline(out.data(), frames);
  }

  // Declared before sound and so destroyed after it: the settings stay in force until the sound
  // system is gone.
  hv::test::ScopedEnv env;
  std::unique_ptr<GameSound> sound;
};

// Without a fade in its sound call, the part's sound is stopped by posting
// its stop event at the part's place; the playing id is forgotten.
TEST_F(GimmickPartSoundsTest, APartGoingOffPostsItsStopEvent) {
  Live(2, kLampParts, {false, true, false});
  LogCapture log;
  Tick();
  // Copied, because the part resets its own id to 0 when it goes off and the sound has to be
  // checked after that.
  const std::uint32_t id = Flare().soundPlayingId;
  ASSERT_NE(id, 0u) << log.Text();
  EXPECT_TRUE(sound->System().IsPlaying(id));
  Record(2).effectFlags[1] = false;
  Tick();
  EXPECT_EQ(Flare().soundPlayingId, 0u);
  EXPECT_TRUE(log.Contains("sound: Stop_lamp_hum at (10.00 0.00 0.00)")) << log.Text();
  EXPECT_TRUE(sound->System().IsEventPlaying("Stop_lamp_hum"));
  // Forgetting the id does not stop the sound. In this package the stop event merely starts
  // another tone, so the hum plays on, which shows that nothing but the event was used to stop it.
  EXPECT_TRUE(sound->System().IsPlaying(id)) << "the stop event is a sound of its own here";
}

// With the fade flag the sound fades out over the record's time (its curve
// -3 taken as 0) and no stop event is posted; a sound that is no longer
// playing is only forgotten.
TEST_F(GimmickPartSoundsTest, APartGoingOffFadesItsSoundWhenTheRecordSaysSo) {
  Live(2, kFadedParts, {false, true, false});
  LogCapture log;
  Tick();
  const std::uint32_t id = Flare().soundPlayingId;
  ASSERT_NE(id, 0u) << log.Text();
  Record(2).effectFlags[1] = false;
  Tick();
  // The id is dropped when the fade starts, not when it ends; the fade then runs without the part.
  EXPECT_EQ(Flare().soundPlayingId, 0u);
  EXPECT_FALSE(log.Contains("sound: Stop_lamp_hum")) << log.Text();
  // The fade of 0.05 s takes 2400 frames at 48000 per second, so 9600 leave a wide margin.
  Render(9600);  // 0.2 s: past the fade
  EXPECT_FALSE(sound->System().IsPlaying(id));

  // On again, the sound ends by itself before the part goes off.
  Record(2).effectFlags[1] = true;
  Tick();
  const std::uint32_t again = Flare().soundPlayingId;
  ASSERT_NE(again, 0u);
  // Stands in for a sound that ends by itself: it is stopped with no fade behind the part's back,
  // so the part still holds the id. The render that follows lets the stop take effect.
  sound->System().StopPlayingId(again, 0.0f, 4);
  Render(4800);
  ASSERT_FALSE(sound->System().IsPlaying(again));
  Record(2).effectFlags[1] = false;
  Tick();
  // Going off with an id that is no longer playing must end in the same state as a normal stop.
  EXPECT_EQ(Flare().soundPlayingId, 0u);
}

// Part 3 lies past the three bytes of a record and must change nothing, and the call for slot 7
// must not reach slot 2. The byte stored is exactly 1, the one value at which the scene treats a
// part as on.
TEST(GimmickSystem, SetPartEnabledIgnoresPartsAboveTwo) {
  GameObjects objects(nullptr);
  objects.SetPartEnabled(2, 1, true);
  objects.SetPartEnabled(2, 3, true);
  objects.SetPartEnabled(7, 0, true);
  EXPECT_EQ(objects.records[2].effectFlags, (std::array<std::uint8_t, 3>{0, 1, 0}));
}

}  // namespace
}  // namespace hv::game
