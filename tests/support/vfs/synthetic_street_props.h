// The street's props of our own that the survival night dresses, at the
// game paths the night reads, written with our fmdl and ftex writers: the
// street map of street_map_model.h with its two asphalt textures, the two
// parked cars, the garbage pile and the wall it lifts, the case, catwalk
// and plant it dresses, and the dressing textures (some of the names the
// night asks for are missing on purpose, and some present are decoys it
// must not take). Our own content.
//
// Props (model space, metres):
//   car              meshes "body" and "glass", one material each
//   car variant      mesh "body", its own material
//   garbage pile     a box 0.6 m on a side standing on y = 0
//   wall             a quad in the plane z = 0
//   case             mesh "case" without a texture
//   catwalk          meshes "deck" and "rail" sharing one untextured material
//   plant            meshes "leaf_a", "Leaf_b", "adobe_1", "iron_2", "iron_3"
//                    (sharing iron_2's material) and "leaf_c", which has a
//                    base colour texture of its own; the others have none
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/vfs/street_map_model.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr char kStreetCarPath[] = "/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001.fmdl";
inline constexpr char kStreetCarVariantPath[] =
    "/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001_vrtn001.fmdl";
inline constexpr char kGarbagePilePath[] =
    "/Assets/qorv/environ/object/qorvsb/garbage/qorvsb_grbg004/scenes/qorvsb_grbg004.fmdl";
inline constexpr char kStreetWallPath[] =
    "/Assets/qorv/environ/object/qorvsb/wall/qorvsb_wall001/scenes/qorvsb_wall001_vrtn001.fmdl";
inline constexpr char kStreetCasePath[] =
    "/Assets/qorv/environ/object/qorvsb/case/qorvsb_case001/scenes/qorvsb_case001_vrtn001.fmdl";
inline constexpr char kCatwalkPath[] = "/Assets/qorv/environ/object/qorvsb/cat_walk/qorvsb_ctwk001/scenes/qorvsb_ctwk001.fmdl";
inline constexpr char kPlantPath[] =
    "/Assets/qorv/environ/object/qorvsb/foliage_plant/qorvsb_flpl001/scenes/qorvsb_flpl001.fmdl";

// The dressing textures' common starts.
inline constexpr char kCanTextures[] = "/Assets/qorv/environ/object/qorvsb/can/qorvsb_cann001/sourceimages/qorvsb_cann001";
inline constexpr char kLeafTextures[] =
    "/Assets/qorv/environ/object/qorvsb/tree/qorvsb_tree001/sourceimages/qorvsb_tree001_le_02";
inline constexpr char kCartonTextures[] =
    "/Assets/qorv/environ/object/qorvsb/carton/qorvsb_crto001/sourceimages/qorvsb_crto001_002";
// The plant's own leaf texture ("leaf_c").
inline constexpr char kPlantLeafTexture[] = "/Assets/qorv/synthetic/street/plant_leaf_bsm";

// Which textures of the archive are there: present are the can's "_bsm",
// "_hnm" and (a decoy) "_nrm"; the leaf's "_bsm_alp"; the carton's "_bsm",
// "_nrm", "_srm" and (a decoy) "_hnm"; missing are the can's "_srm" and the
// leaf's "_nrm" and "_srm".
std::vector<std::string> StreetDressingTextureNames();

struct StreetPropsOptions {
  StreetMapOptions map;
  bool mapPresent = true;
  bool car = true;
  bool carVariant = true;
  bool garbagePile = true;
  bool wall = true;
  bool dressedProps = true;  // the case, the catwalk and the plant
};

// The models (archive files) and textures (texture.qar files, "<name>.ftex")
// of the options.
void AddStreetProps(SyntheticGame& game, const StreetPropsOptions& options = {});

}  // namespace hv::test
