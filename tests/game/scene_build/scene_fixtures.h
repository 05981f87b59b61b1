// Small entity fixtures for the scene-building tests: placed entities in a
// zelk2 writer, stages built from written data sets in a stage manager, and a
// vector comparison.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include "formats/entity/zelk2.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "support/formats/zelk2_writer.h"

namespace hv::test {

// Each component of `a` within `tolerance` of `b`'s.
inline void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// An entity with a "name" and a transform entity (at `address` + 1).
inline Zelk2Entity& PlacedEntity(Zelk2Writer& w, std::string_view cls, std::uint64_t address, std::string_view name,
                                 std::array<float, 4> translation = {0, 0, 0, 0},
                                 std::array<float, 4> rotation = {0, 0, 0, 1},
                                 std::array<float, 4> scale = {1, 1, 1, 0}) {
  Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {translation}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {rotation}));
  tr.staticProperties.push_back(w.Vectors("transform_scale", {scale}));
  Zelk2Entity& e = w.AddEntity(cls, address);
  e.staticProperties.push_back(w.Strings("name", {name}));
  e.staticProperties.push_back(w.Refs("transform", {address + 1}));
  return e;
}

inline std::shared_ptr<zelk2::DataSetFile> LoadDataSet(const Zelk2Writer& w) {
  auto set = std::make_shared<zelk2::DataSetFile>();
  EXPECT_TRUE(set->Load("stage.zelk2", w.Write().bytes));
  return set;
}

// Stores a stage with one content from `w` under `label` (the resident stage
// for StageManager::kResidentLabel), placed at the identity, and counts a load.
inline game::Stage& AddStage(game::StageManager& manager, const std::string& label, const Zelk2Writer& w) {
  auto stage = std::make_unique<game::Stage>();
  stage->id = manager.nextStageId++;
  stage->label = label;
  stage->contents.push_back(game::BuildStageContent(LoadDataSet(w), label));
  game::Stage& ref = *stage;
  ++manager.loadCount;
  if (label == game::StageManager::kResidentLabel) {
    stage->resident = true;
    manager.residentStage = std::move(stage);
  } else {
    manager.stages[label] = std::move(stage);
  }
  return ref;
}

}  // namespace hv::test
