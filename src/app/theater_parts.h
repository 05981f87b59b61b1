// The program's archive theater: its replay session is a real game session
// with its own input script and sound, and the run's game UI takes the
// session's state over while it plays. The frame loop's side (opening,
// ticking in place of the main game, destroying) is the session host's in
// frame_services.cpp.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game/extras/archive_theater.h"
#include "render/models/model_cache.h"

namespace hv {

class Vfs;
class ModelCache;
namespace game {
class Game;
}

// The theater's parts over the main game's file system and model cache.
class ProgramTheaterParts final : public game::TheaterParts {
 public:
  explicit ProgramTheaterParts(game::Game& mainGame) : main_(mainGame) {}
  std::unique_ptr<game::TheaterSession> MakeSession() override;
  std::unique_ptr<game::TheaterSound> MakeSound(game::TheaterSession& session) override;
  std::string LoopStartFloor(std::int32_t loop) override;
  const ModelEntry* Model(std::string_view path) override;
  void ReleaseModels() override;
  void EnterTheaterUi(game::TheaterSession& session) override;
  void LeaveTheaterUi() override;

 private:
  game::Game& main_;
  // The entries Model gave, kept while the theater shows them.
  ModelHolds models_;
};

// The session game behind a theater session made by ProgramTheaterParts
// (the frame's camera and draws come from it).
game::Game& TheaterGame(game::TheaterSession& session);

}  // namespace hv
