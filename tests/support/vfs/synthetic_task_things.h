// The survival tasks' things of our own at the game paths the night looks
// them up at, written with our fmdl and fpk writers: a utility pole with a
// meter box on it, a radio, a carton, the plain street lamp and its lantern
// variant, the house's front door, map labels, and a copy of the hallway
// package that holds the radio. Our own content.
//
// Models (model space, metres):
//   pole     the meter box, a box x -0.40..-0.10, y 0.60..1.00, z -0.10..0.10
//            (mesh "box"), the pole x -0.05..0.05, y 0..8 (mesh "pole"), the
//            cross arm x -1.00..-0.10, y 1.20..1.30 (mesh "arm"), and two
//            triangles on the cut's edges, one with a corner at x = -0.085
//            and one with a corner at y = 1.12 (mesh "edge"); one material
//   lantern  meshes "frame" and "cap" in "lantern_iron", between them
//            "glass" in "lantern_glass_Constant"
//   door     meshes "wood_a" (material "wood_a") and "frame" ("door_frame")
//   radio, carton, plain lamp: one box each; labels: a card each
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr char kTaskHallwayPackage[] = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
inline constexpr char kTaskRadioPath[] =
    "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl";
inline constexpr char kTaskPolePath[] =
    "/Assets/qorv/environ/object/qorvsb/utility_pole/qorvsb_utpl001/scenes/qorvsb_utpl001.fmdl";
inline constexpr char kTaskCartonPath[] =
    "/Assets/qorv/environ/object/qorvsb/carton/qorvsb_crto001/scenes/qorvsb_crto001_crto002.fmdl";
inline constexpr char kTaskLanternPath[] =
    "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/scenes/qorvsb_lght003_vrtn002.fmdl";
inline constexpr char kTaskLampPath[] =
    "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/scenes/qorvsb_lght003.fmdl";
inline constexpr char kTaskDoorPath[] =
    "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_door001.fmdl";
// Their base textures (the material's texture path, without extension).
inline constexpr char kTaskPoleTexture[] =
    "/Assets/qorv/environ/object/qorvsb/utility_pole/qorvsb_utpl001/sourceimages/qorvsb_utpl001_bsm";
inline constexpr char kTaskIronTexture[] = "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/sourceimages/iron_bsm";
inline constexpr char kTaskGlassTexture[] =
    "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/sourceimages/glass_bsm";
inline constexpr char kTaskWoodTexture[] =
    "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/sourceimages/wood_bsm";
inline constexpr char kTaskLabelTexture[] =
    "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/card_bsm";
// The label of number 1 to 8.
std::string TaskLabelPath(int number);

// The meter box's corners in the pole model.
inline constexpr float kTaskBoxMin[3] = {-0.40f, 0.60f, -0.10f};
inline constexpr float kTaskBoxMax[3] = {-0.10f, 1.00f, 0.10f};

std::vector<std::uint8_t> TaskPoleModel();
std::vector<std::uint8_t> TaskLanternModel();
std::vector<std::uint8_t> TaskDoorModel();
// A box model `size` on a side standing on y = 0: one mesh, one material
// named `material` with the base texture `texture` (null: none).
std::vector<std::uint8_t> TaskBoxModel(const char* material, float size, const char* texture = nullptr);
// The hallway package with the radio in it (and a text file).
std::vector<std::uint8_t> TaskHallwayPackage();

// The pole, the plain lamp and its lantern variant, the door and the labels
// 3 to 8 as archive files, with their textures (the base content has the
// radio and the labels 1 and 2; the carton stays missing).
void AddSyntheticTaskThings(SyntheticGame& game);

}  // namespace hv::test
