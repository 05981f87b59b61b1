// Loads and releases the hallway's stages and builds their collision.
// Least form until the stages subsystem lands: the stages are ones a test hands in
// (ProvideFloor), the resident package only has to exist, and a "worker" build
// is finished as soon as it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/stages/collision_mesh.h"
#include "game/stages/stage.h"

namespace hv {
class Vfs;
class ModelCache;
}  // namespace hv

namespace hv::game {

class StageManager {
 public:
  using StageCallback = std::function<void(Stage&)>;

  StageManager(Vfs& vfs, ModelCache* models);
  // Releases every stage; the callbacks still set are called.
  ~StageManager();
  StageManager(const StageManager&) = delete;
  StageManager& operator=(const StageManager&) = delete;

  StageCallback onRegistered;
  StageCallback onReleased;

  // Loads the resident package as the resident stage; null when it cannot be read.
  Stage* LoadResident(std::string_view packagePath);
  // The stage the floor's request loads (what a test builds).
  void ProvideFloor(std::string floorName, Stage stage);
  // The floor's stage is loaded at the next Tick, replacing the previous floor's.
  void RequestFloor(std::string_view floorName);
  void Tick();
  // Releases every loaded stage.
  void ReleaseAll();

  std::uint64_t LoadCount() const { return loadCount_; }
  std::uint64_t StageSetGeneration() const { return stageSetGeneration_; }
  std::uint64_t CollisionGeneration() const { return collisionGeneration_; }
  void TouchCollisionFlags() { ++collisionGeneration_; }
  bool workerBuilds = false;
  std::uint64_t drawGeneration = 0;

  bool CollisionReady() const { return workerPending_; }
  void StartCollisionBuild();
  void TakeCollision(CollisionMesh& walk, std::vector<MaterialSurface>& surfaces, CollisionMesh& line,
                     CollisionMesh& third);
  void BuildCollision(CollisionMesh& walk, std::vector<MaterialSurface>& surfaces, CollisionMesh& line,
                      CollisionMesh& third);
  void ApplyCollisionFlags(CollisionMesh& walk, std::vector<MaterialSurface>& surfaces, CollisionMesh& line,
                           CollisionMesh& third);

  // Every loaded stage, the resident one first when asked (else last).
  void ForEachStage(const std::function<void(Stage&)>& callback, bool residentFirst);
  Stage* Resident() { return resident_.get(); }
  Stage* Floor() { return floor_.get(); }

 private:
  void Register(Stage& stage);

  Vfs& vfs_;
  std::unique_ptr<Stage> resident_;
  std::unique_ptr<Stage> floor_;
  std::string floorName_;
  std::string pending_;
  std::map<std::string, Stage, std::less<>> provided_;
  std::uint64_t loadCount_ = 0;
  std::uint64_t stageSetGeneration_ = 0;
  std::uint64_t collisionGeneration_ = 0;
  bool workerPending_ = false;
  std::uint32_t nextId_ = 1;
};

}  // namespace hv::game
