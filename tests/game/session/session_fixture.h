// A mounted game folder with the session's set-up files, and sessions on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "game/session/game.h"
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

  ScratchDir dir_;
  Vfs vfs_;
};

}  // namespace hv::test
