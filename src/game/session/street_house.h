// The house on the street after the ending. The ending stage has the street
// but not the house the player leaves: this puts one there, made by the street
// builder, with the hallway's own front door model in its doorway when the
// game data has it. It gives the street walk its collision (house front,
// doorway floor, the street's fences and obstacles, ground), hides the stage
// draws that would show through it, draws its parts, lights its porch and
// swings its door shut behind the player.
//
// World space is metres with y up. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/geom/geom_file.h"
#include "game/survival/street/street_walls.h"
#include "game/survival/street_builder.h"

namespace hv {
struct DrawItem;
struct GpuMesh;
struct ModelEntry;
struct SceneLight;
}  // namespace hv

namespace hv::game {

class Game;


// Where the hallway's door model stands in the doorway: turned so that its
// width lies along x and its hinge side at x = 0, the sill at y = 0 and its
// depth centred on z = 0, then scaled to 0.81 m wide and, unless it is
// already 1.8 to 2.4 m tall, 2.01 m tall.
struct DoorFit {
  glm::mat4 transform{1.0f};
  float widthScale = 1.0f;
  float heightScale = 1.0f;
};
DoorFit FitDoorModel(const glm::vec3& boundsMin, const glm::vec3& boundsMax);

// Appends a vertical wall from (ax, az) to (bx, bz), y -3 up to `top`, as two
// triangles whose normal points along `side` (y ignored).
void AppendStreetWall(std::vector<GeomTriangle>& out, float ax, float az, float bx, float bz, const glm::vec3& side,
                      float top);

class StreetHouse {
 public:
  static constexpr std::uint64_t kDrawKey = 0x484F555345000000ull;  // "HOUSE" and the part number
  static constexpr const char* kDoorModelPath =
      "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_door001.fmdl";
  static constexpr const char* kHallwayPackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";

  explicit StreetHouse(Game& game);
  ~StreetHouse();
  StreetHouse(const StreetHouse&) = delete;
  StreetHouse& operator=(const StreetHouse&) = delete;

  // Builds once; later calls return `built` at once. A failed build logs and
  // leaves a house that adds nothing anywhere.
  bool Build();
  // The street walk's extra collision, in order: front, doorway floor, the 22
  // fences, the ten obstacle footprints, the ground. Empty when not built.
  std::vector<GeomTriangle> BuildCollision() const;
  // Whether a stage draw at `world`'s translation lies in the house's footprint.
  bool Hides(const glm::mat4& world) const;
  void AddDrawItems(std::vector<DrawItem>& out) const;
  void AddPorchLight(std::vector<SceneLight>& lights, float level) const;
  // The door swings shut from fully open (closing) or stands shut.
  void SetDoorClosing(bool closing);
  glm::vec3 StartPoint() const;
  // The door's motion; the street walk calls it each tick once the scenery is ready.
  void Update(float seconds);

  // The builder: the street house meshes through the game's model cache; a
  // test may replace it.
  std::function<bool(int storeys, StreetHouseMeshes& out)> builder;

  StreetHouseMeshes meshes;
  const ModelEntry* doorModel = nullptr;  // held by `doorHold` while the house lives
  ModelHolds doorHold;
  glm::mat4 doorTransform{1.0f};
  std::int32_t woodMaterial = -1;
  bool buildTried = false;
  bool built = false;
  bool closing = false;
  float doorOpen = 0.0f;
  bool closeSoundPending = false;

 private:
  Game& game_;
};

}  // namespace hv::game
