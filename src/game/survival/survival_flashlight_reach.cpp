// The free hand's reach for the chest flashlight's switch: the flashlight
// input while a night runs and the reach's step in the tick, which toggle the
// game's flashlight; the pose of the reach is the held pose's
// (player/night_held_pose.h: FlashlightReach, FlashlightPress).
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

bool SurvivalNight::HandsBusyForReach() const {
  return reloadTimer > 0.0f || ShoveOrFlareRuns() || meleeTime >= 0.0f || swapPending;
}

void SurvivalNight::PressFlashlight() {
  if (!active || dead || waking || HandsBusyForReach() || swapTimer > 0.3f) {
    game.ToggleFlashlight();
    return;
  }
  // A press during a running reach makes that reach's pending toggle now,
  // so that every press of the input toggles the light exactly once.
  if (flashlightReachTime >= 0.0f) {
    if (!flashlightReachPressed) game.ToggleFlashlight();
    flashlightReachTime = 0.09f;
  } else {
    flashlightReachTime = 0.0f;
  }
  flashlightReachPressed = false;
}

void SurvivalNight::UpdateFlashlightReach(float dt) {
  tickSteps.push_back("UpdateFlashlightReach");
  if (flashlightOnPending && game.demos->HeldSceneryDemo() != nullptr) {
    flashlightOnPending = false;
    if (game.player->handyLightEnabled == 0) game.ToggleFlashlight();
  }
  if (flashlightReachTime < 0.0f) return;
  if (dead || HandsBusyForReach()) {
    // The hand is wanted elsewhere: the press it was on its way to make is
    // made at once, unless the player has fallen.
    const bool pending = !flashlightReachPressed && !dead;
    flashlightReachTime = -1.0f;
    flashlightReachPressed = false;
    if (pending) game.ToggleFlashlight();
    return;
  }
  flashlightReachTime += dt;
  if (flashlightReachTime >= 0.22f && !flashlightReachPressed) {
    flashlightReachPressed = true;
    game.ToggleFlashlight();
  }
  if (flashlightReachTime >= 0.52f) {
    flashlightReachTime = -1.0f;
    flashlightReachPressed = false;
  }
}

}  // namespace hv::game
