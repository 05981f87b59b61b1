#include "game/stages/stage_manager.h"

#include "app/core/log.h"
#include "vfs/vfs.h"

namespace hv::game {

StageManager::StageManager(Vfs& vfs, ModelCache*) : vfs_(vfs) {}

StageManager::~StageManager() { ReleaseAll(); }

void StageManager::Register(Stage& stage) {
  ++loadCount_;
  ++stageSetGeneration_;
  if (onRegistered) onRegistered(stage);
}

Stage* StageManager::LoadResident(std::string_view packagePath) {
  if (!vfs_.Read(packagePath)) return nullptr;
  resident_ = std::make_unique<Stage>();
  resident_->id = nextId_++;
  resident_->name = "resident";
  Register(*resident_);
  return resident_.get();
}

void StageManager::ProvideFloor(std::string floorName, Stage stage) { provided_[std::move(floorName)] = std::move(stage); }

void StageManager::RequestFloor(std::string_view floorName) { pending_ = floorName; }

void StageManager::Tick() {
  if (pending_.empty() || pending_ == floorName_) return;
  const auto it = provided_.find(pending_);
  if (it == provided_.end()) return;
  if (floor_) {
    if (onReleased) onReleased(*floor_);
    floor_.reset();
    ++stageSetGeneration_;
  }
  floorName_ = pending_;
  // A provided stage may be requested again: the fields a test gives are copied.
  const Stage& provided = it->second;
  floor_ = std::make_unique<Stage>();
  floor_->name = provided.name;
  floor_->world = provided.world;
  floor_->placement = provided.placement;
  floor_->active = provided.active;
  floor_->entityLists = provided.entityLists;
  floor_->placedModels = provided.placedModels;
  floor_->extraModels = provided.extraModels;
  floor_->collision = provided.collision;
  floor_->id = nextId_++;
  Register(*floor_);
}

void StageManager::ReleaseAll() {
  if (floor_) {
    if (onReleased) onReleased(*floor_);
    floor_.reset();
  }
  if (resident_) {
    if (onReleased) onReleased(*resident_);
    resident_.reset();
  }
  floorName_.clear();
}

void StageManager::StartCollisionBuild() { workerPending_ = true; }

void StageManager::TakeCollision(CollisionMesh& walk, std::vector<MaterialSurface>& surfaces, CollisionMesh& line,
                                 CollisionMesh& third) {
  workerPending_ = false;
  BuildCollision(walk, surfaces, line, third);
  LogInfo("stage: collision {} triangles, {} material surfaces, {} line check triangles (worker {:.1f} ms, taken in "
          "{:.2f} ms)",
          walk.TriangleCount(), surfaces.size(), line.TriangleCount(), 0.0, 0.0);
}

void StageManager::BuildCollision(CollisionMesh& walk, std::vector<MaterialSurface>& surfaces, CollisionMesh& line,
                                  CollisionMesh& third) {
  walk.Clear();
  line.Clear();
  third.Clear();
  surfaces.clear();
  ForEachStage(
      [&](Stage& stage) {
        if (!stage.active) return;
        for (const StageTriangle& t : stage.collision) {
          const glm::vec3 a = glm::vec3(stage.world * glm::vec4(t.a, 1.0f));
          const glm::vec3 b = glm::vec3(stage.world * glm::vec4(t.b, 1.0f));
          const glm::vec3 c = glm::vec3(stage.world * glm::vec4(t.c, 1.0f));
          walk.Add(CollisionTriangle{a, b, c, 0});
          line.Add(CollisionTriangle{a, b, c, 0});
          surfaces.push_back(MaterialSurface{a, b, c, t.group});
        }
      },
      true);
}

void StageManager::ApplyCollisionFlags(CollisionMesh&, std::vector<MaterialSurface>&, CollisionMesh&,
                                       CollisionMesh&) {}

void StageManager::ForEachStage(const std::function<void(Stage&)>& callback, bool residentFirst) {
  if (residentFirst && resident_) callback(*resident_);
  if (floor_) callback(*floor_);
  if (!residentFirst && resident_) callback(*resident_);
}

}  // namespace hv::game
