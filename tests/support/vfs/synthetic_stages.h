// Stage packages of our own for the synthetic game folder and the session's
// test folders: the resident package's entity file, and (later) the hallway
// stages. Written with our zelk2, fmdl and geometry writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/formats/demo_data_writer.h"
#include "support/vfs/archive_writers.h"

namespace hv::test {

inline constexpr char kResidentPackagePath[] = "/Assets/qorv/level/common/resident.fpk";

// A stage script: its name inside the data package and its Lua text.
struct StageScript {
  std::string path;
  std::string text;
};

// The resident package (fpk, a small text file) and its data package (fpkd,
// one entity file with the placement locator at the origin, and `scripts`).
// With `lookupTextures` (name, texture path) the entity file also holds a
// texture loader that names them, the game's colour-grading tables, and a
// neutral colour correction (scale 1, both curve slopes 1), so that only a
// table the game selects changes the colours of the picture. A
// `reflectionTexture` path adds the reflection setting that names the scene's
// reflection cube map.
// `demos` are added to the entity file as "DemoData" entities, and
// `messageScripts` as message scripts (MessageScriptDesc).
//
// A message script of an entity file: with a `demoId` a "QorvDemoScript",
// which takes the messages of that cutscene, without one a
// "QorvGameControllerMessageScript", which takes the game controller's; the
// OnMessage of `scriptFile` runs on each message named `messageName`.
struct MessageScriptDesc {
  std::string name;
  std::string demoId;
  std::string messageName;
  std::string scriptFile;
};
Bytes ResidentPackage();
Bytes ResidentDataPackage(const std::vector<StageScript>& scripts = {}, const StringPairs& lookupTextures = {},
                          std::string_view reflectionTexture = {}, const std::vector<DemoDataDesc>& demos = {},
                          const std::vector<MessageScriptDesc>& messageScripts = {});

// The synthetic game's own game script for the resident package: its
// "gameState" loads the first hallway stage at the start and the second as
// "next" at the first one's door.
StageScript SyntheticGameScript();
// Two small scripts of a hallway stage: a trap script ("<stage>_trap", whose
// Exec answers 1) and a message script ("<stage>_note", whose OnMessage
// answers 1); both log what they were handed.
std::vector<StageScript> HallwayScripts(const std::string& stagePath);

// Two hallway stages. Each is a corridor 4 wide, 3 high and 10 long along +z
// from its origin, with a doorway in its far wall: one model (floor, walls,
// doorway) with its geometry file, the placement locator with the connectors
// "entry" (at the origin, facing back) and "door" (in the doorway), the
// player's start, a spot and a point light, and a trap whose box fills the
// doorway and whose condition runs the stage's trap script's Exec (when the
// stage carries that script) and plays the next-floor demo. The first stage's
// level data names the second as the next maze floor of floor "f000"; it
// also holds a sound source of the synthetic sine (10 m range, 2 m ahead of
// the player's start) and an effect locator whose effect file
// (kMissingSoundEffectPath) the game does not have, and a locator of the
// visible effect kHallwayEffectPath.
// The hallway's two ceiling lights: the spot, pointing down, and the point
// light nearer the entry, with their reaches (outer ranges) in metres.
inline constexpr float kHallwaySpotAt[3] = {0.0f, 2.8f, 5.0f};
inline constexpr float kHallwaySpotRange = 6.0f;
inline constexpr float kHallwayPointAt[3] = {0.0f, 2.5f, 2.0f};
inline constexpr float kHallwayPointRange = 4.0f;
inline constexpr char kHallwayStageA[] = "/Assets/qorv/level/hallway/hall_a.fpk";
inline constexpr char kHallwayStageB[] = "/Assets/qorv/level/hallway/hall_b.fpk";
inline constexpr char kHallwayFloor[] = "f000";
inline constexpr char kMissingSoundEffectPath[] = "/Assets/qorv/vfx_data/sound/missing_hum.vfx";
// The first stage's visible effect (in the game, written by VfxWriter).
inline constexpr char kHallwayEffectPath[] = "/Assets/qorv/effect/vfx_data/fx/hall_glow.vfx";
// The label texture whose R3 the prompt textures repaint (in texture.qar as
// support/formats/label_texture.h's BC3 label with mips). The hall model
// carries a second material whose base texture it is, drawn by the plaque
// (kPlaqueAt), so that loading a hallway loads it and shows its prompt.
inline constexpr char kHallwayLabelTexture[] =
    "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/qorvsb_labl001_p1_bsm_alp";
// The plaque that shows the label: on the far wall beside the doorway (just
// in front of it, at eye height, where the hallway's light reaches it),
// facing the entry. kPlaqueAt is its lower corner on the +x side; it is
// kPlaqueSize wide (towards -x) and high.
// The first stage's Game+ intercom: its monitor's screen point in the far
// wall left of the doorway (the monitor is a locator of that name: the stage
// has no monitor model), and the centre of its light area, a box in front
// of it reaching 1 m to either side and up and down and 1.2 m along z, so
// that it holds the wall the screen's light falls on.
inline constexpr float kIntercomScreenAt[3] = {-1.2f, 1.6037f, 9.9f};
inline constexpr float kIntercomAreaAt[3] = {-1.2f, 1.0f, 9.0f};
// The intercom's lit monitor, drawn while its screen glows: in the monitor's
// own space a frame plate and, in front of it, the screen around the screen
// point (1.5, 1.6037, -13.127), each in a mesh group of its own ("frame",
// "screen"), both sides drawn. Untextured (white), so its own light shows.
inline constexpr char kIntercomLitModelPath[] =
    "/Assets/qorv/environ/object/qorvsb/monitor/qorvsb_mntr001/scenes/qorvsb_mntr001_vrtn001.fmdl";
std::vector<std::uint8_t> IntercomLitModel();
inline constexpr float kPlaqueAt[3] = {1.85f, 1.15f, 9.97f};
inline constexpr float kPlaqueSize[2] = {1.05f, 0.7f};

// The swatch wall: kSwatchCount tiles on the far wall on the other side of
// the doorway, facing the entry, each drawn with a material of its own
// whose base texture is a 2 x 2 texture of one colour (kSwatchTexturePrefix
// + two digits, in texture.qar). With the hallway's and the UI's other
// textures they make 32, more than the 22 that Debian 12's lavapipe (no
// descriptor indexing) leaves a stage after the UI's start, and still few
// enough for its whole table of 45 to hold them with the textures the menus
// load later; so the wall shows whether every texture of a stage reaches its
// surfaces. Tile i stands in column i %
// kSwatchColumns (counted from the doorway towards -x) and row i /
// kSwatchColumns (from the bottom); kSwatchAt is the lower corner of tile 0
// on the doorway's side, tiles are kSwatchSize square, kSwatchPitch apart.
inline constexpr int kSwatchColumns = 8;
inline constexpr int kSwatchRows = 2;
inline constexpr int kSwatchCount = kSwatchColumns * kSwatchRows;
inline constexpr float kSwatchAt[3] = {-0.85f, 1.15f, 9.97f};
inline constexpr float kSwatchSize = 0.1f;
inline constexpr float kSwatchPitch = 0.14f;
inline constexpr char kSwatchTexturePrefix[] = "/Assets/qorv/environ/object/synthetic/swatch/swatch_";
// The colour of tile i's texture (red, green, blue): one of six saturated
// hues in turn (red, green, blue, yellow, cyan, magenta), so that a tile in
// a lit picture still tells its hue from its neighbours' and from the
// untextured white of its vertex colour.
std::array<std::uint8_t, 3> SwatchColour(int i);
// Tile i's texture path (with ".ftex").
std::string SwatchTexturePath(int i);
// A swatch texture's file: 2 x 2 texels of one colour (red, green, blue).
Bytes SwatchTexture(std::array<std::uint8_t, 3> colour);
// The swatch textures' files: path and bytes.
std::vector<std::pair<std::string, Bytes>> SwatchTextureFiles();

// The first stage's ceiling lamp: a "QorvGimmick" entity of parts type
// "CeilLamp" (gimmick slot 2) at kCeilLampAt. Its parts file kCeilLampPartsPath
// (in the game) names the skinned two-bone model and hangs the white sprite
// effect (synthetic_effects.h) on its bone "arm" as the part "CeilLampGlass";
// a script gives the lamp the file (Gimmick.AddPartsPath) and switches it on.
inline constexpr char kCeilLampPartsPath[] = "/Assets/qorv/level/gimmick/synthetic/ceil_lamp.parts";
inline constexpr float kCeilLampAt[3] = {0.0f, 2.6f, 4.0f};
// The parts file's bytes.
Bytes CeilLampParts();

// The ghost's gimmick "Ocho": the game's gimmick set-up script gives it the
// parts file kOchoPartsPath, which names the ghost's model (synthetic_nerith.h),
// so that the game's character has a body (the survival night's mothers and
// Nerith stand in it). The gimmick is placed by no stage.
inline constexpr char kOchoPartsPath[] = "/Assets/qorv/level/gimmick/synthetic/ocho.parts";
inline constexpr char kGimmickSetUpScriptPath[] = "as/qorv/level_asset/chara/gimmick/QorvGimmickSetUp.lua";
Bytes OchoParts();
std::string GimmickSetUpScriptText();

struct StagePackages {
  Bytes package;      // fpk: the model and the geometry file
  Bytes dataPackage;  // fpkd: the entity file
};
// `stagePath` is the fpk path; `nextStage` (may be empty) the package the
// maze floor check loads next; `scripts` go into the data package after the
// entity file; `demos` are added to the entity file as "DemoData" entities;
// `crowdTraps` small traps stand along the walls out of the player's way,
// each with its box, its condition, a point light and a locator (nine
// entities with their transforms); `models` are further static models of the
// game (their files elsewhere), each placed at its point and turned by its
// quaternion (x, y, z, w). With `pointLightCastsShadow` the point light
// carries castShadow (without it neither light casts a shadow).
struct PlacedModel {
  std::string path;
  std::array<float, 4> at{};
  std::array<float, 4> rotation{0, 0, 0, 1};
};
// A model of the stage's own with its geometry, both written into the
// stage's package under the stage's folder and placed at the origin.
struct StageModelFiles {
  std::string name;  // the files are <name>.fmdl and <name>.geom
  Bytes model;
  Bytes geometry;
};
// A locator of the stage (an entity with a transform and no model), named
// "<stage>|<name>".
struct PlacedLocator {
  std::string name;
  std::array<float, 4> at{};
  std::array<float, 4> rotation{0, 0, 0, 1};
};
StagePackages HallwayStage(const std::string& stagePath, const std::string& nextStage,
                           const std::vector<StageScript>& scripts = {}, const std::vector<DemoDataDesc>& demos = {},
                           std::uint32_t crowdTraps = 0, const std::vector<PlacedModel>& models = {},
                           const std::vector<StageModelFiles>& ownModels = {},
                           const std::vector<PlacedLocator>& locators = {}, const std::string& doorDemo = "",
                           bool pointLightCastsShadow = false);

// The wedding portrait of the synthetic game's first hallway: a locator
// whose name ends in the portrait's suffix, hanging on the left wall (x = -2)
// at kWeddingPortraitAt, its z axis turned to face into the hallway (+x).
// The game finds the photo at a fixed offset from the entity
// (kWeddingPortraitOffset in the entity's frame), so the entity itself
// stands far outside the hallway. A run started on floor "f160" plays the
// first hallway as that floor, where Game+ tier 4 opens the portrait.
inline constexpr char kWeddingPortraitName[] = "f160_qorvsb_hous001_ches001_0000";
inline constexpr float kWeddingPortraitAt[3] = {-1.97f, 1.25f, 6.0f};
inline constexpr float kWeddingPortraitOffset[3] = {0.0755f, 1.113f, -23.557f};
PlacedLocator WeddingPortraitLocator();

}  // namespace hv::test
