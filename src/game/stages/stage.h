// One loaded stage of the hallway: its placement, entities, placed models and
// the extra models the game adds.
// Least form until the stages subsystem lands: the fields the game session reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {
struct ModelEntry;
}

namespace hv::game {

struct StageEntity {
  std::string name;
  std::map<std::string, std::string> properties;  // "demoId", "demoCenterLink", ...
  glm::mat4 local{1.0f};
};

struct PlacedModel {
  std::string modelPath;
  glm::mat4 local{1.0f};
};

struct ExtraModel {
  int group = 0;
  std::string entityName;  // the entity that placed it; empty for none
  bool flag = false;
  const ModelEntry* model = nullptr;
  glm::mat4 transform{1.0f};
  glm::vec4 scale{1.0f};
};

struct StageTriangle {
  glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
  std::uint32_t group = 0;
};

class Stage {
 public:
  std::uint32_t id = 0;
  std::string name;
  glm::mat4 world{1.0f};
  bool active = true;
  std::vector<std::vector<StageEntity>> entityLists;
  std::vector<PlacedModel> placedModels;
  std::vector<ExtraModel> extraModels;
  std::vector<StageTriangle> collision;  // walk collision of the stage
};

}  // namespace hv::game

namespace hv::game {

// One floor triangle with its material, for the floor surface look-up.
struct MaterialSurface {
  glm::vec3 a{0.0f}, b{0.0f}, c{0.0f};
  std::uint32_t material = 0;
};

}  // namespace hv::game
