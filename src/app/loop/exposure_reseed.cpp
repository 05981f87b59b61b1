/*
 * Uses a change counter to decide when the game's exposure state is overwritten with the
 * renderer's values.
 */
#include "app/loop/exposure_reseed.h"

#include "game/session/game.h"
#include "render/scene/scene_renderer.h"

namespace hv {

bool ExposureReseed::operator()(const SceneRenderer& scene, game::Game& game) {
  const std::uint32_t changes = scene.OutputChanges();
  if (changes == seen_) return false;
  const SceneRenderer::CurrentExposure current = scene.Exposure();
  game::Game::ExposureState& state = game.exposureState;
  state.exposure = current.exposure;
  state.inverse = current.inverse;
  state.ev = current.ev;
  state.reset = true;
  state.timer = 0.0f;
  // Without this store each later call would see a difference and reseed again.
  seen_ = changes;
  return true;
}

}  // namespace hv
