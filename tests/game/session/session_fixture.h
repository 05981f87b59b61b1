// A mounted game folder with the session's set-up files, and sessions on it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/entity/zelk2.h"
#include "game/session/game.h"
#include "game/stages/stage_content.h"
#include "support/formats/zelk2_writer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/recording_audio.h"
#include "support/game/session_files.h"
#include "vfs/vfs.h"

namespace hv::test {

class SessionTest : public ::testing::Test {
 protected:
  void Mount(const SessionFiles& files = DefaultSessionFiles()) {
    ASSERT_TRUE(WriteSessionGame(files, dir_.path()));
    ASSERT_TRUE(vfs_.MountGame(dir_.path()));
  }
  // A session on the mounted folder, initialised with `config`.
  std::unique_ptr<game::Game> Started(const game::GameConfig& config = {}) {
    auto session = std::make_unique<game::Game>(vfs_, nullptr);
    EXPECT_TRUE(session->Init(config));
    return session;
  }
  // A stage named "current" with the given entities in one list.
  static game::Stage CurrentStage(std::vector<game::StageEntity> entities) {
    game::Stage stage;
    stage.name = "current";
    stage.entityLists.push_back(std::move(entities));
    return stage;
  }

  // Stores a stage built in the test as the level scripts' loads store a
  // loaded one: a new id, placed where it stands, replacing the stage under
  // its label, then announced to the game.
  static game::Stage& Store(game::StageManager& manager, game::Stage stage, const std::string& label = "current") {
    auto owned = std::make_unique<game::Stage>(std::move(stage));
    owned->id = manager.nextStageId++;
    owned->label = owned->name = label;
    if (const auto it = manager.stages.find(label); it != manager.stages.end()) {
      std::unique_ptr<game::Stage> old = std::move(it->second);
      manager.stages.erase(it);
      manager.DestroyStage(std::move(old));
    }
    game::Stage& stored = *owned;
    manager.stages[label] = std::move(owned);
    manager.PlaceStage(stored, stored.world);
    if (manager.onStageLoaded) manager.onStageLoaded(stored);
    return stored;
  }

  // Stores a stage whose puzzle data names `asset` for a locator at `at`
  // (file coordinates, turned by the quaternion `rotation`), the locator
  // called `entity` (the asset's name when empty); the game's stage callback
  // registers it with the puzzles.
  static game::Stage& StoreAssetStage(game::StageManager& manager, const std::string& asset, const glm::vec3& at,
                                      const std::string& label = "current", const std::string& entity = "",
                                      const glm::vec4& rotation = glm::vec4(0, 0, 0, 1)) {
    Zelk2Writer w;
    Zelk2Entity& transform = w.AddEntity("TransformEntity", 0x11);
    transform.staticProperties.push_back(w.Vectors("transform_translation", {{at.x, at.y, at.z, 0}}));
    transform.staticProperties.push_back(
        w.Vectors("transform_rotation_quat", {{rotation.x, rotation.y, rotation.z, rotation.w}}));
    transform.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    Zelk2Entity& locator = w.AddEntity("Locator", 0x10);
    locator.staticProperties.push_back(w.Strings("name", {entity.empty() ? asset : entity}));
    locator.staticProperties.push_back(w.Refs("transform", {0x11}));
    Zelk2Entity& manage = w.AddEntity("NazoManageData", 0x30);
    const std::string keys[] = {asset};
    std::vector<std::uint8_t> refs(8);
    const std::uint64_t address = 0x10;
    std::memcpy(refs.data(), &address, 8);
    manage.staticProperties.push_back(w.Keyed("controlAsset", 13, keys, refs, 8));
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("asset.zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/asset.fpk"));
    return Store(manager, std::move(stage), label);
  }

  ScratchDir dir_;
  Vfs vfs_;
};

}  // namespace hv::test
