// A diagnostic map of where the player can walk: a flood fill of the floor
// from the feet, moving a fresh collision body in short probe moves in every
// direction, and a text file of the places reached, the falls, the places
// past the hallway's box and every collision triangle with its surface names.
// Main thread only (it runs the mesh's queries).
#pragma once

#include <cstddef>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "game/stages/character_controller.h"
#include "game/stages/collision_mesh.h"

namespace hv::game {

struct WalkMap {
  float cell = 0.3f;
  int directions = 8;
  glm::vec3 start{0.0f};
  // Cell key to the first position that reached the cell.
  std::unordered_map<std::uint64_t, glm::vec3> places;
  std::vector<glm::vec3> falls;
  std::vector<glm::vec3> pastBox;
  std::size_t moves = 0;
};

// The cell of a position: x and z cells of `cell` metres, 0.8 m height bands.
std::uint64_t WalkMapCellKey(const glm::vec3& p, float cell);

// Fills from `start` with a body shaped like `player`; `fine` halves the cell
// (0.15 m) and doubles the directions (16).
WalkMap ProbeWalkMap(CollisionMesh& mesh, const CharacterController& player, const glm::vec3& start, bool fine);

// Writes the map and the mesh's triangles to `path` and logs the counts;
// false, writing and logging nothing, when the file cannot be opened.
bool WriteWalkMap(const std::filesystem::path& path, const WalkMap& map, const CollisionMesh& mesh);

}  // namespace hv::game
