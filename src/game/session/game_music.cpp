// The music the console game's scripts start and stop by name.
#include "app/core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

// The Game+ stand-in of a piece of music on the current floor, or null.
const char* StandInOf(std::string_view music, bool onF060) {
  if (music == "Play_bgm_herald01" && onF060) return "Play_bgm_unrest01";
  if (music == "Play_bgm_corridor_f110") return "Play_bgm_mystery01";
  return nullptr;
}

}  // namespace

void Game::CallBgm(std::string_view eventName) {
  playingMusic.emplace(eventName);
  const char* standIn = GamePlusTier() > 2 ? StandInOf(eventName, floors->IsCurrentFloor("f060")) : nullptr;
  if (!standIn) {
    PlaySound(eventName);
    return;
  }
  if (musicStandIn.music == eventName && IsSoundPlaying(musicStandIn.playing)) return;
  if (eventName == "Play_bgm_herald01") {
    LogInfo("game+: unrest01 in place of herald01 (f060, frame {})", tickCount);
  } else {
    LogInfo("game+: mystery01 in place of corridor_f110 (red maze, frame {})", tickCount);
  }
  musicStandIn = {std::string(eventName), PlaySound(standIn)};
}

void Game::StopBgm(std::string_view eventName) {
  constexpr std::string_view kStop = "Stop_";
  const std::string music =
      eventName.starts_with(kStop) ? "Play_" + std::string(eventName.substr(kStop.size())) : std::string(eventName);
  playingMusic.erase(music);
  if (!musicStandIn.music.empty() && musicStandIn.music == music) {
    StopSound(musicStandIn.playing, 0.0f);
    musicStandIn = {};
  }
  PlaySound(eventName);
}

// A piece with a stand-in counts as playing: the stand-in plays for it.
bool Game::IsPlayingBgm(std::string_view eventName) const { return playingMusic.contains(eventName); }

}  // namespace hv::game
