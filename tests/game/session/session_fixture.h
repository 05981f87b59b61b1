// A mounted game folder with the session's set-up files, and sessions on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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

  ScratchDir dir_;
  Vfs vfs_;
};

}  // namespace hv::test
