// The free hand's reach for the chest flashlight's switch: the flashlight
// input while a night runs and the reach's step in the tick, which toggle the
// game's flashlight; the pose of the reach is the held pose's
// (player/night_held_pose.h: FlashlightReach, FlashlightPress).
#include "game/survival/player/night_combat.h"

#include "game/session/game.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"

namespace hv::game {

bool NightCombat::HandsBusyForReach() const {
  return reloadTimer > 0.0f || ShoveOrFlareRuns() || meleeTime >= 0.0f || swapPending;
}

void NightCombat::PressFlashlight() {
  if (!rules_.active || rules_.dead || player_.waking || HandsBusyForReach() || swapTimer > 0.3f) {
    game_.ToggleFlashlight();
    return;
  }
  // A press during a running reach makes that reach's pending toggle now,
  // so that every press of the input toggles the light exactly once.
  if (flashlightReachTime >= 0.0f) {
    if (!flashlightReachPressed) game_.ToggleFlashlight();
    flashlightReachTime = 0.09f;
  } else {
    flashlightReachTime = 0.0f;
  }
  flashlightReachPressed = false;
}

void NightCombat::UpdateFlashlightReach(float dt) {
  tickSteps_.push_back("UpdateFlashlightReach");
  if (flashlightOnPending && game_.demos->HeldSceneryDemo() != nullptr) {
    flashlightOnPending = false;
    if (game_.player->handyLightEnabled == 0) game_.ToggleFlashlight();
  }
  if (flashlightReachTime < 0.0f) return;
  if (rules_.dead || HandsBusyForReach()) {
    // The hand is wanted elsewhere: the press it was on its way to make is
    // made at once, unless the player has fallen.
    const bool pending = !flashlightReachPressed && !rules_.dead;
    flashlightReachTime = -1.0f;
    flashlightReachPressed = false;
    if (pending) game_.ToggleFlashlight();
    return;
  }
  flashlightReachTime += dt;
  if (flashlightReachTime >= 0.22f && !flashlightReachPressed) {
    flashlightReachPressed = true;
    game_.ToggleFlashlight();
  }
  if (flashlightReachTime >= 0.52f) {
    flashlightReachTime = -1.0f;
    flashlightReachPressed = false;
  }
}

}  // namespace hv::game
