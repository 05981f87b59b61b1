/*
 * Fills three hooks of the cutscene player with lambdas that hold the game by reference, so the
 * game must outlive them. When the current audio is null, of another type or not ready, the first
 * hook answers null and the other two do nothing.
 */
#include "game/sound/demo_effect_sounds.h"

#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"

namespace hv::game {

namespace {

GameSound* ReadySound(Game& game) {
  auto* sound = dynamic_cast<GameSound*>(game.Audio());
  return sound != nullptr && sound->Ready() ? sound : nullptr;
}

}  // namespace

void ConnectDemoEffectSounds(Game& game) {
  // Returning here leaves nothing registered for later: a cutscene player created afterwards needs
  // a call of its own.
  if (game.demos == nullptr) return;
  DemoPlayer::Hooks& hooks = game.demos->hooks;
  hooks.effectSoundSystem = [&game]() -> audio::SoundSystem* {
    GameSound* sound = ReadySound(game);
    return sound != nullptr ? &sound->System() : nullptr;
  };
  hooks.applyZoneSends = [&game](std::uint64_t object, const glm::vec3& position) {
    if (GameSound* sound = ReadySound(game)) sound->ApplyAreaAuxSends(object, position);
  };
  hooks.moveSoundObject = [&game](std::uint64_t object, const glm::vec3& position, const glm::vec3& front) {
    if (GameSound* sound = ReadySound(game))
      sound->System().SetPosition(object, {position.x, position.y, position.z}, {front.x, front.y, front.z});
  };
}

}  // namespace hv::game
