// The caches of skeletons, help bones and simulation rigs, the companion
// files of demo models, the player's parts and the model preload.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/sim/sim_rig.h"
#include "game/cutscenes/demo_player.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/file_writers.h"
#include "support/common/log_capture.h"
#include "support/formats/demo_data_writer.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/sim_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

using game::DemoInfo;
using game::DemoPlayer;
using game::RunningDemo;

// The simulation file is derived from the model path: Scenes/hero.fmdl leads to
// Zelk_Files/hero_s00.sim beside it. kHeroSim has to keep to that pattern.
constexpr char kSkinned[] = "/Assets/qorv/chara/hero/Scenes/hero.fmdl";
constexpr char kStatic[] = "/Assets/qorv/prop/cup/Scenes/cup.fmdl";
constexpr char kHeroSim[] = "/Assets/qorv/chara/hero/Zelk_Files/hero_s00.sim";
constexpr char kHeroParts[] = "/Assets/qorv/parts/hero.parts";
constexpr char kHelp[] = "/Assets/qorv/chara/hero/hero.frdv";

// A model without bones.
std::vector<std::uint8_t> StaticModel() {
  FmdlWriter w;
  w.AddMaterial("cup", 0, {}, {});
  const std::array<float, 3> positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t triangles[] = {0, 1, 2};
  w.AddSimpleMesh(positions, triangles, 0);
  // The upper corner comes first; the triangle reaches 1 in x and y and is flat in z.
  w.SetBounds({1, 1, 0}, {0, 0, 0});
  return w.Write().bytes;
}

// A rig of a keyframed waist and one dynamic tail body.
std::vector<std::uint8_t> GoodSim() {
  SimWriter w;
  const std::uint64_t waist = w.AddBody(SimBodyProps{0});
  w.AddShape(5, {0.1f, 0.2f, 0, 0});
  const std::uint64_t tail = w.AddBody(SimBodyProps{2});
  w.AddShape(0, {0.05f, 0, 0, 0});
  const std::uint64_t c = w.AddConstraint(1, 0, SimConstraintProps{});
  // The values returned by AddBody and AddConstraint tie each unit to its parts. Only the tail's
  // unit takes the constraint, as the waist is the root it hangs from.
  w.AddUnit("simRootBones", "waist", waist, "root");
  w.AddUnit("simBones", "tail", tail, "arm", c);
  return w.Bytes();
}

std::vector<std::uint8_t> GoodHelpBones() {
  // A single entry is enough for a table that LoadHelpBones accepts.
  anim::HelpBoneSpec e;
  e.kind = 1;
  return anim::WriteFrdv({e});
}

// The player reads through `vfs` from `files`, as most tests fill it, and has no model cache. The
// preload test therefore builds a player of its own.
class DemoModelsTest : public testing::Test {
 protected:
  DemoModelsTest() { vfs.SetOverrides(files); }

  // A record of an indexed demo whose player character is "Player1".
  RunningDemo Demo(const DemoDataDesc& desc = {}) {
    // Only the four file maps are copied from `desc`; its other fields have no effect here. The
    // stream stays null, and tests that need actor tracks or events load one themselves.
    RunningDemo d;
    d.name = "p01_010";
    auto info = std::make_shared<DemoInfo>();
    info->demoId = "p01_010";
    for (const auto& [k, v] : desc.modelFiles) info->modelFiles[k] = v;
    for (const auto& [k, v] : desc.helpBoneFiles) info->helpBoneFiles[k] = v;
    for (const auto& [k, v] : desc.partsFiles) info->partsFiles[k] = v;
    for (const auto& [k, v] : desc.modelPartsDictionary) info->modelPartsDictionary[k] = v;
    d.info = std::move(info);
    d.playerCharacterId = "Player1";
    return d;
  }
  // Writes the parts file alone. The two player packages stay absent, which must not keep the
  // parts from loading.
  void PlayerParts(const PartsDesc& parts) { files->Set(game::kPlayerPartsFile, WritePartsFile(parts)); }

  std::shared_ptr<FakeOverrides> files = std::make_shared<FakeOverrides>();
  Vfs vfs;
  DemoPlayer player{nullptr, &vfs, nullptr};
};

// A failure is cached as a null entry, so a bad or missing file costs one read however often a
// demo asks for it.
TEST_F(DemoModelsTest, EachCacheReadsAKeyOnceFailuresIncluded) {
  files->Set(kSkinned, SyntheticSkinnedModel());
  files->Set(kStatic, StaticModel());
  files->Set(kHelp, GoodHelpBones());
  files->Set("/bad.frdv", ToBytes("not a table"));
  // The second round must give the same answers from the caches, which the count of one request
  // per path then confirms.
  for (int round = 0; round < 2; ++round) {
    EXPECT_NE(player.LoadSkeleton(kSkinned), nullptr);
    EXPECT_EQ(player.LoadSkeleton(kStatic), nullptr);  // no bones: a failure
    EXPECT_EQ(player.LoadSkeleton("/missing.fmdl"), nullptr);
    EXPECT_NE(player.LoadHelpBones(kHelp), nullptr);
    EXPECT_EQ(player.LoadHelpBones("/bad.frdv"), nullptr);
    EXPECT_EQ(player.LoadHelpBones("/missing.frdv"), nullptr);
  }
  for (const char* path : {kSkinned, kStatic, "/missing.fmdl", kHelp, "/bad.frdv", "/missing.frdv"})
    EXPECT_EQ(files->AskedFor(path), 1) << path;
  EXPECT_EQ(player.LoadSkeleton(kSkinned)->BoneCount(), 2u);
  // One good skeleton and two failures: the model without bones and the missing file.
  EXPECT_EQ(player.skeletonCache.size(), 3u);

  const int asked = files->Asked();
  // An empty path means that no file is named, so it is neither read nor entered in the cache.
  EXPECT_EQ(player.LoadHelpBones(""), nullptr);
  EXPECT_EQ(files->Asked(), asked);
  EXPECT_EQ(player.helpBoneCache.count(""), 0u);
}

TEST_F(DemoModelsTest, HelpBoneWarningsNameTheFault) {
  files->Set("/bad.frdv", ToBytes("not a table"));
  LogCapture log;
  player.LoadHelpBones("/missing.frdv");
  player.LoadHelpBones("/bad.frdv");
  // The whole list is compared, so any extra warning fails too. A missing file gets a fixed reason
  // in brackets, a malformed one the reader's own text.
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"demo: help bones /missing.frdv unusable (not found)",
                                                         "demo: help bones /bad.frdv unusable not an FRDV file"}));
}

// A .sim named by the parts file is preferred, and without a parts file the path is derived from
// the model's. Each row has its own player, so cache sizes and read counts start at zero.
TEST_F(DemoModelsTest, SimulationFilesAndTheirCache) {
  // The named and the derived file both hold a good rig, so a non-null result does not show which
  // was taken. The request counts do.
  const auto fill = [](FakeOverrides& files) {
    files.Set(kHeroSim, GoodSim());
    files.Set("/Assets/qorv/chara/hero/Zelk_Files/named.sim", GoodSim());
    files.Set(kHeroParts, WritePartsFile({.otherStrings = {"/Assets/qorv/chara/hero/Zelk_Files/named.sim"}}));
    files.Set("/Assets/qorv/chara/bad/Zelk_Files/bad_s00.sim", ToBytes("no rig"));
  };
  struct Case {
    const char* name;
    bool enabled;
    std::string parts;
    std::string model;
    bool found;
    std::string simRead;  // the .sim file asked for; empty: none
  };
  // The first two rows stop before the cache is touched. The last two fail later and so leave a
  // null entry: "m.fmdl" has no folder to derive a path from, and the bad rig is read but not
  // built.
  const Case cases[] = {
      {"simulation off", false, "", kSkinned, false, ""},
      {"no model path", true, kHeroParts, "", false, ""},
      {"a parts file names the .sim", true, kHeroParts, kSkinned, true, "/Assets/qorv/chara/hero/Zelk_Files/named.sim"},
      {"derived beside the model", true, "", kSkinned, true, kHeroSim},
      {"no folders: no derived file", true, "", "m.fmdl", false, ""},
      {"a rig that does not build", true, "", "/Assets/qorv/chara/bad/Scenes/bad.fmdl", false,
       "/Assets/qorv/chara/bad/Zelk_Files/bad_s00.sim"},
  };
  for (const Case& c : cases) {
    auto overrides = std::make_shared<FakeOverrides>();
    fill(*overrides);
    Vfs fs;
    fs.SetOverrides(overrides);
    DemoPlayer demos(nullptr, &fs, nullptr);
    demos.simulationEnabled = c.enabled;
    LogCapture log;
    const std::shared_ptr<::hv::anim::SimRig> rig = demos.LoadSimulation(c.parts, c.model);
    EXPECT_EQ(rig != nullptr, c.found) << c.name;
    if (!c.simRead.empty()) {
      EXPECT_EQ(overrides->AskedFor(c.simRead), 1) << c.name;
    }
    // The expected cache size follows from this: an entry is made whenever simulation is on and a
    // model is given, whether or not a rig was found.
    const bool cached = c.enabled && !c.model.empty();
    EXPECT_EQ(demos.simulationCache.size(), cached ? 1u : 0u) << c.name;
    if (!cached) continue;
    // The key joins both paths, because the same model can get another rig through another parts
    // file. Without a parts file it starts with the bar, as in
    // "|/Assets/qorv/chara/hero/Scenes/hero.fmdl".
    EXPECT_EQ(demos.simulationCache.begin()->first, c.parts + "|" + c.model) << c.name;
    const int asked = overrides->Asked();
    // The same pointer must come back, so actors with equal paths share one rig; for a failed row
    // both sides are null.
    EXPECT_EQ(demos.LoadSimulation(c.parts, c.model), rig) << c.name;
    EXPECT_EQ(overrides->Asked(), asked) << c.name;
    if (std::string(c.name) == "a rig that does not build") {
      EXPECT_TRUE(
          log.Contains("demo: simulation /Assets/qorv/chara/bad/Zelk_Files/bad_s00.sim unusable (not a zelk2 "
                       "file)"));
    }
  }
}

// A parts file is found in two steps: "Hero" gives "heroParts" in modelPartsDictionary, and that
// gives the path in partsFiles. The player character skips both and uses the fixed player file.
TEST_F(DemoModelsTest, PartsAndHelpBoneFilesOfDemoModels) {
  files->Set(kHeroParts, WritePartsFile({.modelFile = kSkinned, .helpBoneFile = "/from/parts.frdv"}));
  PlayerParts({.modelFile = "/player.fmdl", .helpBoneFile = "/player.frdv"});
  DemoDataDesc desc;
  desc.modelPartsDictionary = {{"Hero", "heroParts"}, {"Ghost", "ghostParts"}};
  desc.partsFiles = {{"heroParts", kHeroParts}};
  desc.helpBoneFiles = {{"Listed", "/listed.frdv"}};
  RunningDemo d = Demo(desc);

  EXPECT_EQ(player.PartsFileOf(d, "Hero"), kHeroParts);
  EXPECT_EQ(player.PartsFileOf(d, "Ghost"), "");  // no "partsFiles" entry
  EXPECT_EQ(player.PartsFileOf(d, "Stranger"), "");
  EXPECT_EQ(player.PartsFileOf(d, "Player1"), game::kPlayerPartsFile);

  // A listed help bone file needs no parts file. For "Hero", which is not listed, the parts file
  // is opened and its own entry used.
  EXPECT_EQ(player.HelpBoneFileOf(d, "Listed"), "/listed.frdv");
  EXPECT_EQ(player.HelpBoneFileOf(d, "Hero"), "/from/parts.frdv");
  EXPECT_EQ(player.HelpBoneFileOf(d, "Ghost"), "");
  EXPECT_EQ(player.HelpBoneFileOf(d, "Player1"), "/player.frdv");
}

// The model comes from the parts file, the list or the player's parts, depending on the actor's
// name and on whether it is skinned. An actor that ends up without a path is marked as not drawn.
TEST_F(DemoModelsTest, ActorModelsFromPartsListsAndThePlayer) {
  files->Set(kHeroParts, WritePartsFile({.modelFile = "/from/parts.fmdl"}));
  PlayerParts({.modelFile = "/player.fmdl"});
  DemoDataDesc desc;
  desc.modelFiles = {{"Cup", kStatic}, {"Hero", "/listed/hero.fmdl"}};
  // "Lost" has its first step but no entry in partsFiles, so the chain breaks off and the path
  // stays empty.
  desc.modelPartsDictionary = {{"Hero", "heroParts"}, {"Lost", "lostParts"}};
  desc.partsFiles = {{"heroParts", kHeroParts}};
  const RunningDemo d = Demo(desc);
  struct Case {
    std::string name;
    bool skinned;
    std::string path;
    bool drawn;
    bool playerBody;
  };
  const Case cases[] = {
      {"Cup", false, kStatic, true, false},
      {"Hero", true, "/from/parts.fmdl", true, false},  // the parts file wins over the list
      {"Lost", true, "", false, false},
      {"Nobody", false, "", false, false},
      {"Player1", true, "/player.fmdl", true, true},
      {"Player1", false, "", false, false},  // a static player character is not the body
  };
  for (const Case& c : cases) {
    // The skinned flag matters for the player's name: "Player1" is the body only when skinned, and
    // as a static model it finds nothing.
    const game::DemoActorModel m = player.ResolveActorModel(d, c.name, c.skinned);
    EXPECT_EQ(m.path, c.path) << c.name << " " << c.skinned;
    EXPECT_EQ(m.drawn, c.drawn) << c.name << " " << c.skinned;
    EXPECT_EQ(m.playerBody, c.playerBody) << c.name << " " << c.skinned;
  }
}

// An event carries only the hash of its actor's name. The text is looked up in demoNames first and
// then among the track names of the demo's own stream.
TEST_F(DemoModelsTest, ActorNamesFromDemoNamesThenTracks) {
  player.demoNames[HashName48("Hero")] = "Hero";
  // Registered with an empty text, while the stream below has a track of this name, so the lookup
  // has to treat the empty entry as no entry.
  player.demoNames[HashName48("Blank")] = "";
  files->Set("/s.demo", anim::WriteSmallDemoStream(30, {}, {"Blank", "Track"}));
  RunningDemo d = Demo();
  d.stream = std::make_shared<DemoStream>();
  ASSERT_TRUE(d.stream->Load(*vfs.Read("/s.demo")));
  // Builds an event with the name's hash as its first string, which is all that ActorNameOf needs
  // here.
  const auto node = [](std::string_view name) {
    DemoEvent e;
    e.strings = {HashName48(name)};
    return e;
  };
  EXPECT_EQ(player.ActorNameOf(d, node("Hero")), "Hero");
  EXPECT_EQ(player.ActorNameOf(d, node("Track")), "Track");
  EXPECT_EQ(player.ActorNameOf(d, node("Blank")), "Blank");  // an empty registered name falls to the tracks
  EXPECT_EQ(player.ActorNameOf(d, node("Nobody")), "");
  // An event without strings has no first hash to read and must give an empty name.
  EXPECT_EQ(player.ActorNameOf(d, DemoEvent{}), "");
}

TEST_F(DemoModelsTest, PlayerPartsAreReadOncePackagesFirst) {
  PlayerParts(
      {.modelFile = "/player.fmdl", .helpBoneFile = "/player.frdv", .invisibleMeshNames = {"MESH_a", "MESH_b"}});
  // The first getter loads the parts; the ones below use what it stored.
  EXPECT_EQ(player.PlayerModelFile(), "/player.fmdl");
  EXPECT_EQ(player.PlayerInvisibleMeshes(), (std::set<std::uint64_t>{HashName48("MESH_a"), HashName48("MESH_b")}));
  // The current set starts as a copy of the defaults. SetPlayerMeshVisible changes the current set
  // only.
  EXPECT_EQ(player.hiddenMeshes, player.defaultHiddenMeshes);
  EXPECT_EQ(player.playerHelpBoneFile, "/player.frdv");
  // The packages are asked for although neither exists here, and the parts file is still read
  // afterwards.
  EXPECT_EQ(files->AskedFor(game::kPlayerPartsPackage), 1);
  EXPECT_EQ(files->AskedFor(game::kPlayerPartsDataPackage), 1);
  EXPECT_EQ(files->AskedFor(game::kPlayerPartsFile), 1);
  player.LoadPlayerParts();
  player.PlayerModelFile();
  EXPECT_EQ(files->AskedFor(game::kPlayerPartsFile), 1);
}

// The failed attempt is remembered, so the second getter neither reads nor warns again.
TEST_F(DemoModelsTest, MissingPlayerPartsAreTriedOnce) {
  LogCapture log;
  EXPECT_EQ(player.PlayerModelFile(), "");
  EXPECT_TRUE(player.PlayerInvisibleMeshes().empty());
  EXPECT_EQ(log.Lines("warn").size(), 3u);  // the two packages and the parts file
  EXPECT_TRUE(log.Contains("demo: player parts /Assets/qorv/parts/chara/plr/plr0_main0_def_v00.parts unreadable"));
  EXPECT_EQ(files->AskedFor(game::kPlayerPartsFile), 1);
}

// Hidden meshes start as {hat} from the parts file. Showing the hat removes it and hiding the coat
// adds that, which leaves {coat}.
TEST_F(DemoModelsTest, PlayerMeshVisibility) {
  PlayerParts({.modelFile = "/player.fmdl", .invisibleMeshNames = {"MESH_hat"}});
  RunningDemo d = Demo();
  const std::uint64_t hat = HashName48("MESH_hat");
  const std::uint64_t coat = HashName48("MESH_coat");
  LogCapture log;
  // The high 16 bits must be dropped before the lookup, or this value would not match the stored
  // hash and the hat would stay hidden. The last argument only picks the source named in the log:
  // false is VisibleMesh, true the mesh functor.
  player.SetPlayerMeshVisible(d, hat | 0xABCD000000000000ull, true, false);  // cut to 48 bits
  player.SetPlayerMeshVisible(d, coat, false, true);
  EXPECT_EQ(player.hiddenMeshes, std::set<std::uint64_t>{coat});
  EXPECT_EQ(player.PlayerInvisibleMeshes(), std::set<std::uint64_t>{hat});  // the defaults stay
  // Hiding a single mesh must not hide the whole body.
  EXPECT_TRUE(d.bodyVisible);
  EXPECT_EQ(log.LinesStartingWith("demo: p01_010 player mesh"),
            (std::vector<std::string>{
                fmt::format("demo: p01_010 player mesh {:#x} shown (VisibleMesh)", hat),
                fmt::format("demo: p01_010 player mesh {:#x} hidden (mesh functor, body visible)", coat)}));

  RunningDemo keeping = Demo();
  // With this flag the demo leaves the player's meshes alone. Both calls below ask for the
  // opposite of the current state, so an unchanged set shows that they were ignored, and nothing
  // is logged.
  keeping.keepPlayerMeshes = true;
  LogCapture quiet;
  player.SetPlayerMeshVisible(keeping, hat, false, false);
  player.SetPlayerMeshVisible(keeping, coat, true, true);
  EXPECT_EQ(player.hiddenMeshes, std::set<std::uint64_t>{coat});
  EXPECT_TRUE(keeping.bodyVisible);
  EXPECT_TRUE(quiet.LinesStartingWith("demo:").empty());
}

TEST_F(DemoModelsTest, PreloadLoadsEachModelOnceAndSkeletonsOfSkinnedOnly) {
  files->Set(kSkinned, SyntheticSkinnedModel());
  // The static actor's file does have bones here. That its skeleton is not cached therefore comes
  // from the flag in its event and not from the file.
  files->Set(kStatic, SyntheticSkinnedModel());
  files->Set(kHelp, GoodHelpBones());
  files->Set(kHeroSim, GoodSim());
  files->Set("/s.demo",
             anim::WriteSmallDemoStream(
                 60, {anim::CreateModelEvent(0, "Hero", true), anim::CreateModelEvent(3, "Cup", false),
                      anim::CreateModelEvent(9, "Hero", true), anim::CreateModelEvent(9, "Nameless", true)}));
  FakeDevice device;
  // The limits are set before Init is given the device; each is 1,048,576.
  device.info.maxStageSamplers = 1u << 20;
  device.info.maxStageSampledImages = 1u << 20;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.SetDevice(&device);
  // The cache refers to `scene` and `textures`, and the player points to the cache. This order of
  // declaration destroys each user before what it uses.
  ModelCache cache(vfs, scene, textures);
  DemoPlayer demos(nullptr, &vfs, &cache);
  // Needed for the simulation check at the end: with simulation off nothing enters that cache.
  demos.simulationEnabled = true;
  demos.demoNames[HashName48("Hero")] = "Hero";
  demos.demoNames[HashName48("Cup")] = "Cup";
  DemoDataDesc desc;
  desc.modelFiles = {{"Hero", kSkinned}, {"Cup", kStatic}};
  desc.helpBoneFiles = {{"Hero", kHelp}};
  RunningDemo d = Demo(desc);
  d.stream = std::make_shared<DemoStream>();
  ASSERT_TRUE(d.stream->Load(*vfs.Read("/s.demo")));

  // Goes through the stream's model events, resolves each actor and loads what it needs. "Hero"
  // occurs twice but must be loaded once, and "Nameless", which has no model listed, must not
  // disturb the others.
  demos.PreloadModels(d);
  EXPECT_NE(cache.Get(kSkinned), nullptr);
  EXPECT_NE(cache.Get(kStatic), nullptr);
  // The skeleton is read from the model file separately, hence two requests. The Get calls above
  // find loaded models and add none.
  EXPECT_EQ(files->AskedFor(kSkinned), 2);  // the model cache's read and the skeleton's
  EXPECT_EQ(files->AskedFor(kStatic), 1);   // the model only
  EXPECT_EQ(demos.skeletonCache.count(kSkinned), 1u);
  EXPECT_EQ(demos.skeletonCache.count(kStatic), 0u);
  // at() throws if the key is absent, so a help bone file that was never loaded fails the test as
  // surely as a null entry.
  EXPECT_NE(demos.helpBoneCache.at(kHelp), nullptr);
  // No parts file is listed for "Hero", so the part of the key before the bar is empty and the rig
  // comes from the path derived from the model.
  EXPECT_NE(demos.simulationCache.at(std::string("|") + kSkinned), nullptr);
  EXPECT_EQ(files->AskedFor(kHelp), 1);
  EXPECT_EQ(files->AskedFor(kHeroSim), 1);
}

}  // namespace
}  // namespace hv::test
