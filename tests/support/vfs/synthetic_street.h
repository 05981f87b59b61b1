// The street of our own that the synthetic game's ending stage carries and
// the survival tests stand on: boxes on the ground plane (the ground over
// x -20..14, z 20..200 with its top at 0, three parked cars and one wall line
// along x 12), written as a model and a geometry file of the stage.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "support/vfs/archive_writers.h"

namespace hv::test {

struct StreetBox {
  glm::vec3 lo{0.0f}, hi{0.0f};
};
std::vector<StreetBox> NightStreetBoxes();

// One box's six faces as quads of corner indices into `corners` (eight
// corners appended), counter-clockwise seen from outside; the top face last.
void AppendBoxQuads(const StreetBox& box, std::vector<glm::vec3>& corners,
                    std::vector<std::array<std::uint16_t, 4>>& quads);

// The street as the ending stage's model (one mesh, one material) and its
// geometry (the boxes' tops a floor, the other faces walls): of
// NightStreetBoxes, or of the boxes given.
Bytes StreetModel();
Bytes StreetGeometry();
Bytes StreetModel(const std::vector<StreetBox>& boxes);
Bytes StreetGeometry(const std::vector<StreetBox>& boxes);

}  // namespace hv::test
