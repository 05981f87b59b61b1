// A synthetic game folder: our own test and demo content in the layout of an
// extracted game folder (chunk1.psarc holding the core fpk packages, and
// texture.qar). It holds none of the console game's content. Later areas add
// their own files (stages, models, textures, scripts) to SyntheticGame before
// it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/formats/demo_data_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {

struct SyntheticGame {
  struct File {
    std::string path;  // game path, e.g. "/Assets/qorv/ui/x.uif"
    Bytes data;
  };
  // Files of each core package, by package path.
  struct Package {
    std::string path;
    std::vector<File> files;
  };
  std::vector<Package> packages;   // stored in chunk1.psarc as fpk images
  std::vector<File> archiveFiles;  // stored in chunk1.psarc as they are
  std::vector<File> textures;      // stored in texture.qar by path code
};

// The player's parameter script: the game reads it at start for the walk
// speeds and the camera.
inline constexpr std::string_view kParameterScriptPath = "as/qorv/level_asset/chara/parameter/QorvParameterTables.lua";
// One that sets all twelve player values (front 0.6/1.1, left 0.45/0.8, right
// 0.46/0.81, back 0.3/0.55, focal 20, rotation 90/80, half life 0.05).
std::string ParameterScriptText();

// The base content: the 12 core packages, each with a small text file, a
// small texture-archive entry, the skinned model of synthetic_model.h with its
// four textures, the resident package's entity file with our game script and
// the two hallway stages of synthetic_stages.h (the first with two scripts)
// with the label texture their model names,
// the player's parameter script, the UI content of synthetic_ui.h, the
// English and French subtitle packages of synthetic_subtitles.h, and the
// sound data of support/audio/package_writer.h (Init.bnk and the four
// resident sound packages, with an event that plays a 440 Hz sine), the
// cutscene of synthetic_demo.h (its "DemoData" entity in the first hallway
// stage) with the player's parts, and the four UI fonts of
// support/ui/synthetic_fonts.h, the test effects of synthetic_effects.h
// with their white texture, and the Game+ arm's models of synthetic_nerith.h
// (Nerith, hsh0 and the house's static Nerith, not placed), the survival
// doll of synthetic_doll.h, the wedding
// portrait on the first hallway's left wall (WeddingPortraitLocator of
// synthetic_stages.h), the hallway package of the picture frame and its
// photo pieces (synthetic_frame_photo.h), the street map, cars, props
// and dressing textures of synthetic_street_props.h, and the scene
// renderer's three resources with one floor's colour-grading table
// (synthetic_scene_resources.h).
SyntheticGame DefaultSyntheticGame();

// Rebuilds the first hallway stage of `game` with the house's static Nerith
// of synthetic_nerith.h standing at kStaticNerithAt, turned half about y to
// face the player's start. She stands on the floor three metres ahead: the
// synthetic player has no body, so its eye is 6 cm above the floor and sees
// her whole against the far doorway.
inline constexpr float kStaticNerithAt[3] = {0.3f, 0.0f, 5.0f};
void PlaceStaticNerith(SyntheticGame& game);

// Rebuilds the first hallway stage of `game` with a plain static table (one
// untextured material, not skinned) standing just ahead of the player's
// start, and its ceiling point light casting shadows (castShadow), and adds
// the table's model file (kHallwayTablePath). The model is placed at the
// stage's origin, so its boxes (kHallwayTableBoxes: the top, then the four
// legs, each as its lower and upper corner) are hallway coordinates. Its
// top, 0.76 m up, is above the synthetic player's eye and out of its view;
// the point light, above the start, throws its shadow on the floor ahead of
// it, and the two far legs stand in view.
inline constexpr char kHallwayTablePath[] = "/Assets/qorv/environ/object/synthetic/table/synthetic_table.fmdl";
inline constexpr float kHallwayTableBoxes[5][2][3] = {{{-0.7f, 0.72f, 2.5f}, {0.7f, 0.76f, 3.5f}},
                                                      {{-0.7f, 0.0f, 2.5f}, {-0.65f, 0.72f, 2.55f}},
                                                      {{0.65f, 0.0f, 2.5f}, {0.7f, 0.72f, 2.55f}},
                                                      {{-0.7f, 0.0f, 3.45f}, {-0.65f, 0.72f, 3.5f}},
                                                      {{0.65f, 0.0f, 3.45f}, {0.7f, 0.72f, 3.5f}}};
void PlaceHallwayTable(SyntheticGame& game);

// Rebuilds the first hallway stage of `game` with its door's next-floor demo
// element naming the synthetic demo, as a start room's door does: walking
// through the door plays it, and after a loop browser's night pick the door
// leads out onto the street. (The default game's door element names no demo,
// and its trap script alone moves the playthrough on.)
void PlayTheDemoAtTheFirstDoor(SyntheticGame& game);

// What a later area adds to the resident package that DefaultSyntheticGame
// writes: scripts of its data package, a block appended to the game script,
// and DemoData entities and message scripts of its entity file.
struct ResidentAdditions {
  std::vector<StageScript> scripts;
  std::string gameScriptBlock;
  std::vector<DemoDataDesc> demos;
  std::vector<MessageScriptDesc> messageScripts;
};
// Writes the resident data package of `game` again with `additions`.
void RebuildResident(SyntheticGame& game, const ResidentAdditions& additions);

// Puts the package image `image` into chunk1.psarc as `path`, in place of a
// package of that path in `game.packages` (the placeholder that
// DefaultSyntheticGame writes for each core package).
void PutPackageImage(SyntheticGame& game, const std::string& path, Bytes image);
// Puts `package` into `game.packages` in place of one of its path (such as a
// core package's placeholder), else adds it.
void PutPackage(SyntheticGame& game, SyntheticGame::Package package);

// Writes chunk1.psarc and texture.qar into `folder` (created when missing).
// False, with the reason in `error`, when a file cannot be written or when
// two packages or files share one archive name (the game's archive reader
// would keep only the first).
bool WriteSyntheticGame(const SyntheticGame& game, const std::filesystem::path& folder, std::string* error);

}  // namespace hv::test
