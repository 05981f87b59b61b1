// The stage manager's callbacks: what the session does when a stage is
// registered or about to be released.
#include <chrono>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

void Game::RegisterStage(Stage& stage) {
  using Clock = std::chrono::steady_clock;
  // The clock readings split the work for the slow-stage line below; a step moved across one of
  // them is counted under another heading.
  const auto t0 = Clock::now();
  scripts->LoadStageScripts(stage);
  const auto t1 = Clock::now();
  demos->IndexStageDemos(stage);
  puzzles->Register(stage);
  messages->RegisterStage(stage);
  puzzles->RestorePeephole(stage);
  const auto t2 = Clock::now();
  if (audio_) audio_->LoadStageSounds(stage);
  const auto t3 = Clock::now();
  // Only the stage named "current" places the player; registering any other leaves the player
  // where it stands.
  if (stage.name == "current") PlacePlayerFromStage(stage);
  if (traps->trace) traps->LogTrapBoxes(stage);
  const auto t4 = Clock::now();

  const auto ns = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); };
  const auto total = ns(t4 - t0);
  // 5,000,000 ns is 5 ms; quicker stages are not logged. Placing the player and the trap trace
  // count in the total but not in the three parts.
  if (total > 5'000'000) {
    LogInfo("stage: {} registered in {:.1f} ms (scripts {:.1f}, demos and traps {:.1f}, sound {:.1f})", stage.name,
            total / 1e6, ns(t1 - t0) / 1e6, ns(t2 - t1) / 1e6, ns(t3 - t2) / 1e6);
  }
}

// Runs while the stage still exists, so each system can drop what it keeps for it. stageReleased
// records that this happened.
void Game::UnregisterStage(Stage& stage) {
  traps->ForgetStage(stage);
  demos->ForgetStage(stage);
  puzzles->ForgetStage(stage);
  messages->UnregisterStage(stage);
  if (audio_) audio_->UnloadStageSounds(stage);
  stageReleased = true;
}

void Game::PlacePlayerFromStage(Stage& stage) {
  // The first entity of class "QorvPlayer" of the stage's entity files.
  for (const auto& content : stage.contents) {
    if (content->dataSet == nullptr) continue;
    for (const zelk2::Entity& entity : content->dataSet->entities) {
      if (entity.className != "QorvPlayer") continue;
      player->Spawn(stage.placement * content->dataSet->WorldTransform(entity));
      return;
    }
  }
  // Reached only when no data set held the player. The first match ends the search, and with no
  // match the player is not spawned.
  for (const auto& list : stage.entityLists) {
    for (const StageEntity& entity : list) {
      if (entity.name != "QorvPlayer") continue;
      player->Spawn(stage.world * entity.local);
      return;
    }
  }
}

}  // namespace hv::game
