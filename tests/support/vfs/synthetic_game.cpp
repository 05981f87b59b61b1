#include "support/vfs/synthetic_game.h"

#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "formats/pathcode/path_code.h"
#include "formats/texture/ftex.h"
#include "audio/banks/sound_package.h"
#include "audio/media/audio_names.h"
#include "audio/sound/sound_system.h"
#include "support/audio/package_writer.h"
#include "support/effect/lens_flare_writer.h"
#include "support/effect/vfx_writer.h"
#include "support/formats/label_texture.h"
#include "support/formats/simple_model.h"
#include "support/ui/synthetic_fonts.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_files.h"
#include "support/vfs/street_sheets_model.h"
#include "support/vfs/synthetic_street_props.h"
#include "support/vfs/synthetic_model.h"
#include "support/vfs/synthetic_doll.h"
#include "support/vfs/synthetic_nerith.h"
#include "support/vfs/synthetic_playthrough.h"
#include "support/vfs/synthetic_ui.h"
#include "support/vfs/synthetic_frame_photo.h"
#include "support/vfs/synthetic_scene_resources.h"
#include "support/vfs/synthetic_stages.h"
#include "support/vfs/synthetic_subtitles.h"
#include "support/vfs/synthetic_title.h"
#include "vfs/archive_name.h"
#include "vfs/core_packages.h"

namespace hv::test {

namespace {

// The hallway's glow: a sprite that emits a particle every frame, each living
// a second, over a ten-second loop.
std::vector<std::uint8_t> HallwayEffect() {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 600).Int(graph, "playMode", 1);
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Int(emit, "numMin", 1).Int(emit, "numMax", 1).Int(emit, "intervalFrame", 1);
  w.Float(emit, "probability", 100.0f).Int(emit, "lifeFrame", 60000);
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto life = w.AddNode("FxConstLifeNode");
  w.Int(life, "lifeFrame", 60);
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(shape, graph, 0);
  return w.Build();
}

}  // namespace

std::string ParameterScriptText() {
  return R"(QorvParameter.ReloadParameterTables({
  playerParameter = {
    action = { moveSpeedRate = { front = {min = 0.6, max = 1.1}, left = {min = 0.45, max = 0.8},
      right = {min = 0.46, max = 0.81}, back = {min = 0.3, max = 0.55} } },
    camera = { focalLength = 20, rotVelMaxX = 90, rotVelMaxY = 80, rotInterpHalfLife = 0.05 },
  },
}))";
}

namespace {

// The first hallway's trap script with the block that a start after a loop
// browser's pick takes (inert without the title).
std::vector<StageScript> WithPickedStartDoorway(std::vector<StageScript> scripts) {
  const std::string trap = std::string(kHallwayStageA).substr(0, std::string(kHallwayStageA).rfind('.')) + "/hall_a_trap.lua";
  for (StageScript& script : scripts)
    if (script.path == trap) script.text += PickedStartDoorwayBlock();
  return scripts;
}

// One of the two hallway stages as the default game has it, with `models` more.
StagePackages SyntheticHallwayStage(const std::string& path, const std::vector<PlacedModel>& models,
                                    const std::string& doorDemo = "", bool pointLightCastsShadow = false) {
  const bool first = path == kHallwayStageA;
  return HallwayStage(path, first ? kHallwayStageB : "",
                      first ? WithPickedStartDoorway(WithPlaythroughDoorway(HallwayScripts(path)))
                            : std::vector<StageScript>{PlaythroughTrapScript()},
                      first ? std::vector<DemoDataDesc>{SyntheticDemoData()} : std::vector<DemoDataDesc>{}, 0, models,
                      {}, first ? std::vector<PlacedLocator>{WeddingPortraitLocator()} : std::vector<PlacedLocator>{},
                      doorDemo, pointLightCastsShadow);
}

// The resident data package: the game script with its blocks, the floor's
// colour-grading table and the reflection cube, and `additions`.
Bytes ResidentData(const ResidentAdditions& additions) {
  StageScript gameScript = SyntheticGameScript();
  gameScript.text += PlaythroughGameScriptBlock();
  gameScript.text += FloorTintScriptBlock();
  gameScript.text += additions.gameScriptBlock;
  std::vector<StageScript> scripts = {gameScript};
  scripts.insert(scripts.end(), additions.scripts.begin(), additions.scripts.end());
  return ResidentDataPackage(scripts, {{kFloorTintLut, std::string(kFloorTintTablePath) + ".ftex"}},
                             kReflectionCubePath, additions.demos, additions.messageScripts);
}

void ReplaceFirstHallway(SyntheticGame& game, const StagePackages& stage) {
  for (SyntheticGame::File& file : game.archiveFiles) {
    if (file.path == kHallwayStageA) file.data = stage.package;
    if (file.path == std::string(kHallwayStageA) + "d") file.data = stage.dataPackage;
  }
}

}  // namespace

void PlaceStaticNerith(SyntheticGame& game) {
  ReplaceFirstHallway(game, SyntheticHallwayStage(kHallwayStageA, {{kSyntheticStaticNerithPath,
                                                                    {kStaticNerithAt[0], kStaticNerithAt[1],
                                                                     kStaticNerithAt[2], 0},
                                                                    {0, 1, 0, 0}}}));
}

void PlaceHallwayTable(SyntheticGame& game) {
  static constexpr const char* kParts[] = {"top", "leg_0", "leg_1", "leg_2", "leg_3"};
  std::vector<SimpleMesh> meshes;
  for (std::size_t i = 0; i < std::size(kParts); ++i) {
    const auto& [lo, hi] = kHallwayTableBoxes[i];
    meshes.push_back(SimpleBox(kParts[i], 0, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}));
  }
  game.archiveFiles.push_back({kHallwayTablePath, SimpleModel("hall_prop", {{"table_wood", nullptr}}, meshes)});
  ReplaceFirstHallway(game, SyntheticHallwayStage(kHallwayStageA, {{kHallwayTablePath, {0, 0, 0, 0}}}, "", true));
}

void PlayTheDemoAtTheFirstDoor(SyntheticGame& game) {
  ReplaceFirstHallway(game, SyntheticHallwayStage(kHallwayStageA, {}, kSyntheticDemo));
}

SyntheticGame DefaultSyntheticGame() {
  SyntheticGame game;
  for (std::string_view path : kCorePackagePaths) {
    SyntheticGame::Package package;
    package.path = std::string(path);
    std::string folder(path.substr(0, path.rfind('/') + 1));
    package.files.push_back({folder + "synthetic.txt", ToBytes("synthetic test package " + package.path + "\n")});
    game.packages.push_back(std::move(package));
  }
  game.textures.push_back({"/Assets/qorv/synthetic/checker.ftex", ToBytes("synthetic texture placeholder\n")});
  game.archiveFiles.push_back({kSyntheticModelPath, SyntheticSkinnedModel()});
  // The Archive's radio, which the theater's model view shows.
  game.archiveFiles.push_back({kSyntheticRadioModelPath, SyntheticRadioModel()});
  // The street sheets model that the street house cuts its tower from.
  game.archiveFiles.push_back({kStreetSheetsModelPath, StreetSheetsModel()});
  // The street map, cars and props that a survival night paves, lifts and
  // dresses (the map's roads share no vertex here: the model cache would
  // drop that triangle with a warning in every run's log).
  StreetPropsOptions props;
  props.map.sharedRoadVertex = false;
  AddStreetProps(game, props);
  // The Game+ intercom's lit monitor.
  game.archiveFiles.push_back({kIntercomLitModelPath, IntercomLitModel()});
  game.archiveFiles.push_back({kHallwayEffectPath, HallwayEffect()});
  game.archiveFiles.push_back({kCeilLampPartsPath, CeilLampParts()});
  game.archiveFiles.push_back({kOchoPartsPath, OchoParts()});
  game.archiveFiles.push_back({kGimmickSetUpScriptPath, ToBytes(GimmickSetUpScriptText())});
  AddSyntheticEffects(game);
  // The resident package's entity file with the game script, and the two
  // hallway stages, the first with two scripts.
  // The playthrough adds the ending's phases to the game script and its
  // trap script to the second stage.
  // The resident package also names the floor's colour-grading table, which
  // the game script selects on that floor, and the scene's reflection cube.
  game.archiveFiles.push_back({std::string(kResidentPackagePath) + "d", ResidentData({})});
  for (const std::string& path : {std::string(kHallwayStageA), std::string(kHallwayStageB)}) {
    StagePackages stage = SyntheticHallwayStage(path, {});
    game.archiveFiles.push_back({path, std::move(stage.package)});
    game.archiveFiles.push_back({path + "d", std::move(stage.dataPackage)});
  }
  // The Game+ arm's models: Nerith, the creature hsh0 and the house's static
  // Nerith (placed by PlaceStaticNerith only).
  game.archiveFiles.push_back({kSyntheticNerithPath, WriteSkinRig(SyntheticNerithRig())});
  game.archiveFiles.push_back({kSyntheticGhostPath, WriteSkinRig(SyntheticGhostRig())});
  // The survival doll, which the night poses itself.
  game.archiveFiles.push_back({kSyntheticDollPath, WriteSkinRig(SyntheticDollRig())});
  game.archiveFiles.push_back({kSyntheticCreaturePath, WriteSkinRig(SyntheticCreatureRig())});
  game.archiveFiles.push_back(
      {kSyntheticStaticNerithPath, WriteSkinRig(StaticNerithRig(SyntheticNerithRig(), glm::mat4(1.0f)))});
  game.archiveFiles.push_back({std::string(kParameterScriptPath), ToBytes(ParameterScriptText())});
  for (SyntheticTexture& t : SyntheticModelTextures()) game.textures.push_back({t.path, std::move(t.bytes)});
  // The scene renderer's three resources and the floor's tint table.
  for (SyntheticTexture& t : SyntheticSceneResources()) game.textures.push_back({t.path, std::move(t.bytes)});
  game.textures.push_back({std::string(kFloorTintTablePath) + ".ftex", FloorTintTable()});
  game.textures.push_back({kReflectionCubePath, ReflectionCube()});
  AddSyntheticDemo(game);
  AddSyntheticWakeDemo(game);
  game.textures.push_back({std::string(kHallwayLabelTexture) + ".ftex", LabelTextureFiles(kFtexBc3).main});
  for (auto& [path, bytes] : SwatchTextureFiles()) game.textures.push_back({path, std::move(bytes)});
  AddSyntheticUi(game);
  AddSyntheticSubtitles(game);
  // The hallway's picture frame and photo pieces of the Museum's completed photo.
  AddSyntheticFramePhoto(game);
  // The night's catch demo, in a data set of its own beside the photo's.
  AddSyntheticCatchDemo(game);
  for (SyntheticFlareFile& f : SyntheticFlareFiles(kHallwayLabelTexture)) {
    game.archiveFiles.push_back({f.path, std::move(f.bytes)});
  }
  for (auto& [path, bytes] : audio::SyntheticSoundFiles()) game.archiveFiles.push_back({path, std::move(bytes)});
  // The event through which the game sound plays sounds of its own, such as
  // a cutscene's sound stream.
  const std::uint32_t master = hv::audio::HashName32("Master Audio Bus");
  const audio::EventBankSpec external{.bankId = 0x5E0, .eventId = hv::audio::kExternalSourceEventId, .actionId = 0x5E1,
                                      .soundId = 0x5E2, .busId = master, .mediaId = 0x5E3, .pluginId = 0x00080001,
                                      .withMasterBus = false};
  // The donor event whose routing a sound the game places in the world
  // takes (the survival night's enemy and street sounds).
  const audio::EventBankSpec placed{.bankId = 0x5F0, .eventId = 0x35BC649D, .actionId = 0x5F1, .soundId = 0x5F2,
                                    .busId = master, .mediaId = 0x5F3, .pluginId = 0x00080001,
                                    .withMasterBus = false};
  for (SyntheticGame::File& file : game.archiveFiles)
    if (file.path == hv::audio::ResidentPackages()[1])
      file.data = audio::WritePackage({{"bnk", audio::SyntheticFootstepBank()},
                                       {"bnk", audio::WriteEventBank(external)},
                                       {"bnk", audio::WriteEventBank(placed)}});
  for (auto& [path, bytes] : ui::SyntheticFontFiles()) game.archiveFiles.push_back({path, std::move(bytes)});
  AddPlaythroughContent(game);
  return game;
}

void RebuildResident(SyntheticGame& game, const ResidentAdditions& additions) {
  const std::string path = std::string(kResidentPackagePath) + "d";
  for (SyntheticGame::File& file : game.archiveFiles)
    if (file.path == path) file.data = ResidentData(additions);
}

void PutPackageImage(SyntheticGame& game, const std::string& path, Bytes image) {
  std::erase_if(game.packages, [&](const SyntheticGame::Package& p) { return ArchiveName(p.path) == ArchiveName(path); });
  game.archiveFiles.push_back({path, std::move(image)});
}

void PutPackage(SyntheticGame& game, SyntheticGame::Package package) {
  for (SyntheticGame::Package& p : game.packages) {
    if (ArchiveName(p.path) == ArchiveName(package.path)) {
      p = std::move(package);
      return;
    }
  }
  game.packages.push_back(std::move(package));
}

bool WriteSyntheticGame(const SyntheticGame& game, const std::filesystem::path& folder, std::string* error) {
  // The archive reader keeps the first entry of a name and drops the rest
  // without a word: a second file of one name would never be read, and the
  // test that wrote it would check the other one.
  std::set<std::string> names;
  const auto once = [&](const std::string& path) {
    if (names.insert(ArchiveName(path)).second) return true;
    if (error) *error = "chunk1.psarc would hold " + path + " twice";
    return false;
  };
  for (const auto& package : game.packages)
    if (!once(package.path)) return false;
  for (const auto& file : game.archiveFiles)
    if (!once(file.path)) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  PsarcWriter psarc;
  for (const auto& package : game.packages) {
    const bool dataPackage = package.path.ends_with(".fpkd");
    FpkWriter fpk(dataPackage ? "fpd" : "fpk");
    for (const auto& file : package.files) fpk.Add(file.path, file.data, /*deflate=*/true);
    psarc.Add(ArchiveName(package.path), fpk.Build());
  }
  for (const auto& file : game.archiveFiles) psarc.Add(ArchiveName(file.path), file.data);
  QarWriter qar;
  for (const auto& file : game.textures) qar.Add(PathCode64(file.path), file.data);
  const Bytes chunk = psarc.Build();
  const Bytes textures = qar.Build();
  return WriteSyntheticFile(folder / "chunk1.psarc", chunk.data(), chunk.size(), error) &&
         WriteSyntheticFile(folder / "texture.qar", textures.data(), textures.size(), error);
}

}  // namespace hv::test
