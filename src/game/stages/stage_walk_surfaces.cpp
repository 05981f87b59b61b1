// Walk surfaces: the second record of a stage's geometry files (left out of the
// normal collision) switched on for one stage, plus one piece of walls the
// caller makes. The street walk after the ending is the caller.
#include <algorithm>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "formats/geom/geom_file.h"
#include "formats/entity/zelk2.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "vfs/vfs.h"

namespace hv::game {

bool HasNoWalkSurfaces(std::string_view entityName) {
  return entityName.starts_with("qorvsb_leaf") || entityName == "qorvsb_carr001_0002";
}

std::shared_ptr<GeomTriangles> StageManager::WalkSurfacesFor(Stage& stage, const Stage::CollisionPiece& piece) {
  if (const auto it = walkSurfaceCache.find(piece.geometryPath); it != walkSurfaceCache.end()) return it->second;
  auto list = std::make_shared<GeomTriangles>();
  if (modelCache != nullptr) ++modelCache->hold;
  const ModelEntry* entry = nullptr;
  if (modelCache != nullptr && !piece.modelPath.empty()) {
    entry = modelCache->Get(piece.modelPath);
    if (std::find(stage.modelPaths.begin(), stage.modelPaths.end(), piece.modelPath) == stage.modelPaths.end()) {
      modelCache->AddRef(piece.modelPath);
      stage.modelPaths.push_back(piece.modelPath);
    }
  }
  if (const std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(piece.geometryPath)) {
    const float* positions = nullptr;
    std::size_t count = 0;
    if (entry != nullptr && entry->model != nullptr && !entry->model->streamPositions.empty()) {
      positions = &entry->model->streamPositions[0].x;
      count = entry->model->streamPositions.size();
    }
    if (!ReadGeomFile(bytes->data(), bytes->size(), positions, count, *list)) list->clear();
  }
  walkSurfaceCache.emplace(piece.geometryPath, list);
  if (modelCache != nullptr) --modelCache->hold;
  return list;
}

void StageManager::AddWalkSurfaces(Stage& stage, std::vector<GeomTriangle> extra) {
  // A background build reads the pieces' lists.
  DropPendingCollision();
  std::size_t pieces = 0, triangles = 0;
  for (Stage::CollisionPiece& piece : stage.collisionPieces) {
    if (piece.entity == nullptr || piece.walkSurfaces != nullptr) continue;
    if (const StageContent* content = stage.FindContentOfEntity(piece.entity)) {
      if (HasNoWalkSurfaces(content->dataSet->EntityName(*piece.entity))) continue;
    }
    piece.walkSurfaces = WalkSurfacesFor(stage, piece);
    piece.worldCached = false;
    ++pieces;
    triangles += piece.walkSurfaces->size();
  }
  // Pieces without an entity (the models mods add, and the walls of an earlier
  // call) leave the stage's collision.
  std::erase_if(stage.collisionPieces, [](const Stage::CollisionPiece& p) { return p.entity == nullptr; });

  Stage::CollisionPiece walls;
  walls.lineTriangles = std::make_shared<GeomTriangles>(extra);
  for (GeomTriangle& t : *walls.lineTriangles) t.flags |= 0x100;  // also in the line-check mesh
  walls.triangles = std::move(extra);
  stage.collisionPieces.push_back(std::move(walls));

  stage.walkSurfacesBuilt = true;
  ++layoutRevision;
  collisionDeferred = false;
  LogInfo("stage: {} walk surfaces of {} pieces, {} triangles", stage.label, pieces, triangles);
}

}  // namespace hv::game
