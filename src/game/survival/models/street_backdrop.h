// The plain surroundings of the street scenes: ground on both sides of the
// street and beyond its far end, and four rows of blocky buildings around it,
// sized by a fixed-seed sequence so that every run builds the same backdrop.
//
// Street space: metres, +Y up. The ground leaves the strip x -18..12,
// z -100..190 open for the street's own models.
#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/models/mesh_builder.h"

namespace hv::game {

// One building box: the inverse of its transform (inverse * point is the
// point in the box's frame) and its half extents along its local axes.
struct BackdropBox {
  glm::mat4 inverse{1.0f};
  glm::vec3 halfExtents{0.0f};
};

// Appends the backdrop's buildings to `boxSubset` and its ground to
// `groundSubset` of `builder` and, when `boxes` is not null, one record per
// building after the records it already holds. The caller made the subsets
// and calls Finish.
void BuildStreetBackdrop(MeshBuilder& builder, int boxSubset, int groundSubset, std::vector<BackdropBox>* boxes);

}  // namespace hv::game
