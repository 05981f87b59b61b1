// One loaded stage of the hallway: its placement, entities, placed models and
// the extra models the game adds.
// The placement fields, the packages, contents and scripts are the stage's
// own; the entity lists and placed or extra models are what the game session
// reads today.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/geom/geom_file.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/stage_content.h"
#include "vfs/asset_overrides.h"

namespace hv {
struct ModelEntry;
class ZelkPackage;
}

namespace hv::game {

struct StageEntity {
  std::string name;
  std::map<std::string, std::string> properties;  // "demoId", "demoCenterLink", ...
  glm::mat4 local{1.0f};
};

// Per-entity switches of a stage: created on first use from the entity's
// properties, then changed in place by the script host and the puzzle logic.
struct EntitySwitchRecord {
  bool enable = true;
  bool visible = true;
  bool geom = true;  // the entity's collision geometry counts
};

// A number never handed out before in this process (1, 2, ...).
std::uint64_t NewStageSerial();

class Stage {
 public:
  struct Script {
    std::string name;  // the fpkd entry name
    std::vector<std::uint8_t> bytes;
    // The strength of the source the bytes came from (ZelkPackage::ReadEntry):
    // a mod's replacement of the entry, a mod's package, or the game's own
    // (kNoOverrideStrength).
    std::int32_t sourceStrength = kNoOverrideStrength;
  };

  struct ModelInstance {
    const StageContent* content = nullptr;
    const zelk2::Entity* entity = nullptr;  // null for a model a mod adds
    const ModelEntry* model = nullptr;
    glm::mat4 transform{1.0f};  // file coordinates
    glm::vec4 color{0.0f};
  };

  // The target stage's place in the collision is taken by the hijacker stage
  // while the hijacker is active.
  struct Swap {
    std::string target;
    std::string hijacker;
  };

  // One model's collision, in the model's file coordinates; the members after
  // `transform` belong to the collision build.
  struct CollisionPiece {
    const zelk2::Entity* entity = nullptr;  // null for a model a mod adds
    std::vector<GeomTriangle> triangles;
    std::shared_ptr<std::vector<GeomTriangle>> materialSurfaces;
    std::shared_ptr<std::vector<GeomTriangle>> lineTriangles;
    std::shared_ptr<std::vector<GeomTriangle>> walkSurfaces;
    std::string geometryPath;  // empty for an added model's box or mesh
    std::string modelPath;
    glm::mat4 transform{1.0f};
    bool worldCached = false;
    glm::mat4 cachedWorld{1.0f};
    std::string cachedLabel;
    std::string surfaceName;
    std::vector<CollisionMesh::Triangle> collisionTriangles;
    std::vector<CollisionMesh::Triangle> lineCheckTriangles;
    std::vector<CollisionMesh::Triangle> reflectionTriangles;
    std::vector<MaterialTriangle> materialTriangles;
    // A number new each time the lists above are made (never reused; 0 before
    // the first), so that a mesh built from them can be recognised.
    std::uint64_t conversion = 0;
  };

  // The content whose data set holds the entity; null when none.
  const StageContent* FindContentOfEntity(const zelk2::Entity* entity) const;
  // The entity's switches, created on first use: "enable" (default true);
  // bit 0 of "flags" (default 7) for the visibility of an "FxLocatorData",
  // and for the visibility and geometry of a "StaticModel".
  EntitySwitchRecord& EntitySwitches(const zelk2::Entity* entity);
  EntitySwitchRecord* FindEntitySwitches(const zelk2::Entity* entity);
  // The main content's connector in world coordinates; none without it.
  std::optional<glm::mat4> FindConnector(std::string_view name) const;

  std::uint32_t id = 0;
  // Unique to this stage object for the process, so that a stage unloaded and
  // loaded again under the same id is still told apart from the old one.
  std::uint64_t serial = NewStageSerial();
  std::string name;
  std::string label;  // the key it is stored under ("current", a script's label, "_resident_")
  std::string path;   // the fpk package it was loaded from
  bool resident = false;
  glm::mat4 world{1.0f};  // where the origin stands in the world
  bool active = true;
  std::shared_ptr<ZelkPackage> package;      // the fpk
  std::shared_ptr<ZelkPackage> dataPackage;  // the fpkd
  std::vector<std::unique_ptr<StageContent>> contents;  // one per zelk2 file, package order
  StageContent* mainContent = nullptr;  // gives the origin and the connectors
  std::vector<Script> scripts;          // the fpkd's ".lua" entries, package order
  glm::mat4 origin{1.0f};     // the main content's relative transform
  glm::mat4 placement{1.0f};  // world x inverse(origin): file to world coordinates
  std::vector<ModelInstance> models;
  std::vector<std::string> modelPaths;  // model-cache references this stage holds, once each
  std::vector<CollisionPiece> collisionPieces;
  bool walkSurfacesBuilt = false;
  std::vector<Swap> swaps;
  std::unordered_map<const zelk2::Entity*, EntitySwitchRecord> switches;
  std::vector<std::vector<StageEntity>> entityLists;
};

}  // namespace hv::game
