// The hallway's picture frame and its photo pieces for the Museum's
// "complete" exhibit: the hallway package with a data set whose StaticModel
// entities are the frame and two pieces (and one name that is not a piece),
// their quad models and textures. Our own content, written with our zelk2,
// fmdl, fpk and ftex writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/vfs/synthetic_game.h"

namespace hv::test {

inline constexpr char kFramePhotoPackage[] = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpkd";
inline constexpr char kFramePhotoPrefix[] = "hv14_hallway_nazo|qorvsb_labl001_mapc";

// A quad model from (x0, y0) to (x1, y1) at z 0 with uv 0..1, one material
// whose base texture is `texture` (a path without extension; empty: none).
std::vector<std::uint8_t> QuadModel(float x0, float y0, float x1, float y1, const std::string& texture);

struct FramePhotoModel {
  std::string name;  // the entity's full name
  std::string model;
  std::array<float, 4> at;
  std::array<float, 4> rotation;  // quaternion x, y, z, w
};
// A data set of StaticModel entities, each with its transform entity.
std::vector<std::uint8_t> FramePhotoDataSet(const std::vector<FramePhotoModel>& models);

// Adds the hallway package, the frame's and pieces' models and their
// textures to the synthetic game.
void AddSyntheticFramePhoto(SyntheticGame& game);

}  // namespace hv::test
