// The street builder: the meshes of the house on the street (a tower cut from
// the street's tenement, its doorway, front, backdrop and door).
// The record that BuildStreetHouseMeshes (street/street_house_meshes.h) fills.
#pragma once

#include <cstdint>
#include <memory>

#include "render/models/model_cache.h"

namespace hv {
struct GpuMesh;
}

namespace hv::game {

// What the builder fills. The tower parts are the model cache's, kept by
// `holds` while the record lives; the four made meshes go to the caller.
struct StreetHouseMeshes {
  ModelHolds holds;
  const GpuMesh* towerBase = nullptr;
  const GpuMesh* towerStorey = nullptr;
  const GpuMesh* towerTop = nullptr;
  std::int32_t storeyCount = 0;
  float storeyHeight = 0.0f;
  std::unique_ptr<GpuMesh> doorway;   // "street_doorway"
  std::unique_ptr<GpuMesh> facade;    // "street_house"
  std::unique_ptr<GpuMesh> madeDoor;  // "street_house_door"
  std::unique_ptr<GpuMesh> backdrop;  // "street_backdrop"
};

}  // namespace hv::game
