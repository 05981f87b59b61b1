// The music the console game's scripts start and stop by name.
#include "game/session/game.h"

namespace hv::game {

void Game::CallBgm(std::string_view eventName) {
  playingMusic.emplace(eventName);
  PlaySound(eventName);
}

void Game::StopBgm(std::string_view eventName) {
  constexpr std::string_view kStop = "Stop_";
  if (eventName.starts_with(kStop)) {
    const auto it = playingMusic.find("Play_" + std::string(eventName.substr(kStop.size())));
    if (it != playingMusic.end()) playingMusic.erase(it);
  } else if (const auto it = playingMusic.find(eventName); it != playingMusic.end()) {
    playingMusic.erase(it);
  }
  PlaySound(eventName);
}

bool Game::IsPlayingBgm(std::string_view eventName) const { return playingMusic.contains(eventName); }

}  // namespace hv::game
